// The pieces every page is made of: the page around the content, links
// and the rendering of a record's JSON members. All text goes through
// EscapeHtml here; the pages only join what these give.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fleet::web {

// The whole document: title, the site's navigation, the content (already
// HTML), the one style sheet and the one enhancing script, both external.
std::string Page(std::string_view title, std::string_view content);

// Escaped text, or "" for a JSON null.
std::string Text(std::string_view text);
std::string JsonText(const nlohmann::json& value);
// <a href="HREF">TEXT</a>, the href a path of this server built by the
// caller from EncodeUrlComponent pieces.
std::string Link(std::string_view href, std::string_view text);
// /pc/NAME, with the name as one encoded segment; more path after it.
std::string PcPath(std::string_view name, std::string_view rest = "");

// A JSON value as HTML: a scalar as text, an array of scalars as a list
// in one line, an array of objects as a table with a column per member,
// an object as a table of its members.
std::string RenderValue(const nlohmann::json& value);

// A member of a JSON object, or null when it is not one or lacks it; the
// same as a string ("" when it is no string).
const nlohmann::json& Member(const nlohmann::json& object, const char* name);
std::string StringMember(const nlohmann::json& object, const char* name);

// A member's name as a heading reads ("vendor_id" -> "vendor id").
std::string Label(std::string_view member);

}  // namespace fleet::web
