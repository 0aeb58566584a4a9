// Who may read the fleet: the address the server listens on and the token
// that guards any address beyond this machine.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fleet::web {

// A --listen value that cannot be used; the message says why.
class AccessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ListenAddress {
  std::string host;  // an IPv4 or IPv6 literal (no brackets), or "localhost"
  int port = 8080;
  bool loopback = true;  // 127.0.0.0/8, ::1, localhost
};

inline constexpr const char* kDefaultListen = "127.0.0.1:8080";

// "ADDR:PORT": 127.0.0.1:8080, [::1]:8080, localhost:9000, 0.0.0.0:80.
// Host names other than localhost are refused: the server listens on an
// address, not on whatever a name resolves to. Port 0 takes a free one.
ListenAddress ParseListenAddress(const std::string& text);

// The token in FILE: its first line, surrounding blanks taken off. Throws
// AccessError when it cannot be read, is empty, is shorter than 16
// characters (a token that short is guessed), or holds what a cookie cannot
// carry as it is (blanks, control characters, ; , " \).
std::string ReadTokenFile(const std::string& path);

// Whether `offered` is `expected`, in a time that depends on the length of
// `expected` only, not on how much of it `offered` gets right.
bool TokenMatches(std::string_view expected, std::string_view offered);

// The token a request offers: "Authorization: Bearer T", else the cookie
// kTokenCookie; nullopt when there is neither.
inline constexpr const char* kTokenCookie = "hmpc_token";
std::optional<std::string> OfferedToken(std::string_view authorization, std::string_view cookies);

}  // namespace fleet::web
