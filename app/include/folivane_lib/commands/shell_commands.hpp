// The commands through which the front end takes part in the close protocol
// and the file hand-over ("take_pending_opens", "set_unsaved_changes",
// "acknowledge_close_request", "confirm_close"), and the tab, recent-file
// and new-file commands ("remember_file_access", "prepare_recent_open",
// "activate_session", "close_session", "merge_pdfs",
// "extract_pages_to_file").
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

void register_close_commands(Dispatcher& dispatcher);
void register_tab_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
