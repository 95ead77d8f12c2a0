// get_environment: the application's version, the operating system and the
// processor architecture the program was built for. list_registered_commands:
// the names of the table that have a handler, in table order, so the front end
// shows every other entry as not available.
#pragma once

#include <string_view>
#include <vector>

#include "folivane_lib/commands/answer_records.hpp"
#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

// {"app_version": "1.1.2", "os": "Linux", "os_version": null, "arch": ...}
Environment environment();

// The table's names bound to a handler, in table order.
std::vector<std::string_view> registered_commands(const Dispatcher& dispatcher);

void register_environment_command(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
