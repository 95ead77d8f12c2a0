// Every command handler the core has, bound in one place so the desktop
// program and folivane-tool offer the same set.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

// Binds every command whose body exists; the others stay unregistered and
// answer "Command {name} not found".
void register_all(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
