// The processor line: names from vendor, family and model, the clock, the
// processor type, the cache size from the descriptor bytes and the identity.
#include <gtest/gtest.h>

#include "probes/cpu.h"

namespace {

using hminfo::CpuLine;
using hminfo::CpuRecord;

// A processor that answered the identification instruction; `descriptors`
// are the 16 bytes of function 2 (EAX, EBX, ECX, EDX, lowest byte first).
CpuRecord Identified(const char* vendor, int family, int model, int stepping = 0, int type = 0,
                     std::string descriptors = std::string(16, '\0')) {
  CpuRecord info;
  // The parameters are plain ints so that the table rows need no casts; a value must fit the
  // narrower field, 16 bits for family and type, 8 bits for model and stepping.
  info.family = static_cast<std::uint16_t>(family);
  info.model = static_cast<std::uint8_t>(model);
  info.stepping = static_cast<std::uint8_t>(stepping);
  info.processorType = static_cast<std::uint16_t>(type);
  // Set for every record built here. The one row that goes without this helper, with a default
  // CpuRecord{}, expects a bare "CPU: " and nothing after it.
  info.hasCpuid = true;
  info.vendor = vendor;
  // Register i takes bytes 4*i to 4*i+3, so byte 12 is the lowest byte of EDX. The string must
  // hold all 16 bytes: substr throws std::out_of_range when its start lies past the end.
  for (int i = 0; i < 4; ++i) info.cacheDescriptors[i] = descriptors.substr(4 * i, 4);
  return info;
}

// Fills from the front and leaves the remaining bytes zero, so the result is always the 16 bytes
// Identified() cuts up. The list may hold at most 16 values, because the loop does no bounds
// check.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text(16, '\0');
  std::size_t i = 0;
  for (int b : bytes) text[i++] = static_cast<char>(b);
  return text;
}

// One call of CpuLine and the complete text it must return; `clock` is in MHz and `what` only
// labels a failure.
struct LineCase {
  const char* what;
  CpuRecord info;
  std::int32_t clock;
  std::string line;
};

TEST(CpuLine, NamesClockTypeCacheAndIdentity) {
  // The last four values become EDX, lowest byte first, which puts the cache byte 0x43 in position
  // 12. They are the same bytes as the default function 2 answer in the processor model tests,
  // edx=0C040843.
  const std::string pentiumII =
      Bytes({0x01, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x43, 0x08, 0x04, 0x0C});
  // The rows also fix the spacing. A processor without a name keeps both spaces around the empty
  // name, as in "CPU:  ~300MHz", while a missing clock, type or cache leaves no gap. AuthenticAMD
  // rows expect no clock even though one is passed, and the CyrixInstead row expects a clock but
  // no name. GenuineIntel families 4 and 15 print the family number followed by "86", giving 486
  // and 1586.
  const LineCase cases[] = {
      {"no identification instruction", CpuRecord{}, 0, "CPU: "},
      {"Pentium II 400 with 0x43", Identified("GenuineIntel", 6, 5, 2, 0, pentiumII), 400,
       "CPU: Pentium II ~400MHz 512Kb cache (Model 5, Stepping 2, \"GenuineIntel\")"},
      {"Pentium model 2", Identified("GenuineIntel", 5, 2, 5), 100,
       "CPU: Pentium ~100MHz (Model 2, Stepping 5, \"GenuineIntel\")"},
      {"Pentium MMX model 4", Identified("GenuineIntel", 5, 4, 3), 200,
       "CPU: Pentium MMX ~200MHz (Model 4, Stepping 3, \"GenuineIntel\")"},
      {"Pentium MMX model 7", Identified("GenuineIntel", 5, 7), 233,
       "CPU: Pentium MMX ~233MHz (Model 7, Stepping 0, \"GenuineIntel\")"},
      {"Pentium Pro", Identified("GenuineIntel", 6, 1, 9), 200,
       "CPU: Pentium Pro ~200MHz (Model 1, Stepping 9, \"GenuineIntel\")"},
      {"Pentium III", Identified("GenuineIntel", 6, 8, 6), 866,
       "CPU: Pentium III ~866MHz (Model 8, Stepping 6, \"GenuineIntel\")"},
      {"family 6 model 2 has no name", Identified("GenuineIntel", 6, 2), 300,
       "CPU:  ~300MHz (Model 2, Stepping 0, \"GenuineIntel\")"},
      {"family 6 model 9 has no name", Identified("GenuineIntel", 6, 9), 1300,
       "CPU:  ~1300MHz (Model 9, Stepping 0, \"GenuineIntel\")"},
      {"486", Identified("GenuineIntel", 4, 8), 100,
       "CPU: 486 ~100MHz (Model 8, Stepping 0, \"GenuineIntel\")"},
      {"family 15", Identified("GenuineIntel", 15, 2, 7), 2400,
       "CPU: 1586 ~2400MHz (Model 2, Stepping 7, \"GenuineIntel\")"},
      {"AMD family 5 model 0", Identified("AuthenticAMD", 5, 0), 300,
       "CPU:  (Model 0, Stepping 0, \"AuthenticAMD\")"},
      {"AMD K5", Identified("AuthenticAMD", 5, 1), 100,
       "CPU: K5 (Model 1, Stepping 0, \"AuthenticAMD\")"},
      {"AMD K5 model 5", Identified("AuthenticAMD", 5, 5), 100,
       "CPU: K5 (Model 5, Stepping 0, \"AuthenticAMD\")"},
      {"AMD K6", Identified("AuthenticAMD", 5, 7), 300,
       "CPU: K6 (Model 7, Stepping 0, \"AuthenticAMD\")"},
      {"AMD K6-2", Identified("AuthenticAMD", 5, 8, 12), 450,
       "CPU: K6-2 (Model 8, Stepping 12, \"AuthenticAMD\")"},
      {"AMD K6-3", Identified("AuthenticAMD", 5, 9), 450,
       "CPU: K6-3 (Model 9, Stepping 0, \"AuthenticAMD\")"},
      {"AMD model 10 has no name", Identified("AuthenticAMD", 5, 10), 450,
       "CPU:  (Model 10, Stepping 0, \"AuthenticAMD\")"},
      {"Athlon", Identified("AuthenticAMD", 6, 2, 1, 0, pentiumII), 700,
       "CPU: Athlon K7 512Kb cache (Model 2, Stepping 1, \"AuthenticAMD\")"},
      {"AMD family 15", Identified("AuthenticAMD", 15, 4), 2000,
       "CPU: AMD type 15 (Model 4, Stepping 0, \"AuthenticAMD\")"},
      {"another vendor", Identified("CyrixInstead", 5, 2, 0, 0, Bytes({0x01, 0x42})), 150,
       "CPU:  ~150MHz 256Kb cache (Model 2, Stepping 0, \"CyrixInstead\")"},
      {"Overdrive", Identified("GenuineIntel", 5, 3, 1, 1), 83,
       "CPU: Pentium MMX ~83MHz Overdrive (Model 3, Stepping 1, \"GenuineIntel\")"},
      {"second processor", Identified("GenuineIntel", 6, 5, 2, 2), 400,
       "CPU: Pentium II ~400MHz 2nd CPU (Model 5, Stepping 2, \"GenuineIntel\")"},
      {"type 3 adds nothing", Identified("GenuineIntel", 6, 5, 2, 3), 400,
       "CPU: Pentium II ~400MHz (Model 5, Stepping 2, \"GenuineIntel\")"},
      {"type without a clock", Identified("AuthenticAMD", 5, 8, 0, 1), 400,
       "CPU: K6-2 Overdrive (Model 8, Stepping 0, \"AuthenticAMD\")"},
      {"no clock shown when 0", Identified("GenuineIntel", 6, 5), 0,
       "CPU: Pentium II (Model 5, Stepping 0, \"GenuineIntel\")"},
      {"no clock shown when negative", Identified("GenuineIntel", 6, 5), -3,
       "CPU: Pentium II (Model 5, Stepping 0, \"GenuineIntel\")"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(CpuLine(c.info, c.clock), c.line) << c.what;
}

// `size` is the exact result of CacheSizeText, where a single space means that no table byte was
// found. CpuLine puts "b cache" after it, so "512K" shows up as "512Kb cache".
struct CacheCase {
  const char* what;
  std::string bytes;
  std::string size;
};

TEST(CpuLine, CacheSizeIsTheLastTableRowWhoseByteOccurs) {
  // Position and order of the bytes must not matter: 0x44 counts in the repeat count byte, 0x42 in
  // the last byte, and 0x46 in a register whose top bit is set. The final row lists the bytes
  // downwards, so 4M can only win by table order. 0x3F and 0x47 lie just outside the table.
  const CacheCase cases[] = {
      {"none of 0x40 to 0x46", Bytes({0x01, 0x03, 0x02, 0x01, 0x0C, 0x08, 0x47, 0x3F}), " "},
      {"0x40 alone", Bytes({0x01, 0x40}), "0K"},
      {"0x41 and 0x43", Bytes({0x01, 0x43, 0, 0, 0x41}), "512K"},
      {"0x42", Bytes({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}), "256K"},
      {"0x44 as the repeat count byte", Bytes({0x44}), "1M"},
      {"0x45 and 0x40", Bytes({0x01, 0x45, 0x40}), "2M"},
      {"0x46 in a register marked empty", Bytes({0x01, 0, 0, 0, 0, 0, 0, 0, 0x46, 0, 0, 0x80}),
       "4M"},
      {"every row", Bytes({0x46, 0x45, 0x44, 0x43, 0x42, 0x41, 0x40}), "4M"},
  };
  for (const CacheCase& c : cases) {
    CpuRecord info = Identified("GenuineIntel", 6, 5, 0, 0, c.bytes);
    EXPECT_EQ(hminfo::CacheSizeText(info), c.size) << c.what;
    std::string line = CpuLine(info, 0);
    // Checks both directions: a found size, even "0K", must appear in the line, and with " " the
    // line must have no cache part.
    EXPECT_EQ(line.find(" " + c.size + "b cache") != std::string::npos, c.size != " ") << c.what;
  }
}

}  // namespace
