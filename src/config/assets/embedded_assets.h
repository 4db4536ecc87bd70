#pragma once
// The asset table generated from the front end's build folder when the program is built.
#include "config/asset_table.h"

namespace palox::assets {
config::AssetTable embedded_asset_table();
}  // namespace palox::assets
