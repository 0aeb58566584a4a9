// The floor of a dumper run: a program that parses the same dump (the
// "lspci -xxx" text of a profile) into configuration spaces and prints the
// bytes the dumper prints for it (taken from a file, written at once). What
// a dumper must do at the least: read its machine and write its report.
//
//   dump_floor DUMP REPORT
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ReadAll(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[1 << 16];
  for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;)
    text.append(block, static_cast<std::size_t>(got));
  return ::close(fd) == 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The spaces of the dump: a heading "bb:dd.f ..." opens one, each row
// "oo: xx xx ..." fills sixteen bytes of it.
std::vector<std::array<std::uint8_t, 256>> ParseDump(const std::string& text) {
  std::vector<std::array<std::uint8_t, 256>> spaces;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const char* line = text.data() + at;
    const std::size_t length = end - at;
    at = end + 1;
    if (length > 7 && line[2] == ':' && line[5] == '.') {
      spaces.emplace_back();
    } else if (length >= 52 && line[2] == ':' && !spaces.empty()) {
      const int row = HexDigit(line[0]) << 4 | HexDigit(line[1]);
      if (row < 0 || row > 0xF0) continue;
      for (int i = 0; i < 16; ++i)
        spaces.back()[row + i] =
            static_cast<std::uint8_t>(HexDigit(line[4 + 3 * i]) << 4 | HexDigit(line[5 + 3 * i]));
    }
  }
  return spaces;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dump_floor DUMP REPORT\n");
    return 2;
  }
  std::string dump, report;
  if (!ReadAll(argv[1], dump) || !ReadAll(argv[2], report)) {
    std::perror("dump_floor");
    return 1;
  }
  const auto spaces = ParseDump(dump);
  if (spaces.empty()) {
    std::fprintf(stderr, "dump_floor: %s holds no configuration space\n", argv[1]);
    return 1;
  }
  for (std::size_t done = 0; done < report.size();) {
    const ssize_t put = ::write(1, report.data() + done, report.size() - done);
    if (put <= 0) return 1;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}
