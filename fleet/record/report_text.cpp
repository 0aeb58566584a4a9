// Report bytes to lines and back. Code page 437 goes through the C
// library's iconv (IBM437), which maps each byte to one character.
#include "fleet/record/report_text.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "fleet/record/record.h"

namespace fleet {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr char kDosEndOfFile = '\x1A';

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// All of `in` from one character set to another. Both hold ASCII as it is,
// so most report lines need no conversion. Throws std::invalid_argument
// with `refusal` when a character has no counterpart.
std::string Converted(std::string_view in, const char* to, const char* from, const char* refusal) {
  if (IsAscii(in)) return std::string(in);
  iconv_t handle = ::iconv_open(to, from);
  if (reinterpret_cast<std::intptr_t>(handle) == -1)
    throw std::runtime_error("iconv cannot convert");
  std::unique_ptr<void, int (*)(iconv_t)> closer(handle, ::iconv_close);
  std::string out(in.size() * 3 + 4, '\0');
  char* source = const_cast<char*>(in.data());
  std::size_t sourceLeft = in.size();
  char* target = out.data();
  std::size_t targetLeft = out.size();
  if (::iconv(handle, &source, &sourceLeft, &target, &targetLeft) == static_cast<std::size_t>(-1))
    throw std::invalid_argument(refusal);
  out.resize(out.size() - targetLeft);
  return out;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  return Converted(bytes, "UTF-8", "IBM437", "a byte outside code page 437");
}

std::string Utf8ToCp437(std::string_view text) {
  return Converted(text, "IBM437", "UTF-8", "a character that code page 437 does not hold");
}

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    unsigned codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = codePoint << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    constexpr unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

ReportText SplitReport(std::string_view bytes, const std::string& file) {
  ReportText text;
  if (bytes.empty())
    throw RecordError(RecordError::Kind::NotReport, file, 1, "empty file, not a report");
  if (bytes.starts_with(kBom)) {
    text.bom = true;
    bytes.remove_prefix(kBom.size());
  }
  if (!bytes.empty() && bytes.back() == kDosEndOfFile) {
    text.eofMark = true;
    bytes.remove_suffix(1);
  }
  // The lines first, raw: the bounds and NUL bytes are checked in file
  // order, so the error names the first line at fault.
  std::vector<std::string_view> raw;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lineNumber = raw.size() + 1;
    std::size_t end = bytes.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    const bool crlf = ended && line.ends_with('\r');
    if (crlf) line.remove_suffix(1);
    if (line.size() > kMaxLineBytes)
      throw RecordError(
          RecordError::Kind::TooLarge, file, lineNumber,
          "line longer than " + std::to_string(kMaxLineBytes) + " bytes, not a report");
    if (line.find('\0') != std::string_view::npos)
      throw RecordError(RecordError::Kind::NotReport, file, lineNumber,
                        "NUL byte in the line, not a report text");
    if (end > kMaxReportBytes)
      throw RecordError(
          RecordError::Kind::TooLarge, file, lineNumber,
          "file larger than " + std::to_string(kMaxReportBytes >> 20) + " MiB, not a report");
    if (lineNumber > kMaxLines)
      throw RecordError(RecordError::Kind::TooLarge, file, lineNumber,
                        "more than " + std::to_string(kMaxLines) + " lines, not a report");
    raw.push_back(line);
    text.ends.emplace_back(!ended ? "" : crlf ? "crlf" : "lf");
    start = end + 1;
  }
  if (raw.empty())
    throw RecordError(RecordError::Kind::NotReport, file, 1, "no text, not a report");
  // Plain ASCII is taken as the DOS text it most likely is; the two agree
  // on it byte for byte.
  const bool beyondAscii = std::any_of(
      bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  text.utf8 = (text.bom || beyondAscii) && IsUtf8(bytes);
  text.lines.reserve(raw.size());
  for (std::string_view line : raw)
    text.lines.push_back(text.utf8 ? std::string(line) : Cp437ToUtf8(line));
  return text;
}

std::string JoinReport(const ReportText& text) {
  if (text.ends.size() != text.lines.size())
    throw std::invalid_argument("line ends do not match the lines");
  std::string bytes(text.bom ? kBom : "");
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    if (text.utf8) {
      if (!IsUtf8(text.lines[i])) throw std::invalid_argument("a line that is not UTF-8");
      bytes += text.lines[i];
    } else {
      bytes += Utf8ToCp437(text.lines[i]);
    }
    if (text.ends[i] == "crlf") {
      bytes += "\r\n";
    } else if (text.ends[i] == "lf") {
      bytes += '\n';
    } else if (!text.ends[i].empty() || i + 1 != text.lines.size()) {
      throw std::invalid_argument("a line end other than the last one is missing");
    }
  }
  if (text.eofMark) bytes += kDosEndOfFile;
  return bytes;
}

}  // namespace fleet
