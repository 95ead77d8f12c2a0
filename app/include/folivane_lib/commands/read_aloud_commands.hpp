// The read-aloud commands: "native_tts_speak", "native_tts_pause",
// "native_tts_resume" and "native_tts_stop", over the read-aloud slot of
// the application state.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

void register_read_aloud_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
