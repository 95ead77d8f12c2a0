#include "folivane_lib/commands/registry.hpp"

#include "folivane_lib/commands/environment_command.hpp"
#include "folivane_lib/commands/history_commands.hpp"

namespace folivane_lib::commands {

void register_all(Dispatcher& dispatcher) {
    register_history_commands(dispatcher);
    register_environment_command(dispatcher);
}

}  // namespace folivane_lib::commands
