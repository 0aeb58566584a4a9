// The report's bytes as the store keeps them: a SHA-256 to know them again,
// and zlib compression.
#pragma once

#include <string>
#include <string_view>

namespace fleet {

std::string Sha256Hex(std::string_view bytes);
std::string Compress(std::string_view bytes);
// Throws StoreError(74) when the bytes are not what Compress made or do not
// come to `size` bytes.
std::string Decompress(std::string_view compressed, std::size_t size);

}  // namespace fleet
