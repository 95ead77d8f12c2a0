// Saving, the recovery commands and the small session commands (heartbeat,
// hibernating a parked tab, document information, unsaved state, current
// path). The recovery commands take the managed RecoveryState when one is
// registered; without it the recovery folder counts as unavailable.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

void register_save_commands(Dispatcher& dispatcher);
void register_recovery_commands(Dispatcher& dispatcher);
void register_session_info_commands(Dispatcher& dispatcher);

// All of the above.
void register_session_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
