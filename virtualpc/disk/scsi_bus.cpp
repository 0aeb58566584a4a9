/*
 * Emulates a SCSI host adapter and the ASPI manager through which DOS programs reach its targets.
 * AttachScsi builds the bus from the profile. A program then opens the manager through INT 0x21,
 * reads its entry point from the handle and calls that address. FarCallWithBlock decodes the
 * request block, CallAspiEntry dispatches the request, and the answers are written back into the
 * same block. The ScsiBus is the state shared by the interrupt handler and the request path.
 */
#include "virtualpc/disk/scsi_bus.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>

#include "platform/interrupts.h"
#include "virtualpc/core/attach.h"
#include "virtualpc/disk/bios_disk.h"

namespace vpc {
namespace {

bool IsManagerName(const Registers& r) {
  if (r.buffer == nullptr) return false;
  const char* name = static_cast<const char*>(r.buffer);
  // The name is read up to its terminator or the end of the buffer, with 128 bytes as the limit
  // when no buffer size is given.
  std::size_t length = strnlen(name, r.bufferSize != 0 ? r.bufferSize : 128);
  std::string upper(name, length);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "SCSIMGR$";
}

}  // namespace

// The handler keeps a reference to the bus, so the bus must live as long as the machine's
// interrupt table. Returning false passes over calls that are not for the manager, such as opening
// an ordinary file.
void AddAspiManagerServices(Machine& machine, ScsiBus& bus) {
  machine.interrupts().Add(0x21, [&bus](Registers& r) {
    if (r.ax() == 0x3D00 && bus.managerPresent && IsManagerName(r)) {
      bus.managerOpen = true;
      r.SetAx(kAspiHandle);
      r.carry = false;
      return true;
    }
    // This is the DOS call that reads control data from a device handle. The entry point is four
    // bytes long, so a larger CX is cut to 4 and AX reports the number of bytes stored.
    if (r.ax() == 0x4402 && bus.managerOpen && r.bx() == kAspiHandle) {
      std::uint16_t count = std::min<std::uint16_t>(r.cx(), 4);
      if (r.buffer == nullptr || r.bufferSize < count) {
        r.SetAx(0x000D);  // invalid data
        r.carry = true;
        return true;
      }
      std::memcpy(r.buffer, &kAspiEntryPoint, count);  // the PC is little-endian as well
      r.SetAx(count);
      r.carry = false;
      return true;
    }
    if (r.ah() == 0x3E && bus.managerOpen && r.bx() == kAspiHandle) {
      // Closing ends only the handle. CallAspiEntry looks at managerPresent and not at
      // managerOpen, so a program may close the handle and go on using the address it read.
      bus.managerOpen = false;
      r.carry = false;
      return true;
    }
    return false;
  });
}

namespace {

// A SCSI command on the bus: selection, command and data phases.
constexpr Clock::Nanoseconds kScsiCommandTime = 400000;

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kReadCapacity = 0x25;
constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kSerialNumberPage = 0x80;

// Writes a fixed-width field, cutting long text and padding short text with blanks. The caller
// must have sized the vector to hold the whole field.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width,
             const std::string& text) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

void PutBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The data a target returns for `cdb`, or nothing for CHECK CONDITION.
std::optional<std::vector<std::uint8_t>> TargetData(const ScsiTarget& target,
                                                    const std::vector<std::uint8_t>& cdb) {
  std::uint8_t type = ScsiDeviceType(target.type);
  // Tape, CD-ROM and optical drives count as removable; the numbers are positions in the table of
  // ScsiDeviceType.
  bool removable = type == 0x01 || type == 0x05 || type == 0x07;
  if (cdb[0] == kTestUnitReady) {
    // A size of zero stands for an empty drive, except on a processor device, which has no medium
    // to miss. The empty vector below means success without data, unlike nullopt.
    if (target.blocks == 0 && type != 0x03) return std::nullopt;  // no medium
    return std::vector<std::uint8_t>{};
  }
  if (cdb[0] == kInquiry && cdb.size() >= 6 && (cdb[1] & 0x01) == 0) {
    std::vector<std::uint8_t> data(36, 0);
    data[0] = type;
    data[1] = removable ? 0x80 : 0x00;
    data[2] = 0x02;  // SCSI-2
    data[3] = 0x02;  // response data format
    // This counts the bytes after the length byte itself: 36 - 5 = 31.
    data[4] = 31;    // additional length
    PutText(data, 8, 8, target.vendor);
    PutText(data, 16, 16, target.product);
    PutText(data, 32, 4, target.revision);
    return data;
  }
  // The branch above took the requests with the low bit of byte 1 clear, so this one sees only
  // requests for a numbered page.
  if (cdb[0] == kInquiry && cdb.size() >= 6 && cdb[2] == kSerialNumberPage) {
    if (target.serial.empty()) return std::nullopt;  // page not supported
    std::vector<std::uint8_t> data(4 + target.serial.size(), 0);
    data[0] = type;
    data[1] = kSerialNumberPage;
    data[3] = static_cast<std::uint8_t>(std::min<std::size_t>(target.serial.size(), 255));
    PutText(data, 4, target.serial.size(), target.serial);
    return data;
  }
  if (cdb[0] == kReadCapacity) {
    if (target.blocks == 0) return std::nullopt;  // no medium
    std::vector<std::uint8_t> data(8, 0);
    // The reply holds the last block address and not the count: 2097152 blocks give 0x001FFFFF. An
    // address that does not fit 32 bits is reported as 0xFFFFFFFF.
    std::uint64_t last = target.blocks - 1;
    PutBigEndian32(data, 0, last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(last));
    PutBigEndian32(data, 4, 512);
    return data;
  }
  return std::nullopt;  // ILLEGAL REQUEST
}

void ExecuteScsi(Machine& machine, const ScsiBus& bus, AspiRequest& request) {
  // Targets have a single logical unit, so another LUN is answered like an empty ID. The test for
  // an empty CDB matters because TargetData reads its first byte unchecked.
  const ScsiTarget* target = request.lun == 0 ? bus.Target(request.target) : nullptr;
  if (target == nullptr || request.cdb.empty()) {
    request.status = kAspiNoDevice;
    return;
  }
  // Time passes for failed commands too, but not when no target answers.
  machine.clock().Advance(kScsiCommandTime);
  auto data = TargetData(*target, request.cdb);
  if (!data) {
    request.targetStatus = kCheckCondition;
    request.status = kAspiFailed;
    return;
  }
  // The reply is cut to the caller's buffer. If the buffer is longer, its remaining bytes stay as
  // they were.
  std::size_t count = std::min(data->size(), request.data.size());
  std::copy(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(count),
            request.data.begin());
  request.targetStatus = 0;
  request.status = kAspiDone;
}

}  // namespace

// The pointer leads into the targets vector and is good only until that vector changes.
const ScsiTarget* ScsiBus::Target(int id) const {
  for (const ScsiTarget& target : targets)
    if (target.id == id) return &target;
  return nullptr;
}

std::uint8_t ScsiDeviceType(const std::string& profileType) {
  // The position in this table is the SCSI device type code, so the order must stay: "cdrom" at
  // index 5 gives 0x05. A type the profile newly accepts needs its entry here, or it is reported
  // as 0x1F.
  static const char* const kTypes[] = {"disk",  "tape",    "printer", "processor", "worm",
                                       "cdrom", "scanner", "optical", "changer"};
  for (std::size_t i = 0; i < std::size(kTypes); ++i)
    if (profileType == kTypes[i]) return static_cast<std::uint8_t>(i);
  return 0x1F;
}

// The return value says whether the call reached the manager at all. Once it has, errors are
// reported through request.status and the result is true.
bool CallAspiEntry(std::uint32_t entryPoint, AspiRequest& request) {
  Machine* machine = Machine::CurrentOrNull();
  ScsiBus* bus = machine ? machine->scsiBus() : nullptr;
  if (bus == nullptr || !bus->managerPresent || entryPoint != kAspiEntryPoint) return false;
  machine->trace().Note(machine->clock().Now(), "aspi command " + std::to_string(request.command) +
                                                    " target " + std::to_string(request.target));
  // The adapter inquiry passes this test because a program uses it to learn how many adapters
  // exist. For an adapter other than 0 it still fills in the count, along with an error status.
  if (request.command != kAspiHostAdapterInquiry && request.adapter != 0) {
    request.status = kAspiInvalidAdapter;
    return true;
  }
  switch (request.command) {
    case kAspiHostAdapterInquiry:
      request.adapterCount = 1;
      request.adapterTargetId = static_cast<std::uint8_t>(bus->adapterId);
      request.managerId = "ASPI for DOS";
      request.adapterId = bus->adapterName;
      request.status = request.adapter == 0 ? kAspiDone : kAspiInvalidAdapter;
      break;
    case kAspiGetDeviceType: {
      // The manager answers from the table it built when it loaded.
      const ScsiTarget* target = request.lun == 0 ? bus->Target(request.target) : nullptr;
      request.deviceType = target ? ScsiDeviceType(target->type) : 0x1F;
      request.status = target ? kAspiDone : kAspiNoDevice;
      break;
    }
    case kAspiExecuteScsi:
      ExecuteScsi(*machine, *bus, request);
      break;
    default:
      request.status = kAspiInvalidCommand;
      break;
  }
  return true;
}

namespace {

std::uint32_t BlockDword(std::span<const std::uint8_t> block, std::size_t at) {
  std::uint32_t value = 0;
  // Starts at the highest byte because the block is little-endian: bytes 00 02 00 00 give 512.
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | block[at + i];
  return value;
}

// Unlike the vector overload, this one pads with zero bytes, and its field width is fixed.
void PutText(std::span<std::uint8_t> block, std::size_t at, const std::string& text) {
  for (std::size_t i = 0; i < aspi::kIdLength; ++i)
    block[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

// The request of a block, or nothing when the block is too short for its
// command's fields.
std::optional<AspiRequest> RequestOfBlock(std::span<const std::uint8_t> block,
                                          std::span<const std::uint8_t> data) {
  // The command and adapter bytes are read after this check alone, so both must lie below kTarget.
  if (block.size() < aspi::kTarget) return std::nullopt;
  AspiRequest request;
  request.command = block[aspi::kCommand];
  request.adapter = block[aspi::kAdapter];
  // The full inquiry size is demanded up front because FarCallWithBlock writes the answers into
  // the block without checking again.
  if (request.command == aspi::kHostAdapterInquiry)
    return block.size() >= aspi::kInquirySize ? std::optional(request) : std::nullopt;
  if (block.size() < aspi::kDeviceTypeSize) return std::nullopt;
  request.target = block[aspi::kTarget];
  request.lun = block[aspi::kLun];
  // Unknown commands go through as well, so that CallAspiEntry can answer them with
  // kAspiInvalidCommand.
  if (request.command != aspi::kExecuteScsi) return request;
  if (block.size() < aspi::kCdb) return std::nullopt;
  // The CDB length comes from the program, so it is checked against the block before the copy. A
  // length of zero leaves the CDB empty, which ExecuteScsi reports as no device.
  const std::size_t cdbLength = block[aspi::kCdbLength];
  if (block.size() < aspi::kCdb + cdbLength) return std::nullopt;
  request.cdb.assign(block.begin() + aspi::kCdb, block.begin() + aspi::kCdb + cdbLength);
  // The smaller of the declared length and the real buffer is used, so the copy back in
  // FarCallWithBlock cannot run past the buffer.
  request.data.assign(std::min<std::size_t>(BlockDword(block, aspi::kDataLength), data.size()), 0);
  return request;
}

}  // namespace

// [aspi]  the SCSI host adapter and its ASPI manager
//   manager = true          "SCSIMGR$" can be opened (default true)
//   adapter = "..."         host adapter name, adapter_id = 7
// [[scsi]]  one target
//   id = 0, type = "disk" | "cdrom" | "tape" | ...
//   vendor, product, revision, serial
//   sectors = 2097152       capacity in 512-byte blocks
//   bios_disk = true        the adapter's BIOS serves a disk as the next
//                           INT 0x13 drive (default true for disks), with the
//                           image and geometry keys of a BIOS disk
ScsiAttached AttachScsi(Machine& machine) {
  ProfileTable root = machine.profile().Root();
  auto aspi = root.Table("aspi");
  std::vector<ProfileTable> entries = root.TableArray("scsi");
  ScsiAttached attached;
  ControllerDisks& bios = attached.biosDisks;
  // A [[scsi]] entry alone is enough to create the bus, which then keeps its default adapter
  // settings.
  if (aspi || !entries.empty()) {
    ScsiBus& bus = machine.Add(std::make_unique<ScsiBus>());
    attached.bus = &bus;
    if (aspi) {
      bus.managerPresent = aspi->Bool("manager", true);
      bus.adapterName = aspi->String("adapter", bus.adapterName);
      // The adapter's ID must be known before the targets are read, as each of them is checked
      // against it.
      bus.adapterId = static_cast<int>(aspi->Int("adapter_id", 7, 0, 15));
    }
    for (const ProfileTable& entry : entries) {
      ScsiTarget target;
      auto id = entry.Int("id", 0, 15);
      if (!id) entry.Fail("id", "each [[scsi]] target needs its ID");
      if (*id == bus.adapterId) entry.Fail("id", "the host adapter has this ID");
      for (const ScsiTarget& other : bus.targets)
        if (other.id == *id) entry.Fail("id", "two targets with one ID");
      target.id = static_cast<int>(*id);
      target.type = entry
                        .Choice("type", {"disk", "tape", "printer", "processor", "worm", "cdrom",
                                         "scanner", "optical", "changer"})
                        .value_or("disk");
      target.vendor = entry.String("vendor", "");
      target.product = entry.String("product", "");
      target.revision = entry.String("revision", "");
      target.serial = entry.String("serial", "");
      target.blocks = static_cast<std::uint64_t>(entry.Int("sectors", 0, 0, 0xFFFFFFFFFFFFll));
      // BIOS disks are collected in profile order. The sort by ID below changes the bus only, so
      // the drive numbers follow the order of the entries.
      if (target.type == "disk" && entry.Bool("bios_disk", true))
        bios.disks.push_back(ReadBiosDisk(entry, target.blocks));
      bus.targets.push_back(target);
    }
    std::sort(bus.targets.begin(), bus.targets.end(),
              [](const ScsiTarget& a, const ScsiTarget& b) { return a.id < b.id; });
  }
  return attached;
}

}  // namespace vpc

// The ASPI manager is the one resident routine a program far-calls: the
// request block's bytes become the request, the answers go back into them.
bool FarCallWithBlock(std::uint32_t entryPoint, std::span<std::uint8_t> block,
                      std::span<std::uint8_t> data) {
  // On either false return the block and the data buffer are left untouched.
  std::optional<vpc::AspiRequest> request = vpc::RequestOfBlock(block, data);
  if (!request) return false;
  if (!vpc::CallAspiEntry(entryPoint, *request)) return false;
  block[aspi::kStatus] = request->status;
  switch (request->command) {
    case aspi::kHostAdapterInquiry:
      block[aspi::kAdapterCount] = request->adapterCount;
      block[aspi::kAdapterTargetId] = request->adapterTargetId;
      vpc::PutText(block, aspi::kManagerId, request->managerId);
      vpc::PutText(block, aspi::kAdapterId, request->adapterId);
      break;
    case aspi::kGetDeviceType:
      block[aspi::kDeviceType] = request->deviceType;
      break;
    case aspi::kExecuteScsi:
      block[aspi::kTargetStatus] = request->targetStatus;
      // The whole zero-filled buffer goes back, whatever the status. A 36-byte INQUIRY reply to a
      // request for 96 bytes therefore clears the last 60, and a failed command clears them all.
      std::copy(request->data.begin(), request->data.end(), data.begin());
      break;
  }
  return true;
}
