#include "fleet/store/blob.h"

#include <openssl/evp.h>
#include <zlib.h>

#include "fleet/store/error.h"

namespace fleet {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw StoreError(kExitIoError, "cannot compute SHA-256");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

std::string Compress(std::string_view bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
                Z_BEST_COMPRESSION) != Z_OK)
    throw StoreError(kExitIoError, "cannot compress a report");
  out.resize(size);
  return out;
}

std::string Decompress(std::string_view compressed, std::size_t size) {
  std::string out(size, '\0');
  uLongf got = size;
  int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &got,
                          reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
  if (status != Z_OK || got != size)
    throw StoreError(kExitIoError, "a stored report is damaged (it does not decompress)");
  return out;
}

}  // namespace fleet
