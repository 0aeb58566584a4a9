/*
 * Sorts the words of one fleet command into options with values, flags and operands, in a single
 * pass from left to right. The caller supplies the option names its command knows, and a few are
 * accepted for all commands. Errors are printed where they are found, so a caller that gets
 * nothing back only has to return the usage exit code. Numbers are kept as text by the parser and
 * checked later, when a command asks for them.
 */
#include "programs/hmpc/fleet_options.h"

#include <charconv>

#include "programs/hmpc/hmpc.h"

namespace hmpc {

std::optional<std::string> FleetArgs::Value(const std::string& option) const {
  auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

OutputForm FleetArgs::Form() const {
  // ParseFleetArgs refuses --json with --csv, so for parsed arguments the order of these tests
  // does not matter.
  if (Has("--json")) return OutputForm::kJson;
  if (Has("--csv")) return OutputForm::kCsv;
  return OutputForm::kTable;
}

std::optional<FleetArgs> ParseFleetArgs(const std::string& command,
                                        const std::vector<std::string>& arguments,
                                        const std::set<std::string>& valued,
                                        const std::set<std::string>& flagged) {
  FleetArgs args;
  bool options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Words with a single dash, such as "-x", are operands too, and after "--" everything is.
    if (!options || word == "-" || !word.starts_with("--")) {
      args.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options = false;
      continue;
    }
    std::size_t equals = word.find('=');
    // Without an "=" the length is npos and the whole word is the name.
    std::string name = word.substr(0, equals);
    if (valued.count(name) != 0 || name == "--db") {
      if (equals != std::string::npos) {
        // Only the first "=" splits: "--db=a=b" gives "a=b". An option given twice keeps its last
        // value.
        args.values[name] = word.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next word is taken whatever it looks like, so "--name --json" makes "--json" the
        // name.
        args.values[name] = arguments[++i];
      } else {
        UsageError("fleet " + command + ": option '" + name + "' needs a value");
        return std::nullopt;
      }
    } else if (equals == std::string::npos && (flagged.count(word) != 0 || word == "--json" ||
                                               word == "--csv" || word == "--help")) {
      // Flags take no value: "--reverse=yes" fails the test for "=" and is refused as
      // unrecognized.
      args.flags.insert(word);
    } else {
      UsageError("fleet " + command + ": unrecognized option '" + word + "'");
      return std::nullopt;
    }
  }
  if (args.Has("--json") && args.Has("--csv")) {
    UsageError("fleet " + command + ": --json or --csv, not both");
    return std::nullopt;
  }
  return args;
}

std::optional<long long> NumberOption(const FleetArgs& args, const std::string& option,
                                      long long least, bool& bad) {
  std::optional<std::string> text = args.Value(option);
  if (!text) return std::nullopt;
  long long number = 0;
  // from_chars skips no spaces and takes no "+". It stops at the first character that does not
  // fit, so "3x" reads 3 but leaves end short of the text's end and is refused, as is a number too
  // large for long long.
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (text->empty() || error != std::errc() || end != text->data() + text->size() ||
      number < least) {
    UsageError(option + " takes a whole number" +
               (least > 0 ? " from " + std::to_string(least) : "") + ", not '" + *text + "'");
    // Tells a refused number from an absent one, since both return nullopt. It is set but never
    // cleared, so a caller can share one flag among several options and test it once.
    bad = true;
    return std::nullopt;
  }
  return number;
}

}  // namespace hmpc
