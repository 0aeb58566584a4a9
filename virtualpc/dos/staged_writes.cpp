/*
 * Redirects kit writes to a subfolder of the run's folder; child programs learn of it only by
 * finding that subfolder, so it must exist before they look.
 */
#include "virtualpc/dos/staged_writes.h"

#include <cstdlib>
#include <system_error>

#include "virtualpc/dos/run_folder.h"

namespace vpc {
namespace {

bool staged = false;

std::filesystem::path Folder() { return RunFolder() / "kit-writes"; }

}  // namespace

void StageKitWrites() { staged = true; }

std::optional<std::filesystem::path> StagedKitWrites() {
  std::error_code error;
  if (staged) {
    // An already existing directory sets no error, so repeated calls succeed.
    std::filesystem::create_directory(Folder(), error);
    if (error) throw RunSetupError("cannot make " + Folder().string() + ": " + error.message());
    return Folder();
  }
  // A program the run started stages where its first program does.
  if (std::getenv("HMPC_CHILD") != nullptr && std::filesystem::is_directory(Folder(), error))
    return Folder();
  // Also reached when the child's directory check fails, since its error is dropped.
  return std::nullopt;
}

}  // namespace vpc
