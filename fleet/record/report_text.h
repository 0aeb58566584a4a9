// The bytes of a report file as lines: line ends, the character set, and
// the checks that keep anything that is not a report text out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fleet {

// A report's text, split into lines decoded to UTF-8.
struct ReportText {
  bool utf8 = false;               // the file was UTF-8 (else code page 437)
  bool bom = false;                // a UTF-8 byte order mark stood first
  bool eofMark = false;            // a DOS end-of-file byte (0x1A) stood last
  std::vector<std::string> lines;  // without their line ends
  std::vector<std::string> ends;   // "crlf", "lf" or "" (the last line unended)
};

// Splits and decodes report bytes. Throws RecordError (NotReport for an
// empty file or NUL bytes, TooLarge beyond the bounds of record.h).
ReportText SplitReport(std::string_view bytes, const std::string& file);

// The bytes of the text again, exactly as SplitReport read them. Throws
// std::invalid_argument when a line cannot be written in its character set.
std::string JoinReport(const ReportText& text);

// Code page 437 and UTF-8, both ways; every byte but NUL has a character of
// its own, so a round trip gives the bytes back.
std::string Cp437ToUtf8(std::string_view bytes);
std::string Utf8ToCp437(std::string_view text);  // throws std::invalid_argument
bool IsUtf8(std::string_view bytes);

}  // namespace fleet
