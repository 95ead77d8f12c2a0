#include "folivane_lib/commands/registry.hpp"

#include "folivane_lib/bodies/attachment_bodies.hpp"
#include "folivane_lib/bodies/dialog_bodies.hpp"
#include "folivane_lib/bodies/form_script_bodies.hpp"
#include "folivane_lib/bodies/print_bodies.hpp"
#include "folivane_lib/commands/history_commands.hpp"

namespace folivane_lib::commands {

void register_all(Dispatcher& dispatcher) {
    register_history_commands(dispatcher);
    bodies::register_dialog_bodies(dispatcher);
    bodies::register_print_bodies(dispatcher);
    bodies::register_form_script_bodies(dispatcher);
    bodies::register_attachment_bodies(dispatcher);
}

}  // namespace folivane_lib::commands
