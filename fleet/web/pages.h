// The pages of the fleet's web view, each rendered from the JSON that the
// store gives for it (the members `hmpc fleet ... --json` prints), so that
// a page and its .json form always show the same thing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace fleet::web {

// The state of a list of PCs as its address gives it.
struct ListView {
  std::string search;  // the search box's text, as typed
  std::string sort = "name";
  bool descending = false;
  std::int64_t page = 1;  // from 1
  std::int64_t perPage = 50;
  std::string error;  // why the search could not be read, or ""
};

// The PCs: {"total", "pcs": [...]} (ToJson of a PcPage).
std::string RenderPcList(const nlohmann::json& page, const ListView& view);

// A PC: ToJson of a PcDetail with its raw report, and its history (the
// array of runs). `selected` is the run shown.
std::string RenderPc(const nlohmann::json& detail, const nlohmann::json& history);

// Two runs of a PC compared: ToJson of a RunDiff, and the PC's history
// for choosing others.
std::string RenderDiff(const nlohmann::json& diff, const nlohmann::json& history);

// The holders of a device: an array of ToJson(DeviceHolder); `search` the
// filters as typed, `error` why they could not be read.
std::string RenderDevice(const nlohmann::json& holders, const std::string& search,
                         const std::string& error);

// The latest changes across the fleet: an array of ToJson(FleetChange).
std::string RenderChanges(const nlohmann::json& changes);

// The page that takes the token and sets its cookie; `next` is where it
// goes afterwards (a path of this server), `refused` after a wrong token.
std::string RenderLogin(const std::string& next, bool refused);

// An error page: the status and a one-line message.
std::string RenderError(int status, const std::string& message);

}  // namespace fleet::web
