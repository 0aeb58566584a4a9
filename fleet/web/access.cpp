/*
 * Turns the text of a listen address into a checked host and port, loads a token from its file,
 * and finds and compares the tokens that requests offer. ParseListenAddress and ReadTokenFile
 * throw AccessError on bad input, so a caller gets either a usable value or a message that names
 * the text or path. OfferedToken only extracts a candidate from header text and judges nothing;
 * TokenMatches makes the decision. No state is kept between calls.
 */
#include "fleet/web/access.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>

namespace fleet::web {
namespace {

constexpr std::size_t kMinimumTokenLength = 16;

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool IsAddressLiteral(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  // The last colon splits the text: "[::1]:8080" gives "[::1]" and "8080". An unbracketed
  // "::1:8080" leaves "::1", which still holds a colon and is refused below.
  auto colon = text.rfind(':');
  if (colon == std::string::npos)
    throw AccessError("'" + text + "' is not ADDR:PORT (as in 127.0.0.1:8080)");
  std::string host = text.substr(0, colon);
  std::string_view portText = std::string_view(text).substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos)
    throw AccessError("'" + text + "': an IPv6 address goes in brackets, as in [::1]:8080");
  int port = -1;
  auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // Comparing `end` with the end of the text refuses trailing characters, as in "80x"; an empty
  // port or one too large for an int comes back as an error code.
  if (error != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535)
    throw AccessError("'" + text + "': the port is not a number from 0 to 65535");
  if (host != "localhost" && !IsAddressLiteral(host))
    throw AccessError("'" + text + "': the address is not an IPv4 or IPv6 address");
  return ListenAddress{host, port, IsLoopback(host)};
}

std::string ReadTokenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AccessError("cannot read the token file " + path);
  std::string line;
  std::getline(in, line);
  // An empty file sets only the fail and eof bits, so it gets past this test and is reported below
  // as holding no token.
  if (in.bad()) throw AccessError("cannot read the token file " + path);
  std::string token(Trim(line));
  if (token.empty()) throw AccessError("the token file " + path + " holds no token");
  // Bytes from 0x80 up are refused whether char is signed (they are below ' ') or unsigned (they
  // are above '~').
  for (char c : token)
    if (c <= ' ' || c > '~' || c == ';' || c == ',' || c == '"' || c == '\\')
      throw AccessError("the token in " + path +
                        " holds a blank, a control character or one of ; , \" \\");
  if (token.size() < kMinimumTokenLength)
    throw AccessError("the token in " + path + " is shorter than " +
                      std::to_string(kMinimumTokenLength) + " characters");
  return token;
}

bool TokenMatches(std::string_view expected, std::string_view offered) {
  // Every byte of `expected` is compared, whatever `offered` holds; the
  // lengths are folded into the same difference.
  unsigned difference = expected.size() == offered.size() ? 0U : 1U;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned char other = i < offered.size() ? static_cast<unsigned char>(offered[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ other;
  }
  // An empty `expected` matches nothing, not even an empty offer.
  return difference == 0 && !expected.empty();
}

std::optional<std::string> OfferedToken(std::string_view authorization, std::string_view cookies) {
  constexpr std::string_view kBearer = "Bearer ";
  // A bearer token wins over the cookie: once the prefix matches with something after it, the
  // cookies are not looked at.
  if (authorization.size() > kBearer.size() && authorization.substr(0, kBearer.size()) == kBearer)
    return std::string(Trim(authorization.substr(kBearer.size())));
  // Cookie: a=1; hmpc_token=...; b=2
  const std::string wanted = std::string(kTokenCookie) + "=";
  while (!cookies.empty()) {
    auto semicolon = cookies.find(';');
    // After the last semicolon `semicolon` is npos, and substr then takes all that is left.
    std::string_view pair = Trim(cookies.substr(0, semicolon));
    if (pair.substr(0, wanted.size()) == wanted) return std::string(pair.substr(wanted.size()));
    if (semicolon == std::string_view::npos) break;
    cookies.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

}  // namespace fleet::web
