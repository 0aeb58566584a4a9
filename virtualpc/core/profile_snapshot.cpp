#include "virtualpc/core/profile_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "virtualpc/core/profile.h"
#include "virtualpc/dos/run_folder.h"

namespace vpc {

namespace {

// Each node: its kind (one byte) and line (four), then an integer or a
// float (eight), a bool (one), a string (length and bytes), a table (count,
// then key and node by turns) or an array (count, then nodes). Numbers are
// in the host's own order: the file never leaves the run.
constexpr std::string_view kMagic = "HMPCPROFILE1\n";
// Deeper than any profile the TOML depth check lets through.
constexpr int kMaxDepth = 512;

template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void PutText(std::string& out, std::string_view text) {
  Put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

void Encode(std::string& out, const ProfileNode& node) {
  Put(out, static_cast<std::uint8_t>(node.kind));
  Put(out, node.line);
  switch (node.kind) {
    case ProfileNode::Kind::kTable:
      Put(out, static_cast<std::uint32_t>(node.keys.size()));
      for (std::size_t i = 0; i < node.keys.size(); ++i) {
        PutText(out, node.keys[i]);
        Encode(out, node.children[i]);
      }
      break;
    case ProfileNode::Kind::kArray:
      Put(out, static_cast<std::uint32_t>(node.children.size()));
      for (const ProfileNode& child : node.children) Encode(out, child);
      break;
    case ProfileNode::Kind::kInteger:
      Put(out, node.integer);
      break;
    case ProfileNode::Kind::kFloat:
      Put(out, node.number);
      break;
    case ProfileNode::Kind::kString:
      PutText(out, node.text);
      break;
    case ProfileNode::Kind::kBool:
      Put(out, static_cast<std::uint8_t>(node.boolean));
      break;
    case ProfileNode::Kind::kOther:
      break;
  }
}

class Decoder {
 public:
  Decoder(std::string_view bytes, const std::string& source) : bytes_(bytes), source_(source) {}

  ProfileNode Whole() {
    if (!bytes_.starts_with(kMagic)) Broken();
    at_ = kMagic.size();
    ProfileNode root = Node(0);
    if (at_ != bytes_.size() || !root.IsTable()) Broken();
    return root;
  }

 private:
  [[noreturn]] void Broken() const {
    throw ProfileError(source_ + ": the run's copy of the machine profile is damaged");
  }

  template <typename T>
  T Get() {
    T value;
    if (bytes_.size() - at_ < sizeof value) Broken();
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  std::string Text() {
    auto size = Get<std::uint32_t>();
    if (bytes_.size() - at_ < size) Broken();
    std::string text(bytes_.substr(at_, size));
    at_ += size;
    return text;
  }

  // A count of items that each take at least `least` bytes: never more than
  // the bytes left can hold, so that a damaged count reserves nothing huge.
  std::uint32_t Count(std::size_t least) {
    auto count = Get<std::uint32_t>();
    if (count > (bytes_.size() - at_) / least) Broken();
    return count;
  }

  ProfileNode Node(int depth) {
    if (depth > kMaxDepth) Broken();
    ProfileNode node;
    auto kind = Get<std::uint8_t>();
    if (kind > static_cast<std::uint8_t>(ProfileNode::Kind::kOther)) Broken();
    node.kind = static_cast<ProfileNode::Kind>(kind);
    node.line = Get<std::uint32_t>();
    constexpr std::size_t kLeastNode = 5;
    switch (node.kind) {
      case ProfileNode::Kind::kTable: {
        std::uint32_t count = Count(4 + kLeastNode);
        node.keys.reserve(count);
        node.children.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
          node.keys.push_back(Text());
          node.children.push_back(Node(depth + 1));
        }
        break;
      }
      case ProfileNode::Kind::kArray: {
        std::uint32_t count = Count(kLeastNode);
        node.children.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) node.children.push_back(Node(depth + 1));
        break;
      }
      case ProfileNode::Kind::kInteger:
        node.integer = Get<std::int64_t>();
        break;
      case ProfileNode::Kind::kFloat:
        node.number = Get<double>();
        break;
      case ProfileNode::Kind::kString:
        node.text = Text();
        break;
      case ProfileNode::Kind::kBool:
        node.boolean = Get<std::uint8_t>() != 0;
        break;
      case ProfileNode::Kind::kOther:
        break;
    }
    return node;
  }

  std::string_view bytes_;
  const std::string& source_;
  std::size_t at_ = 0;
};

// True for a file inside the folder of the run that started us.
bool InInheritedRunFolder(const std::filesystem::path& file) {
  if (std::getenv("HMPC_RUN") == nullptr) return false;
  try {
    RunFolder();
  } catch (const RunSetupError&) {
    return false;
  }
  return InRunFolder(file);
}

}  // namespace

std::string EncodeProfileTree(const ProfileNode& root) {
  std::string out(kMagic);
  Encode(out, root);
  return out;
}

ProfileNode DecodeProfileTree(std::string_view bytes, const std::string& source) {
  return Decoder(bytes, source).Whole();
}

std::filesystem::path RunProfileSnapshot(Profile& profile) {
  if (!profile.SnapshotFile().empty()) return profile.SnapshotFile();
  std::filesystem::path file = RunFile("profile");
  if (!WriteRunFile(file, EncodeProfileTree(profile.Tree()))) return {};
  profile.SetSnapshotFile(file);
  return file;
}

std::unique_ptr<Profile> LoadRunProfile(const std::filesystem::path& folder) {
  const char* named = std::getenv(kProfileSnapshotVariable);
  if (named == nullptr || *named == '\0' || std::getenv("HMPC_CHILD") == nullptr)
    return Profile::Load(folder);
  // Only a file of the run's own folder is taken for its snapshot.
  std::filesystem::path file(named);
  std::string source = (folder / "machine.toml").string();
  if (!InInheritedRunFolder(file)) return Profile::Load(folder);
  std::string bytes = ReadPrivateFile(file);
  std::unique_ptr<Profile> profile = Profile::FromTree(DecodeProfileTree(bytes, source), folder);
  profile->SetSnapshotFile(file);
  return profile;
}

}  // namespace vpc
