// The commands of the undo history: undo_document, redo_document,
// get_document_history, begin_edit_group, end_edit_group and set_metadata.
#pragma once

#include "folivane_lib/commands/dispatcher.hpp"

namespace folivane_lib::commands {

// Registers the six commands; they take the managed AppState.
void register_history_commands(Dispatcher& dispatcher);

}  // namespace folivane_lib::commands
