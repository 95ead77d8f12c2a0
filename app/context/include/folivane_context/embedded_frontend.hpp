// The front end built into this program: defined by the code that
// tools/embed-assets generates from the front end's build output (target
// folivane::frontend_assets).
#pragma once

#include "folivane_context/assets.hpp"

#include <span>
#include <string_view>

namespace folivane_context {

// Sorted by key for exact lookup.
std::span<const EmbeddedAsset> frontend_asset_table();

// "idx<entry page size>|<style sheet key>:<size>|<main bundle key>:<size>",
// computed from the files actually embedded; written into the first log line.
std::string_view frontend_fingerprint();

}  // namespace folivane_context
