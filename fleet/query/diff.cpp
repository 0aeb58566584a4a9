/*
 * Compares the JSON records of two runs and lists what was added, removed or changed. Sections are
 * paired first, by a key; each pair is then stripped of position members and walked recursively,
 * objects member by member and lists item by item. The key has to be read before stripping, which
 * drops the kind and category it is made of. One Differ appends to a single vector throughout, so
 * changes come out in walking order, with sections found just in the second record last.
 */
#include "fleet/query/diff.h"

#include <string>

namespace fleet::query {
namespace {

using nlohmann::json;

// Where in the report a thing stands, not what it is; or what only restates
// another member (`none`: the section's list is empty), which would show a
// card taken out twice.
bool LeftOutOfDiffs(const std::string& member) {
  return member == "line" || member == "end_line" || member == "kind" || member == "category" ||
         member == "none";
}

// Builds a copy without the left-out members, at every depth, so two items that differ just in
// their line number become equal and cancel out in CompareLists.
json Strip(const json& value) {
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, member] : value.items())
      if (!LeftOutOfDiffs(key)) out[key] = Strip(member);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json& element : value) out.push_back(Strip(element));
    return out;
  }
  return value;
}

// The name an item goes by in a list.
std::string LabelOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return "";
  for (const char* key : {"text", "name", "model", "type", "address"}) {
    auto found = value.find(key);
    if (found != value.end() && found->is_string()) return found->get<std::string>();
  }
  return "";
}

// Renders a value as one line of text. A labelled object shows just its label, an unlabelled one
// its members: {"mb": 64, "slots": 2} gives "mb 64, slots 2".
std::string Show(const json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string text;
    for (const json& element : value) text += (text.empty() ? "" : ", ") + Show(element);
    return text;
  }
  if (value.is_object()) {
    std::string label = LabelOf(value);
    if (!label.empty()) return label;
    std::string text;
    for (const auto& [key, member] : value.items())
      text += (text.empty() ? "" : ", ") + key + " " + Show(member);
    return text;
  }
  return value.dump();
}

// The section's name in a change: its kind, with what tells two of a kind
// apart.
std::string SectionKey(const json& section) {
  // The section must be an object, since value() throws on anything else. Kind "drive" with number
  // 1 gives "drive 1"; a category takes the kind's place.
  std::string key = section.value("kind", "");
  if (section.contains("category") && section["category"].is_string())
    key = section["category"].get<std::string>();
  if (section.contains("number") && section["number"].is_number())
    key += " " + std::to_string(section["number"].get<long long>());
  return key;
}

class Differ {
 public:
  explicit Differ(std::vector<Change>& changes) : changes_(changes) {}

  // A missing member is passed as null, so one recursion reports additions, removals and changes
  // alike. From {"mb": 64} to {"mb": 128} under an empty item it adds a kChanged for "mb", "64" to
  // "128". A list missing on one side is one change, its elements joined by commas.
  void Compare(const std::string& section, const std::string& item, const json& a, const json& b) {
    if (a == b) return;
    if (a.is_object() && b.is_object()) {
      for (const auto& [key, member] : a.items())
        Compare(section, Join(item, key), member, b.contains(key) ? b[key] : json());
      for (const auto& [key, member] : b.items())
        if (!a.contains(key)) Compare(section, Join(item, key), json(), member);
    } else if (a.is_array() && b.is_array()) {
      CompareLists(section, item, a, b);
    } else if (a.is_null()) {
      Add(Change::Kind::kAdded, section, item, "", Show(b));
    } else if (b.is_null()) {
      Add(Change::Kind::kRemoved, section, item, Show(a), "");
    } else {
      Add(Change::Kind::kChanged, section, item, Show(a), Show(b));
    }
  }

  void Add(Change::Kind kind, const std::string& section, const std::string& item,
           std::string before, std::string after) {
    changes_.push_back({kind, section, item, std::move(before), std::move(after)});
  }

 private:
  static std::string Join(const std::string& item, const std::string& key) {
    return item.empty() ? key : item + " " + key;
  }

  // Equal items cancel out; of the rest, two under the same name are one
  // item changed; the others were added or removed.
  void CompareLists(const std::string& section, const std::string& item, const json& a,
                    const json& b) {
    // These point into a and b, which outlive the call, so erasing from right moves pointers and
    // leaves the elements alone.
    std::vector<const json*> left;
    std::vector<const json*> right;
    for (const json& element : b) right.push_back(&element);
    for (const json& element : a) {
      bool matched = false;
      for (auto it = right.begin(); it != right.end(); ++it)
        if (**it == element) {
          // Each element of b cancels one equal element of a, so duplicates count: two equal cards
          // against one leave one removed. Order plays no part.
          right.erase(it);
          matched = true;
          break;
        }
      if (!matched) left.push_back(&element);
    }
    for (const json* old : left) {
      std::string label = LabelOf(*old);
      auto same = right.end();
      // A string is its own label and its equals have already cancelled out, so a leftover string
      // is not paired as changed.
      if (!label.empty() && !old->is_string())
        for (auto it = right.begin(); it != right.end(); ++it)
          if (LabelOf(**it) == label) same = it;
      if (same != right.end()) {
        // Compare has to run before erase, which invalidates the iterator. The label replaces the
        // outer item, so a differing size under "Quantum" is named "Quantum size".
        Compare(section, label, *old, **same);
        right.erase(same);
      } else {
        Add(Change::Kind::kRemoved, section, label.empty() ? item : label, Show(*old), "");
      }
    }
    for (const json* added : right) {
      std::string label = LabelOf(*added);
      Add(Change::Kind::kAdded, section, label.empty() ? item : label, "", Show(*added));
    }
  }

  std::vector<Change>& changes_;
};

const json& SectionsOf(const json& record) {
  // Static, so that the reference returned for a record without a sections array stays valid after
  // the call.
  static const json kNone = json::array();
  if (!record.is_object()) return kNone;
  auto found = record.find("sections");
  return found != record.end() && found->is_array() ? *found : kNone;
}

}  // namespace

std::vector<Change> DiffRecords(const json& from, const json& to) {
  std::vector<Change> changes;
  Differ differ(changes);
  const json& before = SectionsOf(from);
  const json& after = SectionsOf(to);
  // Marks the sections of after already paired, so that two sections with one key pair up in order
  // instead of both with the first.
  std::vector<bool> matched(after.size(), false);
  for (const json& section : before) {
    std::string key = SectionKey(section);
    std::size_t found = after.size();
    for (std::size_t i = 0; i < after.size() && found == after.size(); ++i)
      if (!matched[i] && SectionKey(after[i]) == key) found = i;
    if (found == after.size()) {
      differ.Add(Change::Kind::kRemoved, key, key, Show(Strip(section)), "");
      continue;
    }
    matched[found] = true;
    // Unparsed lines are compared by their text alone.
    differ.Compare(key, "", Strip(section), Strip(after[found]));
  }
  for (std::size_t i = 0; i < after.size(); ++i)
    if (!matched[i])
      differ.Add(Change::Kind::kAdded, SectionKey(after[i]), SectionKey(after[i]), "",
                 Show(Strip(after[i])));
  return changes;
}

}  // namespace fleet::query
