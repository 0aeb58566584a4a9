// The machine being captured, seen through its files: sysfs, procfs and the
// device nodes, every path read under a root prefix so that a copied or
// made-up tree can stand in for the running system. Only a capture of the
// running system ("/") touches the processor and the I/O ports directly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

struct CpuidValues {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Keeps the calling thread on the first online processor while it lives, so
// that the identification leaves that carry the APIC ID of the processor
// that ran them (leaf 1 EBX, 0xB, 0x8000001E) say the same in every capture;
// the thread's processors are given back at the end.
class ProcessorPin {
 public:
  ProcessorPin();
  ~ProcessorPin();
  ProcessorPin(const ProcessorPin&) = delete;
  ProcessorPin& operator=(const ProcessorPin&) = delete;

 private:
  std::vector<unsigned char> saved_;  // the thread's cpu_set_t
};

class Host {
 public:
  explicit Host(std::filesystem::path root);
  virtual ~Host() = default;

  const std::filesystem::path& Root() const { return root_; }
  // True when the root is the running system's own.
  bool IsLive() const { return live_; }
  // Who reads what an unprivileged reader is refused: "root", or for root
  // itself (in a container, say) "a reader with CAP_SYS_ADMIN".
  std::string Privileged() const;
  // `hostPath` ("/sys/...") under the root.
  std::filesystem::path Path(std::string_view hostPath) const;

  bool Exists(std::string_view hostPath) const;
  // Why `hostPath` cannot be read: "/dev/nvram: Permission denied", with a
  // hint where another user could read it; "" when it opens.
  std::string Unreadable(std::string_view hostPath) const;
  // A whole file (procfs and sysfs files report no size, so it is read to
  // its end), at most `limit` bytes; nothing when it cannot be read.
  std::optional<std::string> ReadFile(std::string_view hostPath,
                                      std::size_t limit = 16u << 20) const;
  // The file's text without the trailing line feed.
  std::optional<std::string> ReadLine(std::string_view hostPath) const;
  // Exactly `length` bytes from `offset` (a disk, /dev/mem), else nothing.
  std::optional<std::string> ReadAt(std::string_view hostPath, std::uint64_t offset,
                                    std::size_t length) const;
  // Names in a folder, sorted; empty when it cannot be listed.
  std::vector<std::string> List(std::string_view hostPath) const;
  // The host path a link under the root resolves to ("/sys/devices/..."),
  // resolved inside the root.
  std::optional<std::string> Resolve(std::string_view hostPath) const;

  // The kernel's messages: /dev/kmsg record by record, else the boot log
  // that /var/log/dmesg keeps; empty when neither can be read.
  std::string KernelLog() const;

  // Physical memory through /dev/mem (mapped, as a read of RAM pages gives
  // zeros under a strict /dev/mem).
  std::optional<std::string> ReadPhysical(std::uint64_t address, std::size_t length) const;
  // The identification leaf: the instruction on the running system, else
  // the kernel's /dev/cpu/0/cpuid (a character device: the file offset
  // selects the leaf). A copied tree, which cannot hold the device, holds
  // the leaves there as a listing ("leaf subleaf: eax=... ebx=... ecx=...
  // edx=...", the form of a profile's cpuid_file). Nothing when neither
  // answers.
  virtual std::optional<CpuidValues> Cpuid(std::uint32_t leaf) const;
  // Whether the processor has the identification instruction at all.
  bool HasCpuidInstruction() const;
  // The CMOS through ports 0x70/0x71 (running system, root only), every
  // register but C (0x0C), whose read clears the RTC's pending interrupt
  // flags: it reads as 0. `why` says what failed.
  virtual std::optional<std::array<std::uint8_t, 128>> CmosByPorts(std::string& why) const;
  // The RTC's time through the RTC_RD_TIME request of /dev/rtc0 (or
  // /dev/rtc): the kernel reads the clock under its own lock.
  virtual std::optional<std::array<int, 6>> RtcDevice(std::string& why) const;
  // HDIO_GET_IDENTITY on a block device: 256 words, strings as the kernel
  // returns them (byte-swapped for reading).
  std::optional<std::array<std::uint16_t, 256>> IdentityIoctl(std::string_view device) const;

 private:
  std::optional<CpuidValues> LeafFromListing(std::uint32_t leaf) const;

  std::filesystem::path root_;
  bool live_;
};

}  // namespace capture
