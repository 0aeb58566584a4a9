/*
 * Hashes bytes to hex SHA-256 and turns report bytes into zlib streams and back. Both directions
 * prime zlib with ReportDictionary(); a stream carries only the dictionary's checksum, so a change
 * to that text makes earlier streams unreadable. The caller must keep the uncompressed size, since
 * Decompress accepts exactly that many bytes.
 */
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
  hex.reserve(std::size_t{size} * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xA7 becomes "a7", so 32 digest bytes give 64 digits.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

namespace {

[[noreturn]] void Damaged() {
  throw StoreError(kExitIoError, "a stored report is damaged (it does not decompress)");
}

// A deflate stream made once per thread and reset for each report: making
// one allocates some 256 KiB, which an add of thousands of reports would
// otherwise map and unmap for each.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&stream_, Z_BEST_COMPRESSION) != Z_OK)
      throw StoreError(kExitIoError, "cannot compress a report");
  }
  ~Deflater() { deflateEnd(&stream_); }
  // A copy would share the zlib state and end it twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string Compress(std::string_view bytes) {
    // The reset drops the dictionary too, so it is set again before any input.
    deflateReset(&stream_);
    std::string_view dictionary = ReportDictionary();
    deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
    // An upper bound for the whole stream, so a single deflate call with Z_FINISH has room to end
    // it.
    std::string out(deflateBound(&stream_, bytes.size()), '\0');
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream_, Z_FINISH);
    out.resize(stream_.total_out);
    if (status != Z_STREAM_END) throw StoreError(kExitIoError, "cannot compress a report");
    return out;
  }

 private:
  z_stream stream_{};
};

}  // namespace

std::string Compress(std::string_view bytes) {
  thread_local Deflater deflater;
  return deflater.Compress(bytes);
}

std::string Decompress(std::string_view compressed, std::size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) Damaged();
  std::string out(size, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  // A stream made with a dictionary stops after its header, before any output; plain zlib skips
  // this branch.
  if (status == Z_NEED_DICT) {
    std::string_view dictionary = ReportDictionary();
    if (inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK) {
      inflateEnd(&stream);
      Damaged();
    }
    status = inflate(&stream, Z_FINISH);
  }
  std::size_t got = stream.total_out;
  inflateEnd(&stream);
  // Both tests are needed: for a size of 5000, a stream of 4000 bytes ends early, and one of 6000
  // fills the buffer without ending.
  if (status != Z_STREAM_END || got != size) Damaged();
  return out;
}

}  // namespace fleet
