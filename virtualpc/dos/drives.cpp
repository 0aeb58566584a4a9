// Drive letters on host folders, DOS path resolution confined to a drive's
// root, and the DOS path of a host file.
#include <system_error>

#include "virtualpc/dos/dos_state.h"

namespace vpc {
namespace {

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return (letter >= 'A' && letter <= 'Z') ? letter - 'A' : -1;
}

std::filesystem::path Canonical(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::absolute(path, error).lexically_normal() : canonical;
}

// True when `path` is `root` or lies below it.
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin(), r = root.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::string DosPathText(char drive, const std::vector<std::string>& parts) {
  std::string path{drive, ':', '\\'};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '\\';
    path += parts[i];
  }
  return path;
}

bool OnDrive(const Dos::State& state, char drive, const std::filesystem::path& host) {
  // A host link inside a drive must not lead out of it.
  int index = DriveIndex(drive);
  return index >= 0 && state.roots[index] && IsWithin(Canonical(host), *state.roots[index]);
}

ResolvedPath ResolveDosPath(Dos::State& state, std::string_view dosPath) {
  ResolvedPath resolved;
  DosPathParts split = SplitDosPath(dosPath);
  int drive = split.drive ? DriveIndex(split.drive) : state.currentDrive - 'A';
  if (drive < 0 || !state.roots[drive] ||
      (split.parts.empty() && !split.absolute && split.drive == 0 && dosPath.empty())) {
    resolved.error = kDosPathNotFound;
    return resolved;
  }
  resolved.drive = static_cast<char>('A' + drive);

  std::vector<std::string> names =
      split.absolute ? std::vector<std::string>{} : state.currentDirs[drive];
  for (const std::string& part : split.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (names.empty()) {  // nothing lies above a drive's root
        resolved.error = kDosPathNotFound;
        return resolved;
      }
      names.pop_back();
      continue;
    }
    std::optional<std::string> name = NormalizeDosName(part);
    if (!name) {
      resolved.error = kDosPathNotFound;
      return resolved;
    }
    names.push_back(*name);
  }

  const std::filesystem::path& root = *state.roots[drive];
  std::filesystem::path host = root;
  resolved.exists = true;
  resolved.entry.directory = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const DosDirEntry* found = nullptr;
    std::vector<DosDirEntry> entries = ListDosDirectory(host);
    for (const DosDirEntry& entry : entries)
      if (entry.dosName == names[i]) found = &entry;
    if (found == nullptr) {
      if (!last) {
        resolved.error = kDosPathNotFound;
        return resolved;
      }
      host /= names[i];
      resolved.exists = false;
      resolved.entry = DosDirEntry{names[i], names[i], false, 0};
      break;
    }
    if (!last && !found->directory) {
      resolved.error = kDosPathNotFound;
      return resolved;
    }
    host /= found->hostName;
    resolved.entry = *found;
  }
  if (!OnDrive(state, resolved.drive, host)) {
    resolved.error = kDosPathNotFound;
    return resolved;
  }
  resolved.dosParts = std::move(names);
  resolved.host = std::move(host);
  return resolved;
}

Dos::Dos() : state_(std::make_unique<State>()) {
  state_->stdOut.kind = DosFile::Kind::kStdOut;
  state_->stdErr.kind = DosFile::Kind::kStdErr;
  state_->stdIn.kind = DosFile::Kind::kStdIn;
  for (DosFile* stream : {&state_->stdOut, &state_->stdErr, &state_->stdIn}) stream->text = true;
  state_->stdOut.writing = state_->stdErr.writing = true;
  Mount(kHostDrive, "/");
}

void Dos::Mount(char letter, const std::filesystem::path& hostFolder) {
  int drive = DriveIndex(letter);
  if (drive < 0) return;
  state_->roots[drive] = Canonical(hostFolder);
  state_->currentDirs[drive].clear();
}

void Dos::Unmount(char letter) {
  int drive = DriveIndex(letter);
  if (drive < 0) return;
  state_->roots[drive].reset();
  state_->currentDirs[drive].clear();
  if (state_->currentDrive == 'A' + drive) state_->currentDrive = kHostDrive;
}

std::optional<std::filesystem::path> Dos::DriveFolder(char letter) const {
  int drive = DriveIndex(letter);
  if (drive < 0) return std::nullopt;
  return state_->roots[drive];
}

std::optional<std::filesystem::path> Dos::HostPath(std::string_view dosPath) const {
  ResolvedPath resolved = ResolveDosPath(*state_, dosPath);
  if (resolved.error != kDosOk) return std::nullopt;
  return resolved.host;
}

std::string Dos::DosPath(const std::filesystem::path& hostPath) const {
  std::filesystem::path canonical = Canonical(hostPath);
  int best = -1;
  std::size_t bestLength = 0;
  for (int drive = 0; drive < 26; ++drive) {
    const auto& root = state_->roots[drive];
    if (!root || !IsWithin(canonical, *root)) continue;
    std::size_t length = root->native().size();
    if (best < 0 || length > bestLength) best = drive, bestLength = length;
  }
  if (best < 0) return {};
  const std::filesystem::path& root = *state_->roots[best];
  std::vector<std::string> parts;
  std::filesystem::path folder = root;
  for (const auto& component : canonical.lexically_relative(root)) {
    std::string hostName = component.string();
    if (hostName.empty() || hostName == ".") continue;
    std::string dosName;
    for (const DosDirEntry& entry : ListDosDirectory(folder))
      if (entry.hostName == hostName) dosName = entry.dosName;
    if (dosName.empty())
      dosName = NormalizeDosName(hostName).value_or(MakeAlias(AliasBase(hostName), 1));
    parts.push_back(dosName);
    folder /= hostName;
  }
  return DosPathText(static_cast<char>('A' + best), parts);
}

bool Dos::SetCurrentDirectory(std::string_view dosPath) {
  ResolvedPath resolved = ResolveDosPath(*state_, dosPath);
  if (resolved.error != kDosOk || !resolved.exists || !resolved.entry.directory) return false;
  state_->currentDrive = resolved.drive;
  state_->currentDirs[resolved.drive - 'A'] = resolved.dosParts;
  return true;
}

std::string Dos::CurrentDirectory() const {
  char drive = state_->currentDrive;
  return DosPathText(drive, state_->currentDirs[drive - 'A']);
}

}  // namespace vpc
