// The native capability commands: ocr_component_status and
// get_native_capabilities.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/records/answer_records.hpp"

namespace folivane_lib::commands {

// The capability list of this platform, with the OCR entry from `ocr_installed`.
NativeCapabilities native_capabilities(bool ocr_installed);

// Registers both commands; they take only the application handle.
void register_ocr_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
