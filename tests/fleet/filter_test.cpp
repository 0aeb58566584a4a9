// The filters of find as typed: what each one reads as, and the ones
// refused with a message.
#include "fleet/query/filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using fleet::query::Field;
using fleet::query::Filter;
using fleet::query::FilterError;
using fleet::query::Op;
using fleet::query::ParseFilter;

// Typed filter texts are parsed into a field, an operator and a value, and parsed filters are
// turned into an SQL condition with its values in a separate list. ParseFilter answers a text it
// cannot read with a FilterError, so the tests run one table of readings and one of refusals. The
// last test follows filters through ParseFilters and ToSql to check that text and values stay
// apart.
struct ParseCase {
  const char* text;
  Field field;
  Op op;
  std::string value;
  // Stays 0 for fields that hold text. "memory=0" gives 0 as well, so the field tells whether the
  // number counts.
  std::int64_t number;
};

TEST(FilterTest, ReadsEachFieldAndOperator) {
  // Field names may be in capitals, and PCI IDs come out in capitals with the device filled up to
  // four digits: "10b7:905" reads as "10B7:0905". Quotes around a value are dropped as a pair, so
  // a lone one stays part of it. In "serial~=x" the operator is ~ alone and the = belongs to the
  // value.
  const ParseCase cases[] = {
      {"pci=10B7:9050", Field::kPci, Op::kEquals, "10B7:9050", 0},
      {"pci=10b7:905", Field::kPci, Op::kEquals, "10B7:0905", 0},
      {"PCI=8086", Field::kPci, Op::kEquals, "8086", 0},
      {"card~3Com", Field::kCard, Op::kContains, "3Com", 0},
      {"card=3Com EtherLink", Field::kCard, Op::kEquals, "3Com EtherLink", 0},
      {"memory<64", Field::kMemory, Op::kLess, "64", 64},
      {"memory<=64", Field::kMemory, Op::kLessEq, "64", 64},
      {"memory>64", Field::kMemory, Op::kGreater, "64", 64},
      {"memory>=64", Field::kMemory, Op::kGreaterEq, "64", 64},
      {"memory=0", Field::kMemory, Op::kEquals, "0", 0},
      {"mhz>=400", Field::kMhz, Op::kGreaterEq, "400", 400},
      {"cpu~\"Pentium II\"", Field::kCpu, Op::kContains, "Pentium II", 0},
      {"cpu~'Pentium II'", Field::kCpu, Op::kContains, "Pentium II", 0},
      {"cpu~\"", Field::kCpu, Op::kContains, "\"", 0},
      {"bios~Award", Field::kBios, Op::kContains, "Award", 0},
      {"disk~Quantum", Field::kDisk, Op::kContains, "Quantum", 0},
      {"app~Office", Field::kApp, Op::kContains, "Office", 0},
      {"name=lab3", Field::kName, Op::kEquals, "lab3", 0},
      {"serial~=x", Field::kSerial, Op::kContains, "=x", 0},
      {"disks>1", Field::kDisks, Op::kGreater, "1", 1},
      {"cards<=10", Field::kCards, Op::kLessEq, "10", 10},
  };
  for (const ParseCase& c : cases) {
    Filter filter = ParseFilter(c.text);
    EXPECT_EQ(filter.field, c.field) << c.text;
    EXPECT_EQ(filter.op, c.op) << c.text;
    EXPECT_EQ(filter.text, c.value) << c.text;
    EXPECT_EQ(filter.number, c.number) << c.text;
  }
}

TEST(FilterTest, RefusesWhatItCannotRead) {
  // A number must fill the whole value, so "64MB" is refused, and a PCI ID has at most four
  // digits, so "12345" is too.
  const std::pair<const char*, const char*> cases[] = {
      {"colour=red", "unknown filter"}, {"memory", "no operator"},
      {"memory~64", "is a number"},     {"memory<lots", "not a number"},
      {"memory<", "not a number"},      {"memory<64MB", "not a number"},
      {"cpu<Pentium", "takes = or ~"},  {"pci=3Com", "hex IDs"},
      {"pci=12345", "hex IDs"},         {"pci~10B7", "hex IDs"},
      {"pci=10B7:", "hex IDs"},         {"card~", "no value"},
      {"=3Com", "unknown filter"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseFilter(text);
      ADD_FAILURE() << text << " was taken";
    } catch (const FilterError& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(message)) << text;
      // The message must repeat the filter as typed, so that a user who gave several can tell
      // which one was refused.
      EXPECT_THAT(error.what(), ::testing::HasSubstr(text)) << text;
    }
  }
}

TEST(FilterTest, ValuesBecomeBoundParametersNeverSqlText) {
  std::vector<fleet::query::Parameter> parameters;
  std::string sql = fleet::query::ToSql(
      fleet::query::ParseFilters({"card~x'); DROP TABLE run; --", "memory<64", "pci=10B7:9050"}),
      parameters);
  EXPECT_EQ(sql.find("DROP"), std::string::npos);
  EXPECT_EQ(sql.find("10B7"), std::string::npos);
  // Three filters make four values, because a PCI filter binds vendor and device separately.
  ASSERT_EQ(parameters.size(), 4u);
  // The percent signs make "contains" a LIKE pattern; the quote and the SQL words within stay
  // plain data.
  EXPECT_EQ(std::get<std::string>(parameters[0]), "%x'); DROP TABLE run; --%");
  // Bound as an integer, so memory is compared by size; std::get throws if it was stored as text.
  EXPECT_EQ(std::get<std::int64_t>(parameters[1]), 64);
  EXPECT_EQ(std::get<std::string>(parameters[2]), "10B7");
  EXPECT_EQ(std::get<std::string>(parameters[3]), "9050");
  for (std::size_t i = 1; i <= parameters.size(); ++i)
    EXPECT_NE(sql.find("$" + std::to_string(i)), std::string::npos) << i;
  // Row by row, the same values in the same order, and the columns of pc
  // kept from SQLite's indexes.
  std::vector<fleet::query::Parameter> again;
  std::string rowByRow = fleet::query::ToSql(
      fleet::query::ParseFilters({"card~x'); DROP TABLE run; --", "memory<64", "pci=10B7:9050"}),
      again, fleet::query::Lookup::kRowByRow);
  EXPECT_EQ(again, parameters);
  // A unary plus before a column keeps SQLite from using an index on it and leaves the value as it
  // is.
  EXPECT_NE(rowByRow.find("+pc.latest_device_set_id IN"), std::string::npos) << rowByRow;
  EXPECT_NE(rowByRow.find("+pc.latest_memory_mb <"), std::string::npos) << rowByRow;
  EXPECT_EQ(sql.find('+'), std::string::npos) << sql;
  std::vector<fleet::query::Parameter> none;
  // Without filters the condition is still valid SQL and holds for each row, so it can stand after
  // WHERE.
  EXPECT_EQ(fleet::query::ToSql(std::vector<Filter>{}, none), "1=1");
}

}  // namespace
