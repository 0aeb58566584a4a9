// What one connection may cost the server: time to send a request, bytes
// of its head and body, headers, and the length of a search. A client past
// any of them gets an error status and its connection is closed; the
// others are not slowed by it.
#pragma once

#include <chrono>
#include <cstddef>

namespace fleet::web {

struct ConnectionLimits {
  // From the first byte of a request to the end of its head and body: a
  // client that sends a byte a second runs out of it.
  std::chrono::milliseconds requestTime{10000};
  // Silence in the middle of a request, and the time a response may wait
  // for the client to read it.
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  // An idle kept-alive connection is closed after this.
  std::chrono::milliseconds keepAliveTimeout{5000};
  std::size_t keepAliveRequests = 100;
  std::size_t maxHeadBytes = std::size_t{32} * 1024;  // request line and headers
  std::size_t maxBodyBytes = std::size_t{4} * 1024;   // only the login form has a body
  std::size_t maxHeaders = 64;
  std::size_t maxFilterBytes = 1024;  // the search box's text
  // Connections served at once; more wait to be accepted.
  std::size_t threads = 256;
};

}  // namespace fleet::web
