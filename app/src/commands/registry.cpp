#include "folivane_lib/commands/registry.hpp"

#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/environment_command.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"

namespace folivane_lib::commands {

void register_all(Dispatcher& dispatcher) {
    register_history_commands(dispatcher);
    register_environment_command(dispatcher);
    register_document_commands(dispatcher);
    register_session_commands(dispatcher);
}

}  // namespace folivane_lib::commands
