// ASPI for DOS: the SCSI request block a program hands to the ASPI manager's
// entry point, by byte offset, with its command codes and status values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aspi {

// Commands (byte kCommand).
inline constexpr std::uint8_t kHostAdapterInquiry = 0x00;
inline constexpr std::uint8_t kGetDeviceType = 0x01;
inline constexpr std::uint8_t kExecuteScsi = 0x02;

// Request status (byte kStatus).
inline constexpr std::uint8_t kPending = 0x00;
inline constexpr std::uint8_t kDone = 0x01;
inline constexpr std::uint8_t kFailed = 0x04;  // the target answered CHECK CONDITION
inline constexpr std::uint8_t kInvalidCommand = 0x80;
inline constexpr std::uint8_t kInvalidAdapter = 0x81;
inline constexpr std::uint8_t kNoDevice = 0x82;

// The header every request begins with.
inline constexpr std::size_t kCommand = 0x00;
inline constexpr std::size_t kStatus = 0x01;
inline constexpr std::size_t kAdapter = 0x02;
inline constexpr std::size_t kFlags = 0x03;

// Host adapter inquiry: the manager fills in the rest.
inline constexpr std::size_t kAdapterCount = 0x08;
inline constexpr std::size_t kAdapterTargetId = 0x09;
inline constexpr std::size_t kManagerId = 0x0A;  // 16 bytes of text, NUL-padded
inline constexpr std::size_t kAdapterId = 0x1A;  // 16 bytes of text, NUL-padded
inline constexpr std::size_t kIdLength = 16;
inline constexpr std::size_t kInquirySize = 0x3A;

// Get device type.
inline constexpr std::size_t kTarget = 0x08;
inline constexpr std::size_t kLun = 0x09;
inline constexpr std::size_t kDeviceType = 0x0A;
inline constexpr std::size_t kDeviceTypeSize = 0x0B;

// Execute SCSI command (target and LUN as above): the data buffer is the one
// the far pointer at kDataPointer names; the command block follows the
// fixed part, the sense area follows the command block.
inline constexpr std::size_t kDataLength = 0x0A;  // dword
inline constexpr std::size_t kSenseLength = 0x0E;
inline constexpr std::size_t kDataPointer = 0x0F;  // segment:offset
inline constexpr std::size_t kCdbLength = 0x17;
inline constexpr std::size_t kAdapterStatus = 0x18;
inline constexpr std::size_t kTargetStatus = 0x19;
inline constexpr std::size_t kCdb = 0x40;

}  // namespace aspi
