// hmpc fleet add: reports recorded in the store, each in one transaction.
#include <cstdio>

#include "programs/hmpc/fleet.h"
#include "programs/hmpc/hmpc.h"
#include "programs/hmpc/kit_run.h"

namespace hmpc {

int AddReport(fleet::Store& store, const FleetArgs& args, fleet::AddRequest request,
              std::FILE* out) {
  // Without --name the request carries an empty name. The same name goes with each report of one
  // command, so "add --name lab a.txt b.txt" asks for both to be filed under lab.
  request.name = args.Value("--name").value_or("");
  fleet::AddResult result = store.Add(request);
  // A reference into the request, which this function owns, so it stays valid for the messages
  // below.
  const std::string& source = request.source;
  // Only --json changes the output here; --csv prints the same lines as no option.
  if (args.Form() == OutputForm::kJson) {
    PrintJson(out,
              {{"file", source},
               {"pc", result.pc},
               {"run", result.run},
               {"duplicate", result.duplicate},
               {"new_pc", result.newPc},
               {"identity", fleet::IdentityKindName(result.identity)}},
              true);
  } else if (result.duplicate) {
    std::fprintf(out, "%s: already stored as run %lld of %s\n", Printable(source, out).c_str(),
                 static_cast<long long>(result.run), Printable(result.pc, out).c_str());
  } else {
    // The "(new PC...)" text is a temporary string that lives until fprintf returns, so its
    // c_str() can be passed directly.
    std::fprintf(out, "%s: run %lld of %s%s\n", Printable(source, out).c_str(),
                 static_cast<long long>(result.run), Printable(result.pc, out).c_str(),
                 result.newPc ? (std::string(" (new PC, known by its ") +
                                 fleet::IdentityKindName(result.identity) + ")")
                                    .c_str()
                              : "");
  }
  return 0;
}

int FleetAdd(const FleetArgs& args, std::FILE* out) {
  std::optional<std::string> profile = args.Value("--profile");
  if (profile && !args.operands.empty())
    return UsageError("fleet add: --profile or report files, not both");
  if (!profile && args.operands.empty())
    return UsageError("fleet add: no report given (FILE..., - for standard input, or --profile)");
  // Refused here because AddReport uses an empty name to mean that none was given.
  if (args.Value("--name") && args.Value("--name")->empty())
    return UsageError("fleet add: --name needs a name");
  std::unique_ptr<fleet::Store> store = OpenFleetStore(args);
  if (profile) {
    try {
      // Makes the path absolute and resolves dots, so that its last part is a real folder name:
      // "." given inside /srv/lab yields "lab".
      std::filesystem::path folder = std::filesystem::weakly_canonical(*profile);
      KitRun run = RunKitOnProfile(folder);
      fleet::AddRequest request;
      // Parsed before the next line moves the report's bytes away; the other order would parse a
      // moved-from string.
      request.record = fleet::ParseReport(run.report, *profile);
      request.raw = std::move(run.report);
      request.source = *profile;
      request.folderName = folder.filename().string();
      request.pciListing = std::move(run.listing);
      return AddReport(*store, args, std::move(request), out);
    } catch (const KitRunError& error) {
      return FleetError("add", error.what(), error.exitCode());
    } catch (const fleet::RecordError& error) {
      return FleetError("add", error.what(), fleet::kExitDataError);
    }
  }
  // Each file stands alone: one that cannot be read or parsed is reported and the loop goes on,
  // with the earlier ones already recorded. A StoreError is not caught here and ends the whole
  // command in RunFleet.
  int failed = 0;
  for (const std::string& file : args.operands) {
    try {
      fleet::AddRequest request;
      request.raw = fleet::ReadReportBytes(file);
      request.record = fleet::ParseReport(request.raw, file);
      request.source = file;
      // The result can be ignored because AddReport returns 0 whenever it returns; its failures
      // are exceptions.
      AddReport(*store, args, std::move(request), out);
    } catch (const fleet::RecordError& error) {
      bool io = error.kind() == fleet::RecordError::Kind::Unreadable;
      FleetError("add", error.what(), io ? fleet::kExitNoInput : fleet::kExitDataError);
      // The first failure decides the exit code: a malformed file followed by an unreadable one
      // ends with kExitDataError.
      failed = failed != 0 ? failed : (io ? fleet::kExitNoInput : fleet::kExitDataError);
    }
  }
  return failed;
}

}  // namespace hmpc
