// The Linux side of the programs' standard output and error: DOS text (code
// page 437, CR LF) as the host wants it. A terminal gets UTF-8; a pipe or a
// file gets UTF-8 with LF line ends, unless HMPC_TEXT=dos asks for the DOS
// bytes unchanged; a stream that carries a DOS file of the virtual PC (a
// child's output redirected to C:\PCI.TXT, or piped back to its parent) is
// never changed. A closed pipe ends the output quietly; any other write
// error is kept for the exit code.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vpc {

// Sets the streams up for a program run: standard descriptors that are
// closed get /dev/null (so that no file opened later takes their place)
// and count as a write error when written; SIGPIPE is ignored, so that a
// reader that goes away is a failed write, not the end of the run.
void PrepareHostStreams();

// Writes DOS bytes to `stream` (stdout, stderr, or a test's file).
void WriteHostStream(std::FILE* stream, std::string_view dosBytes);

// Flushes `stream`, keeping a failure for FinishHostStream.
void FlushHostStream(std::FILE* stream);

// How a stream ended: the errno of its first write error other than a
// closed pipe (0: none), and whether its reader went away.
struct HostStreamEnd {
  int error = 0;
  bool readerGone = false;
};

// Writes out what is held back (a CR that may start a CR LF pair, an
// opening line of blanks) and flushes.
HostStreamEnd FinishHostStream(std::FILE* stream);

// The environment variable by which a parent tells a child which of its
// standard descriptors carry DOS files ("1", "2" or "12").
inline constexpr const char* kDosStreamsVariable = "HMPC_DOS_STREAMS";
// And where the DOS file of its standard output lies, when a failed write
// there ends the run (host_write_fault.h): "the run's private folder ...".
inline constexpr const char* kDosOutputPlaceVariable = "HMPC_DOS_OUTPUT_PLACE";

}  // namespace vpc
