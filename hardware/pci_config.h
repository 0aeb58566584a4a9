// The PCI configuration header: register offsets of the three header layouts
// and the bits the programs and the bus model look at, by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pci {

inline constexpr std::size_t kConfigSpaceSize = 256;

// Every layout.
inline constexpr std::size_t kVendorId = 0x00;
inline constexpr std::size_t kDeviceId = 0x02;
inline constexpr std::size_t kCommand = 0x04;
inline constexpr std::size_t kStatus = 0x06;
inline constexpr std::size_t kRevision = 0x08;
inline constexpr std::size_t kProgrammingInterface = 0x09;
inline constexpr std::size_t kSubclass = 0x0A;
inline constexpr std::size_t kClassCode = 0x0B;
inline constexpr std::size_t kCacheLineSize = 0x0C;
inline constexpr std::size_t kLatencyTimer = 0x0D;
inline constexpr std::size_t kHeaderType = 0x0E;
inline constexpr std::size_t kBist = 0x0F;
inline constexpr std::size_t kBaseAddress0 = 0x10;
inline constexpr std::size_t kInterruptLine = 0x3C;
inline constexpr std::size_t kInterruptPin = 0x3D;
inline constexpr std::size_t kBridgeControl = 0x3E;  // layouts 1 and 2

// The header type byte: the layout and the multi-function bit.
inline constexpr std::uint8_t kLayoutMask = 0x7F;
inline constexpr std::uint8_t kMultiFunction = 0x80;
inline constexpr unsigned kLayoutDevice = 0;
inline constexpr unsigned kLayoutPciBridge = 1;
inline constexpr unsigned kLayoutCardBusBridge = 2;

// Status register: a capability list is present.
inline constexpr std::uint16_t kStatusCapabilityList = 0x0010;
// Status register: bits 9 and 10 give the DEVSEL timing.
inline constexpr unsigned kStatusDevselShift = 9;

// Layout 0: a device.
inline constexpr int kDeviceBaseAddresses = 6;
inline constexpr std::size_t kCardBusCis = 0x28;
inline constexpr std::size_t kSubsystemVendorId = 0x2C;
inline constexpr std::size_t kSubsystemId = 0x2E;
inline constexpr std::size_t kExpansionRom = 0x30;
inline constexpr std::size_t kCapabilityPointer = 0x34;
inline constexpr std::size_t kMinGrant = 0x3E;
inline constexpr std::size_t kMaxLatency = 0x3F;
inline constexpr std::size_t kDeviceSpecific = 0x40;

// Layout 1: a PCI-to-PCI bridge.
inline constexpr int kBridgeBaseAddresses = 2;
inline constexpr std::size_t kPrimaryBus = 0x18;
inline constexpr std::size_t kSecondaryBus = 0x19;
inline constexpr std::size_t kSubordinateBus = 0x1A;
inline constexpr std::size_t kSecondaryLatency = 0x1B;
inline constexpr std::size_t kIoBase = 0x1C;
inline constexpr std::size_t kIoLimit = 0x1D;
inline constexpr std::size_t kSecondaryStatus = 0x1E;
inline constexpr std::size_t kMemoryBase = 0x20;
inline constexpr std::size_t kMemoryLimit = 0x22;
inline constexpr std::size_t kPrefetchBase = 0x24;
inline constexpr std::size_t kPrefetchLimit = 0x26;
inline constexpr std::size_t kPrefetchBaseUpper = 0x28;
inline constexpr std::size_t kPrefetchLimitUpper = 0x2C;
inline constexpr std::size_t kIoBaseUpper = 0x30;
inline constexpr std::size_t kIoLimitUpper = 0x32;
inline constexpr std::size_t kBridgeExpansionRom = 0x38;

// Layout 2: a CardBus bridge.
inline constexpr std::size_t kCardBusCapabilityPointer = 0x14;
inline constexpr std::size_t kCardBusPciBus = 0x18;
inline constexpr std::size_t kCardBusBus = 0x19;
inline constexpr std::size_t kCardBusSubordinateBus = 0x1A;
inline constexpr std::size_t kCardBusLatency = 0x1B;
inline constexpr std::size_t kCardBusMemoryBase0 = 0x1C;
inline constexpr std::size_t kCardBusMemoryLimit0 = 0x20;
inline constexpr std::size_t kCardBusMemoryBase1 = 0x24;
inline constexpr std::size_t kCardBusMemoryLimit1 = 0x28;
inline constexpr std::size_t kCardBusIoBase0 = 0x2C;
inline constexpr std::size_t kCardBusIoLimit0 = 0x30;
inline constexpr std::size_t kCardBusIoBase1 = 0x34;
inline constexpr std::size_t kCardBusIoLimit1 = 0x38;
inline constexpr std::size_t kCardBusSubsystemVendorId = 0x40;
inline constexpr std::size_t kCardBusSubsystemId = 0x42;
inline constexpr std::size_t kCardBusLegacyBase = 0x44;
inline constexpr std::size_t kCardBusDeviceSpecific = 0x80;

// Base address registers: the I/O bit, the memory type and prefetchable bit.
inline constexpr std::uint32_t kBarIo = 0x1;
inline constexpr unsigned kBarMemoryTypeShift = 1;
inline constexpr unsigned kBarMemory64 = 2;
inline constexpr std::uint32_t kBarPrefetchable = 0x8;
// The expansion ROM register's enable bit.
inline constexpr std::uint32_t kRomEnable = 0x1;

// Capability list entries: ID and next pointer, then the entry's registers.
inline constexpr std::size_t kCapabilityId = 0;
inline constexpr std::size_t kCapabilityNext = 1;
inline constexpr std::uint8_t kCapabilityPowerManagement = 0x01;
inline constexpr std::uint8_t kCapabilityAgp = 0x02;

// Power management: capabilities, control/status, bridge support, data.
inline constexpr std::size_t kPmCapabilities = 2;
inline constexpr std::size_t kPmControlStatus = 4;
inline constexpr std::size_t kPmBridgeSupport = 6;
inline constexpr std::size_t kPmData = 7;
// PMC: version in bits 0-2, the DynClk field in bits 6-7.
inline constexpr unsigned kPmcVersionMask = 0x7;
inline constexpr unsigned kPmcDynClkShift = 6;
// PMCSR: power state, dynamic reporting, PME enable, data select and scale,
// PME status.
inline constexpr unsigned kPmcsrPowerStateMask = 0x3;
inline constexpr unsigned kPmcsrDynReport = 0x10;
inline constexpr unsigned kPmcsrPmeEnable = 0x100;
inline constexpr unsigned kPmcsrDataSelectShift = 9;
inline constexpr unsigned kPmcsrDataSelectMask = 0xF;
inline constexpr unsigned kPmcsrDataScaleShift = 13;
inline constexpr unsigned kPmcsrDataScaleMask = 0x3;
inline constexpr unsigned kPmcsrPmeStatus = 0x8000;
// Bridge support byte.
inline constexpr unsigned kPmBridgeB2 = 0x20;
inline constexpr unsigned kPmBridgeB3 = 0x40;
inline constexpr unsigned kPmBridgeBusPowerControl = 0x80;
inline constexpr unsigned kPmBridgeDynamicClock = 0x10;

// AGP: version, status and command.
inline constexpr std::size_t kAgpVersion = 2;
inline constexpr std::size_t kAgpStatus = 4;
inline constexpr std::size_t kAgpCommand = 8;
inline constexpr unsigned kAgpQueueShift = 24;
inline constexpr std::uint32_t kAgpSideBand = 0x200;
inline constexpr std::uint32_t kAgpRateMask = 0x7;
inline constexpr std::uint32_t kAgpEnable = 0x100;

}  // namespace pci
