// The filters of `hmpc fleet find` and `list`: FIELD OP VALUE, such as
// pci=10B7:9050, card~3Com, memory<64, cpu~"Pentium II", bios~Award,
// disk~Quantum, app~Office; and their SQL, with the values as bound
// parameters only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace fleet::query {

// A filter that cannot be read: the message names it.
class FilterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Field {
  kPci,     // vendor[:device] IDs, hex: any PCI function of the run
  kCard,    // a PCI device's or Plug and Play card's name
  kMemory,  // MB
  kMhz,
  kCpu,     // the processor line
  kBios,    // the BIOS lines
  kDisk,    // a drive's model (IDE, SCSI or ATAPI)
  kApp,     // an application's name
  kName,    // the PC's name
  kSerial,  // the board or system serial
  kDisks,   // how many IDE and SCSI drives
  kCards,   // how many PCI devices the report lists
};

enum class Op {
  kEquals,     // =  the whole value (case ignored; for pci=, the IDs)
  kContains,   // ~  a part of it (case ignored)
  kLess,       // <  numbers only
  kLessEq,     // <=
  kGreater,    // >
  kGreaterEq,  // >=
};

struct Filter {
  Field field = Field::kName;
  Op op = Op::kEquals;
  std::string text;         // the value, quotes taken off
  std::int64_t number = 0;  // the value of a number field
};

// "memory<64" -> {kMemory, kLess, "64", 64}. A value may be quoted
// ("Pentium II" in double quotes, as a shell passes it once quoted twice).
// Throws FilterError for an unknown field, an operator the field does not
// take, or a value that is not a number or PCI ID where one is needed.
Filter ParseFilter(const std::string& text);
std::vector<Filter> ParseFilters(const std::vector<std::string>& texts);

// The names of the fields and what each takes, for the help and errors.
extern const char* const kFilterHelp;

// One bound value of a SQL condition.
using Parameter = std::variant<std::int64_t, std::string>;

// How the database may find the PCs a condition holds for: through the
// indexes of the columns of pc it reads, or row by row as it walks the rows
// in another order (that of the index of an ORDER BY, stopping at the end
// of a page). Row by row, each column is written +column: the same value,
// which SQLite does not look up in an index (SQLite's form only: unary +
// takes no text on PostgreSQL, whose planner weighs a page by itself).
enum class Lookup { kIndexed, kRowByRow };

// A condition over a PC (the table alias `pc`), with placeholders $N
// numbered on from the parameters already in `parameters`, which it appends
// to. It reads what the PC keeps of its latest run (its sets, the labels of
// its processor and BIOS lines, its numbers, its drives' models in
// pc_disk_model, its serial in pc_serial), reading no runs.
std::string ToSql(const Filter& filter, std::vector<Parameter>& parameters,
                  Lookup lookup = Lookup::kIndexed);

// All of them (" AND "), "1=1" when there are none.
std::string ToSql(const std::vector<Filter>& filters, std::vector<Parameter>& parameters,
                  Lookup lookup = Lookup::kIndexed);

// The same for the devices of a run (aliases `device` for run_device and
// `label` for its name): pci= and card~ only; FilterError for others.
std::string DeviceSql(const std::vector<Filter>& filters, std::vector<Parameter>& parameters);

}  // namespace fleet::query
