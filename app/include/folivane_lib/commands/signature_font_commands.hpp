// "list_signature_fonts" and "get_signature_font_data": stateless commands
// that look up no application state.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

void register_signature_font_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
