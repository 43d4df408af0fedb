/*
 * Finds an embedded file in the single slot its hash selects, with no probing on a miss.
 */
#include "config/embedded_assets.h"

namespace kelo::config {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
    if (slots.empty()) return nullptr;
    const EmbeddedAsset& slot = slots[asset_key_hash(key, seed) % slots.size()];
    // An empty key would otherwise match an unused slot.
    return !slot.key.empty() && slot.key == key ? &slot : nullptr;
}

}  // namespace kelo::config
