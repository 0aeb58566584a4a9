// hmpc fleet: the commands over the fleet store (fleet/store), each in its
// own file; the table and dispatch in fleet.cpp.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "fleet/record/record.h"
#include "fleet/store/store.h"
#include "programs/hmpc/fleet_options.h"

namespace hmpc {

// The store a command works on: --db, else HMPC_FLEET_DB, else the default
// file. Throws fleet::StoreError.
// The store a command names: --db, else HMPC_FLEET_DB, else fleet.sqlite in
// the user's data folder.
std::string FleetLocation(const FleetArgs& args);
std::unique_ptr<fleet::Store> OpenFleetStore(const FleetArgs& args);

// One line "hmpc fleet COMMAND: MESSAGE" on standard error; returns `code`.
int FleetError(const std::string& command, const std::string& message, int code);

// Records one report (bytes and the record made of them, taken over, not
// copied) with the name the command line gives; prints the outcome.
// Returns 0 or an exit code.
int AddReport(fleet::Store& store, const FleetArgs& args, fleet::AddRequest request,
              std::FILE* out);

// The commands, with their arguments after the command's name.
int FleetAdd(const FleetArgs& args, std::FILE* out);
int FleetList(const FleetArgs& args, std::FILE* out);
int FleetFind(const FleetArgs& args, std::FILE* out);
int FleetShow(const FleetArgs& args, std::FILE* out);
int FleetHistory(const FleetArgs& args, std::FILE* out);
int FleetDiff(const FleetArgs& args, std::FILE* out);
int FleetChanges(const FleetArgs& args, std::FILE* out);
int FleetExport(const FleetArgs& args, std::FILE* out);
int FleetRename(const FleetArgs& args, std::FILE* out);
int FleetMerge(const FleetArgs& args, std::FILE* out);
int FleetServe(const FleetArgs& args, std::FILE* out);

}  // namespace hmpc
