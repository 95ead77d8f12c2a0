// The attachment dialogs: save one embedded file to a file the user picks,
// and embed a file the user picks.
#pragma once

#include <cstdint>

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::bodies {

// The largest file embedded from disk: the writable model's stream limit,
// checked before the file is read.
inline constexpr std::uint64_t MAX_ATTACHMENT_READ_BYTES = 268'435'456;

void save_attachment_dialog(commands::Call& call);
void add_attachment_dialog(commands::Call& call);

void register_attachment_bodies(commands::Dispatcher& dispatcher);

}  // namespace folivane_lib::bodies
