// hmpc machines, hmpc show, hmpc check.
#include <cstdio>
#include <functional>

#include "programs/hmpc/hmpc.h"
#include "programs/hmpc/profiles.h"
#include "virtualpc/core/machine.h"
#include "virtualpc/core/machine_folders.h"
#include "virtualpc/core/program.h"

namespace hmpc {
namespace {

// Runs `body` on the one profile a subcommand takes: a usage error without
// one, exit 78 with the run's message when it is not found or refused.
int OnOneProfile(const char* command, const std::vector<std::string>& arguments,
                 const std::function<void(const std::filesystem::path&)>& body) {
  // Covers both none and several; the message tells the two apart.
  if (arguments.size() != 1)
    return UsageError(std::string(command) +
                      (arguments.empty() ? ": no profile given" : ": one profile only"));
  try {
    body(vpc::FindMachineProfile(arguments.front()));
  } catch (const vpc::UnknownProfileName& error) {
    // An unknown name counts as a wrong command line and ends with kExitUsage, while a profile
    // that was found but refused ends with kExitProfile below.
    vpc::ReportProfileError(error);
    return kExitUsage;
  } catch (const vpc::ProfileError& error) {
    vpc::ReportProfileError(error);
    return kExitProfile;
  }
  // The body returns nothing, so reaching this line without an exception is what success means.
  return 0;
}

}  // namespace

int RunMachines(const std::vector<std::string>& arguments, std::FILE* out) {
  if (!arguments.empty()) return UsageError("machines takes no arguments");
  std::vector<ProfileListing> profiles = ListProfiles();
  // The longest name sets the column, so that the descriptions line up; it is measured in bytes.
  std::size_t width = 0;
  for (const ProfileListing& profile : profiles) width = std::max(width, profile.name.size());
  for (const ProfileListing& profile : profiles)
    std::fprintf(out, "%-*s  %s\n", static_cast<int>(width), profile.name.c_str(),
                 profile.description.c_str());
  // The notice goes to standard error and the exit code stays 0, so a script reading the list
  // simply gets no lines.
  if (profiles.empty()) std::fprintf(stderr, "hmpc: no machine profiles found\n");
  return 0;
}

int RunShow(const std::vector<std::string>& arguments, std::FILE* out) {
  std::vector<std::string> rest = arguments;
  // --json counts only as the first word: "show --json lab" works, while "show lab --json" leaves
  // two words and OnOneProfile refuses it.
  const bool json = !rest.empty() && rest.front() == "--json";
  if (json) rest.erase(rest.begin());
  // Tested before OnOneProfile, which would otherwise look the option up as a profile name.
  if (!rest.empty() && rest.front().starts_with("--"))
    return UsageError("show: unrecognized option '" + rest.front() + "'");
  return OnOneProfile("show", rest, [out, json](const std::filesystem::path& folder) {
    std::fputs((json ? ProfileJson(folder) : ProfileSummary(folder)).c_str(), out);
  });
}

int RunCheck(const std::vector<std::string>& arguments, std::FILE* out) {
  return OnOneProfile("check", arguments, [out](const std::filesystem::path& folder) {
    // The machine built here is thrown away; the call is made for the ProfileError it can throw,
    // which OnOneProfile reports. The line below is printed only when nothing was thrown.
    vpc::Machine::FromFolder(folder);
    std::fprintf(out, "%s: the profile is valid\n", folder.c_str());
  });
}

}  // namespace hmpc
