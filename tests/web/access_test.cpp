// The listen address and the token: which addresses need one, how a token
// file is read, and how a request offers it.
#include "fleet/web/access.h"

#include <gtest/gtest.h>

#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using fleet::web::AccessError;
using fleet::web::OfferedToken;
using fleet::web::ParseListenAddress;
using fleet::web::ReadTokenFile;
using fleet::web::TokenMatches;
using testing_support::PrintTo;

// Table rows and single tests drive four functions that take plain strings, so no server or socket
// is started here. A row pairs an address text with the host, port and loopback flag that parsing
// must give. Malformed addresses and unusable token files must end in AccessError, while a request
// that offers no token gives an empty optional. The tests share no state, and token files are
// written to a temporary folder.
struct ListenCase {
  const char* name;
  const char* text;
  const char* host;
  int port;
  bool loopback;
};

class ListenAddressTable : public testing::TestWithParam<ListenCase> {};

TEST_P(ListenAddressTable, ReadsTheAddressAndWhetherItIsLoopback) {
  const ListenCase& c = GetParam();
  auto address = ParseListenAddress(c.text);
  EXPECT_EQ(address.host, c.host);
  EXPECT_EQ(address.port, c.port);
  EXPECT_EQ(address.loopback, c.loopback);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ListenAddressTable,
    testing::Values(ListenCase{"Default", "127.0.0.1:8080", "127.0.0.1", 8080, true},
                    ListenCase{"OtherLoopback", "127.8.9.10:80", "127.8.9.10", 80, true},
                    ListenCase{"Localhost", "localhost:9000", "localhost", 9000, true},
                    ListenCase{"Ipv6Loopback", "[::1]:8080", "::1", 8080, true},
                    ListenCase{"AnyPort", "127.0.0.1:0", "127.0.0.1", 0, true},
                    ListenCase{"EveryAddress", "0.0.0.0:8080", "0.0.0.0", 8080, false},
                    ListenCase{"PrivateAddress", "192.168.1.5:8080", "192.168.1.5", 8080, false},
                    ListenCase{"Ipv6Any", "[::]:8080", "::", 8080, false},
                    ListenCase{"MappedNotLoopback", "[::ffff:127.0.0.1]:8080", "::ffff:127.0.0.1",
                               8080, false}),
    testing_support::CaseName());

TEST(ListenAddress, RefusesWhatIsNotAnAddressAndPort) {
  // 65536 is one past the largest port. An IPv6 host without brackets is refused because its
  // colons run into the port's, a name other than localhost is refused too, and the trailing blank
  // shows that nothing is trimmed.
  for (const char* text :
       {"8080", "127.0.0.1", "127.0.0.1:", "127.0.0.1:x", "127.0.0.1:65536", "127.0.0.1:-1",
        "::1:8080", "example.org:80", "[::1:8080", "127.0.0.1:80 "})
    EXPECT_THROW(ParseListenAddress(text), AccessError) << text;
}

TEST(TokenMatches, OnlyTheWholeToken) {
  const std::string token = "s3cret-token-0123456789";
  EXPECT_TRUE(TokenMatches(token, token));
  // Near misses: nothing, one character short, one too many, a change of case at the start,
  // another last digit, and NUL bytes of the right length.
  for (std::string offered :
       {std::string(""), token.substr(0, token.size() - 1), token + "x",
        std::string("S3cret-token-0123456789"), std::string("s3cret-token-0123456788"),
        std::string(token.size(), '\0')})
    EXPECT_FALSE(TokenMatches(token, offered)) << offered;
  EXPECT_FALSE(TokenMatches("", "")) << "an empty token guards nothing";
}

TEST(OfferedToken, FromTheBearerHeaderOrTheCookie) {
  EXPECT_EQ(OfferedToken("Bearer abc", ""), "abc");
  EXPECT_EQ(OfferedToken("", "theme=dark; hmpc_token=xyz; other=1"), "xyz");
  EXPECT_EQ(OfferedToken("", "hmpc_token=xyz"), "xyz");
  // With both present, the header wins over the cookie.
  EXPECT_EQ(OfferedToken("Bearer abc", "hmpc_token=xyz"), "abc");
  EXPECT_EQ(OfferedToken("Basic abc", ""), std::nullopt);
  // The cookie's name must match as a whole, so neither a longer prefix nor a longer suffix
  // counts.
  EXPECT_EQ(OfferedToken("", "xhmpc_token=xyz; hmpc_tokens=1"), std::nullopt);
  EXPECT_EQ(OfferedToken("", ""), std::nullopt);
}

TEST(ReadTokenFile, TakesTheFirstLineAndRefusesWeakOrUnusableTokens) {
  testing_support::TempFolder folder;
  // Blanks around the token and the carriage return go, and the second line is ignored.
  folder.Write("good", "  0123456789abcdef-token \r\nsecond line\n");
  EXPECT_EQ(ReadTokenFile((folder.path() / "good").string()), "0123456789abcdef-token");
  struct Bad {
    const char* file;
    const char* content;
    const char* message;
  };
  // The last two tokens have 18 and 19 characters, so they pass the minimum of 16 and fail on
  // their content alone. A semicolon ends a cookie's value, so a token holding one could not come
  // back whole in a cookie.
  for (const Bad& bad :
       {Bad{"empty", "", "holds no token"}, Bad{"blank", "   \n", "holds no token"},
        Bad{"short", "abc123\n", "shorter than 16"},
        Bad{"semicolon", "0123456789abcdef;x\n", "holds a blank"},
        Bad{"inner-blank", "0123456789 abcdefgh\n", "holds a blank"}}) {
    folder.Write(bad.file, bad.content);
    try {
      ReadTokenFile((folder.path() / bad.file).string());
      ADD_FAILURE() << bad.file << " was taken";
    } catch (const AccessError& error) {
      EXPECT_NE(std::string(error.what()).find(bad.message), std::string::npos)
          << bad.file << ": " << error.what();
    }
  }
  EXPECT_THROW(ReadTokenFile((folder.path() / "missing").string()), AccessError);
}

}  // namespace
