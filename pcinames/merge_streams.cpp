// Merging two vendor lists section by section: the headers, the sections in
// ascending vendor order and, within a vendor, the devices in ascending order.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "pcibase/output.h"
#include "pcibase/settings.h"
#include "pcinames/merge.h"
#include "platform/dos.h"

namespace talvik {
namespace {

std::string IdLine(const char* prefix, unsigned id, const std::string& name) {
  char number[8];
  std::snprintf(number, sizeof number, "%4.04X ", id);
  return prefix + std::string(number) + name + "\n";
}

void WriteVendorLine(MergeOutput& out, const VendorEntry& entry) {
  WriteOutput(out, IdLine("Vendor ", entry.vendorId, entry.name));
}

void WriteDevice(MergeOutput& out, const DeviceEntry& device) {
  WriteOutput(out, IdLine("  ", device.deviceId, device.name));
}

// Any byte but NUL: what a piece buffer is filled with before a read.
constexpr char kUnwritten = '\x01';

// The bytes of a piece read into a buffer filled with kUnwritten, NUL bytes
// included: up to the terminating NUL, which is the buffer's last NUL since
// the read writes nothing after it. Cut at its first NUL instead, a comment
// would lose bytes and break into pieces elsewhere when read back.
std::string_view PieceBytes(const char* piece) {
  std::string_view buffer(piece, kLinePieceSize);
  return buffer.substr(0, buffer.rfind('\0'));
}

bool ReadNextSection(MergeInput& in) {
  if (in.held) {
    in.held = false;
    in.present = true;
  } else {
    in.present = ReadVendorEntry(*in.stream, in.format, kEntryCapacity, in.entry);
  }
  return in.present;
}

// Replaces the entry in hand by the next part of its section, when the
// section filled the entry. Anything else read is kept as the next section.
bool ReadContinuation(MergeInput& in) {
  if (!in.stream->sectionContinues) return false;
  if (!ReadVendorEntry(*in.stream, in.format, kEntryCapacity, in.entry)) {
    in.present = false;
    return false;
  }
  if (in.entry.continuation) return true;
  in.held = true;
  return false;
}

// Walks the devices of a section across the entries it fills.
struct DeviceCursor {
  MergeInput& in;
  std::size_t index = 0;
  bool ended = false;

  bool AtEnd() {
    while (!ended && index == in.entry.devices.size()) {
      if (ReadContinuation(in))
        index = 0;
      else
        ended = true;
    }
    return ended;
  }
  const DeviceEntry& Current() const { return in.entry.devices[index]; }
};

void WriteRest(MergeOutput& out, DeviceCursor& cursor) {
  for (; !cursor.AtEnd(); ++cursor.index) WriteDevice(out, cursor.Current());
}

void WriteSection(MergeOutput& out, MergeInput& in) {
  WriteVendorLine(out, in.entry);
  DeviceCursor cursor{in};
  WriteRest(out, cursor);
}

}  // namespace

bool WriteOutput(MergeOutput& out, std::string_view text) {
  if (out.text != nullptr)
    out.text->append(text);
  else if (!DosWrite(out.file, text))
    out.failed = true;
  return !out.failed;
}

void WriteVendorEntry(MergeOutput& out, const VendorEntry& entry) {
  WriteVendorLine(out, entry);
  for (const DeviceEntry& device : entry.devices) WriteDevice(out, device);
}

bool CopyLeadingComments(MergeOutput& out, LineStream& in) {
  if (Settings().verbose) PrintOut("copying initial comments:\n");
  char piece[kLinePieceSize];
  for (;;) {
    std::fill(std::begin(piece), std::end(piece), kUnwritten);
    if (!ReadLinePiece(in, piece)) return false;
    std::string_view bytes = PieceBytes(piece);
    if (!IsSkippableLine(piece, ListFormat::kTavrins)) {
      UnreadText(in, bytes);
      return true;
    }
    // A line kept only by the two-tab rule of the Tavrin's lists would be read
    // as a stray line in the TALVIK format and stop the loader there. Its
    // first tab becomes ";": a comment of the same length, so that a long
    // line breaks into the same pieces when the merged list is read.
    bool twoTabLine = !IsSkippableLine(piece, ListFormat::kTalvik);
    if (twoTabLine && !WriteOutput(out, ";")) return false;
    if (!WriteOutput(out, twoTabLine ? bytes.substr(1) : bytes)) return false;
    if (Settings().verbose) PrintOut("\t%s", piece);
  }
}

int MergeVendorEntries(MergeOutput& out, MergeInput& a, MergeInput& b) {
  if (a.entry.vendorId < b.entry.vendorId) {
    WriteSection(out, a);
    return -1;
  }
  if (a.entry.vendorId > b.entry.vendorId) {
    WriteSection(out, b);
    return 1;
  }
  WriteVendorLine(out, a.entry);
  DeviceCursor inA{a}, inB{b};
  while (!inA.AtEnd() && !inB.AtEnd()) {
    std::uint16_t idA = inA.Current().deviceId, idB = inB.Current().deviceId;
    if (idA <= idB) {
      WriteDevice(out, inA.Current());
      ++inA.index;
      if (idA == idB) ++inB.index;  // the database's name wins
    } else {
      WriteDevice(out, inB.Current());
      ++inB.index;
    }
  }
  WriteRest(out, inA);
  WriteRest(out, inB);
  return 0;
}

bool MergeStreams(MergeOutput& out, LineStream& database, LineStream& added) {
  if (!CheckSignature(database, true)) {
    PrintErr("invalid signature in TALVIK.DAT\n");
    return false;
  }
  if (!WriteOutput(out, kSignatureLine) || !CopyLeadingComments(out, database)) {
    PrintErr("error writing new header\n");
    return false;
  }
  ListFormat format = CheckSignature(added, false) ? ListFormat::kTalvik : ListFormat::kTavrins;
  if (Settings().verbose) PrintOut("new data file is in %s format\n", ListFormatName(format));
  if (!CopyLeadingComments(out, added)) {
    PrintErr("error copying initial comments\n");
    return false;
  }

  MergeInput a{&database, ListFormat::kTalvik};
  MergeInput b{&added, format};
  bool haveA = ReadNextSection(a);
  bool haveB = ReadNextSection(b);
  if (!haveA || !haveB) {
    PrintErr("empty data file!\n");
    return false;
  }
  while (a.present && b.present && !out.failed) {
    int written = MergeVendorEntries(out, a, b);
    if (written <= 0) ReadNextSection(a);
    if (written >= 0) ReadNextSection(b);
  }
  for (MergeInput* rest : {&a, &b}) {
    for (; rest->present && !out.failed; ReadNextSection(*rest)) WriteSection(out, *rest);
  }
  return !out.failed;
}

}  // namespace talvik
