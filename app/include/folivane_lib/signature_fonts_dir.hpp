// The folder of the signature fonts shipped in the resources: set once at
// start-up, read by the signature-font commands.
#pragma once

#include <filesystem>
#include <optional>

namespace folivane_lib::signature_fonts {

// Only the first call sets the folder; later calls answer false and change
// nothing.
bool set_resource_dir(std::filesystem::path dir);
// The folder set at start-up, none before.
std::optional<std::filesystem::path> resource_dir();

}  // namespace folivane_lib::signature_fonts
