// Where hminfo's report goes on the Linux side: the file -o names, or the
// DOS name's own file, with a word when that replaced another file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hmpc_cli {

// A DOS text as Unix text: code page 437 as UTF-8, CR LF as LF.
std::string UnixText(std::string_view dosBytes);

// Whether a report can be put at `to` ("-" or a host file): 0, or the exit
// code after a one-line message, before a run is spent on it.
int CheckReportTarget(const std::string& to);

// True when `to` is standard output: "-", or a name of the same file
// (/dev/stdout, the terminal or pipe it is).
bool IsStandardOutput(const std::string& to);

// Puts the saved report `from` (a host file of the run) at `to`: "-" is
// standard output (as the programs' own output is converted), any other
// name a host file replaced at once by a complete copy (Unix text unless
// HMPC_TEXT=dos), keeping the old file's mode; a name that is no file (a
// named pipe, a terminal) is written into. 0, or the exit code after a
// one-line message on standard error.
int DeliverReport(const std::filesystem::path& from, const std::string& to);

// The file of the current folder that a typed report name which DOS
// shortens (REPORT-PC.TXT to REPORT-P.TXT) would replace, when one exists
// before the run.
std::optional<std::filesystem::path> FileTheShortNameWouldReplace(const std::string& typed);

}  // namespace hmpc_cli
