#pragma once
// The dish's obstruction map as the collector stores it: the SNR grid as little-endian
// 32-bit floats, compressed into one zstd frame.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "utils/result.h"

namespace palox::collector {

struct ObstructionMap {
  std::string snr_blob;  // 4 bytes per element, uncompressed
  std::int32_t num_rows = 0, num_cols = 0;
  std::optional<double> min_elevation_deg, max_theta_deg;
};

// The map of a `dish_get_obstruction_map` answer, or the text the snapshot is skipped with.
utils::Result<ObstructionMap> read_obstruction_map(const nlohmann::json& document);

// One zstd frame at the given level, or "zstd compression failed: …".
utils::Result<std::string> zstd_compress(const std::string& raw, int level = 3);

}  // namespace palox::collector
