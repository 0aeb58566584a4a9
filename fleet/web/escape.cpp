/*
 * Rewrites untrusted bytes for three destinations: HTML, URL components and log lines. EscapeHtml
 * is the one that understands UTF-8: it measures each multibyte sequence with Utf8SequenceLength
 * and writes its substitute characters with AppendUtf8. The other two work byte by byte and share
 * the hex digit table. Each returns a new string and accepts empty input.
 */
#include "fleet/web/escape.h"

#include <cstdint>

namespace fleet::web {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Expects a valid code point and checks nothing. The lead byte carries the top bits and each later
// byte six more: 0x2421 becomes E2 90 A1.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at the start of `text`
// (overlong forms, surrogates and values past U+10FFFF refused), 0 when
// there is none.
std::size_t Utf8SequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte before any size check, so `text` must not be empty.
  unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only start overlong forms, and F5 and up only values past U+10FFFF, so the
  // ranges leave them out.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0 (overlong), ED A0 80 to D800 (a
  // surrogate), F4 90 80 80 to 110000. Two-byte forms need no test, as C2 already gives at least
  // 0x80.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        AppendUtf8(out, 0xFFFD);
        // Only one byte is skipped, so a valid character right after a broken lead survives: C3 41
        // gives U+FFFD and then "A".
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
      case '\n':
        out += static_cast<char>(c);
        break;
      case 0x7F:
        AppendUtf8(out, 0x2421);
        break;
      default:
        // A carriage return, 0x0D, lands here and is shown as U+240D.
        if (c < 0x20)
          AppendUtf8(out, 0x2400 + c);
        else
          out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string EncodeUrlComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      // The unsigned copy keeps both table indexes within 0 to 15 for bytes above 0x7F: C3 A9
      // becomes %C3%A9.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string EscapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // The backslash is escaped too, as \x5C, so a literal "\x0A" sent by a client cannot be
    // mistaken for an escaped line feed.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace fleet::web
