// The failures of the fleet store and the exit codes they end a command with.
#pragma once

#include <stdexcept>
#include <string>

namespace fleet {

// A failure of the store, with the exit code a command ends with: 65 a
// report or argument the store cannot take, 66 no such PC or run, 69 the
// server cannot be reached, 73 the database file cannot be created, 74 an
// I/O or database error, 78 a store of a newer schema or a bad location.
class StoreError : public std::runtime_error {
 public:
  StoreError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

inline constexpr int kExitDataError = 65;
inline constexpr int kExitNoInput = 66;
inline constexpr int kExitUnavailable = 69;
inline constexpr int kExitCantCreate = 73;
inline constexpr int kExitIoError = 74;
inline constexpr int kExitConfig = 78;

}  // namespace fleet
