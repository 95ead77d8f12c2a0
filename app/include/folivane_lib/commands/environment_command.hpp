// get_environment: the application's version, the operating system and the
// processor architecture the program was built for. list_registered_commands:
// the names of the table that have a handler, in table order, so the front end
// shows every other entry as not available. read_open_source_notices: the
// text of legal/THIRD_PARTY.md (or its fallback) among the resources, which
// Help → Open Source Notices shows in the application's window.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/records/answer_records.hpp"

namespace folivane_lib::commands {

// {"app_version": "1.1.2", "os": "Linux", "os_version": null, "arch": ...}
Environment environment();

// The table's names bound to a handler, in table order.
std::vector<std::string_view> registered_commands(const Dispatcher& dispatcher);

// Whether the command shows a file dialog (it takes the dialogs): left out of
// the list on a host without file dialogs, as print_document is without a
// print panel.
bool shows_file_dialog(std::string_view name);

// The notices file's text among `resources`; refused when neither file is there.
std::expected<std::string, std::string> open_source_notices(const std::filesystem::path& resources);

void register_environment_command(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
