// The schema's SQL files, built into the program (schema_files.cpp is made
// from fleet/store/schema/*.sql by the build), in version order.
#pragma once

#include <span>
#include <string_view>

namespace fleet {

std::span<const std::string_view> SchemaFiles();

}  // namespace fleet
