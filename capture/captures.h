// The parts of a capture, one per kind of source, run in this order; each
// adds its data files and machine.toml sections to the draft and records
// what later parts need in the facts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/draft.h"
#include "capture/host.h"

namespace capture {

// A capture that cannot stand: a value every report shows (the processor,
// the memory size) has no source on this host, and a default would claim
// another PC's.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PciFunction {
  std::string address;  // "bb:dd.f"
  std::string config;   // 256 bytes
};

// What the anonymizer replaces: each secret's bytes wherever they occur
// (a MAC also as text, a UUID also as its text forms).
struct Secret {
  std::string kind;   // "serial", "uuid", "mac"; the fixed fields "wwn", "signature", "psn"
  std::string value;  // the bytes as they would be stored
};

// Stable placeholders: the same secret gets the same one, numbered per kind
// in the order the secrets are met; each as long as the secret it replaces.
class Placeholders {
 public:
  std::string For(const Secret& secret);

 private:
  std::vector<std::pair<std::string, std::string>> given_;
  std::map<std::string, std::size_t> counts_;  // per kind
};

struct CaptureFacts {
  bool anonymize = false;
  std::vector<PciFunction> pci;
  bool romsCaptured = false;     // system ROM image in the profile
  bool romHoldsSmbios = false;   // its entry point lies in that image
  bool bdaCaptured = false;      // BIOS data area image in the profile
  bool cmosCaptured = false;     // CMOS file in the profile
  std::uint64_t extendedKb = 0;  // memory above 1 MB (0: unknown)
  std::vector<Secret> secrets;
  Placeholders placeholders;
};

// The firmware's memory map as /sys/firmware/memmap lists it, else as the
// kernel's boot log printed it; `source` says which.
struct MemoryRange {
  std::uint64_t start = 0, end = 0;  // inclusive
  std::string type;                  // "System RAM", "Reserved", ...
};
std::vector<MemoryRange> ReadMemoryMap(const Host& host, std::string* source = nullptr);
// The end (exclusive) of the RAM that runs on without a gap from `from`.
std::uint64_t RamTop(const std::vector<MemoryRange>& map, std::uint64_t from);

void CapturePci(const Host& host, Draft& draft, CaptureFacts& facts);
void CaptureFirmware(const Host& host, Draft& draft, CaptureFacts& facts);  // BDA, ROMs
void CaptureSmbios(const Host& host, Draft& draft, CaptureFacts& facts);
void CaptureCmos(const Host& host, Draft& draft, CaptureFacts& facts);
// e820, E801; after the CMOS, whose memory words stand in for a missing map.
void CaptureMemory(const Host& host, Draft& draft, CaptureFacts& facts);
void CaptureCpu(const Host& host, Draft& draft, CaptureFacts& facts);
void CaptureDisks(const Host& host, Draft& draft, CaptureFacts& facts);
void CaptureSecrets(const Host& host, CaptureFacts& facts);  // MAC addresses of the network

// Replaces every secret in the draft's files and texts by a placeholder of
// the same length, the same for the same value in every run.
void Anonymize(Draft& draft, CaptureFacts& facts);

}  // namespace capture
