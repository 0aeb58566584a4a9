// The report's bytes as the store keeps them: a SHA-256 to know them again,
// and zlib compression with a dictionary of report text.
#pragma once

#include <string>
#include <string_view>

namespace fleet {

std::string Sha256Hex(std::string_view bytes);

// zlib with ReportDictionary() preset: a report of a few KB keeps only what
// differs from the reports in it.
std::string Compress(std::string_view bytes);
// Throws StoreError(74) when the bytes are not what Compress made (or plain
// zlib) or do not come to `size` bytes.
std::string Decompress(std::string_view compressed, std::size_t size);

// fleet/store/report_dictionary.txt, built in.
std::string_view ReportDictionary();

}  // namespace fleet
