/*
 * Turns the dish's obstruction map answer into a packed float grid and compresses byte strings
 * with zstd. read_obstruction_map() finds the map, checks the grid size against the element count
 * and appends each cell through append_le(). Its blob is uncompressed; zstd_compress() is a
 * separate step for the caller.
 */
#include "collector/obstruction_map.h"

#include <bit>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>
#include <zstd.h>

#include "collector/status_reader.h"
#include "collector/text_format.h"

namespace palox::collector {

namespace {

// Missing, non-integer and out-of-range values all give 0. A dimension of 0 makes the cell count
// 0, which cannot match the non-empty snr array, so such a map is rejected by the length check.
std::int32_t read_i32(const Json& map, const char* camel, const char* snake) {
  const Json* v = find_either(map, camel, snake);
  if (v == nullptr || !v->is_number_integer()) return 0;
  // Unsigned values are compared as unsigned, since one above the int64 range would turn negative
  // if read as signed.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? 0 : static_cast<std::int32_t>(u);
  }
  const auto i = v->get<std::int64_t>();
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(i);
}

// The byte order is fixed whatever the host: 1.0f has the bits 0x3F800000 and is stored as 00 00
// 80 3F.
void append_le(std::string& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  char bytes[4];
  std::memcpy(bytes, &bits, 4);
  out.append(bytes, 4);
}

}  // namespace

utils::Result<ObstructionMap> read_obstruction_map(const Json& document) {
  const Json* outer = find_either(document, "dishGetObstructionMap", "dish_get_obstruction_map");
  // Both the wrapped answer and the bare map are accepted.
  const Json& map = outer ? *outer : document;
  if (!map.is_object()) return std::unexpected(std::string("missing snr array"));
  auto snr = map.find("snr");
  if (snr == map.end() || !snr->is_array()) return std::unexpected(std::string("missing snr array"));
  if (snr->empty()) return std::unexpected(std::string("empty SNR data"));
  ObstructionMap out;
  out.num_rows = read_i32(map, "numRows", "num_rows");
  out.num_cols = read_i32(map, "numCols", "num_cols");
  // Widened before multiplying: 100000 rows by 100000 columns would overflow 32 bits.
  const std::int64_t cells = static_cast<std::int64_t>(out.num_rows) * out.num_cols;
  if (static_cast<std::int64_t>(snr->size()) != cells)
    return std::unexpected(fmt("SNR array length {} != {}\u00d7{} = {}", snr->size(), out.num_rows, out.num_cols, cells));
  out.min_elevation_deg = json_number_either_key(map, "minElevationDeg", "min_elevation_deg");
  out.max_theta_deg = json_number_either_key(map, "maxThetaDeg", "max_theta_deg");
  out.snr_blob.reserve(snr->size() * 4);
  // A cell that is not a number becomes -1 instead of being skipped, so later cells keep their
  // position.
  for (const auto& v : *snr) append_le(out.snr_blob, v.is_number() ? static_cast<float>(v.get<double>()) : -1.0f);
  return out;
}

utils::Result<std::string> zstd_compress(const std::string& raw, int level) {
  // ZSTD_compressBound() gives the worst-case size, so one call is enough; the string is cut to
  // the real length afterwards.
  std::string out(ZSTD_compressBound(raw.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), level);
  if (ZSTD_isError(n)) return std::unexpected(fmt("zstd compression failed: {}", ZSTD_getErrorName(n)));
  out.resize(n);
  return out;
}

}  // namespace palox::collector
