// A host write of the run's own files that fails for want of room or by
// the device (the run's private folder, a kept view or the folder the run
// was started from on a full disk, over quota, or failing) is no DOS
// condition: going on would give a report with whole sections missing. The
// run ends instead, with one message naming the folder and the error, and
// exit 73; what the programs were writing afresh keeps its old contents.
//
// A program that the command interpreter started hands its fault to its
// parent through a pipe on descriptor kFaultChannelFd, and the parent's run
// ends the same way.
#pragma once

#include <optional>
#include <string>

namespace vpc {

// ENOSPC, EDQUOT, EIO and EFBIG (a host limit on the size of a file).
bool IsHostWriteFault(int error);

// Notes a failed write in `where` ("the run's private folder /tmp/hmpc-x")
// when `error` is a host write fault; the first one noted is kept. While a
// program runs (ArmHostWriteFaults), it then ends the program: throws
// ProgramExit with the run-setup exit code.
void NoteHostWriteFault(const std::string& where, int error);
void ArmHostWriteFaults(bool armed);

// The fault of the run, as its one line without the "virtual PC: " lead.
std::optional<std::string> HostWriteFault();

// The descriptor a child finds its fault channel on, and the variable that
// tells it the channel is there.
inline constexpr int kFaultChannelFd = 3;
inline constexpr const char* kFaultChannelVariable = "HMPC_FAULT_CHANNEL";

// In a child: takes the channel over (closed on exec, so that its own
// children do not inherit it). Then HandFaultToParent writes the fault
// there; false when there is no channel (the child says it itself).
void TakeFaultChannel();
bool HandFaultToParent();

// In the parent, after the child ended: the fault the child handed back on
// `fd` (the channel's read end), noted as the run's own (see above).
void TakeChildFault(int fd);

}  // namespace vpc
