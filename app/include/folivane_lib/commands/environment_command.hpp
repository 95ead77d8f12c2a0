// get_environment: the application's version, the operating system and the
// processor architecture the program was built for.
#pragma once

#include "folivane_lib/commands/answer_records.hpp"
#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

// {"app_version": "1.1.2", "os": "Linux", "os_version": null, "arch": ...}
Environment environment();

void register_environment_command(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
