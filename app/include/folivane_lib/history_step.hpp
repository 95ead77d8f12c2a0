// One undo or redo of the open document, as the undo and redo commands
// answer it.
#pragma once

#include <expected>
#include <string>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/history.hpp"
#include "folivane_lib/open_document.hpp"

namespace folivane_lib {

struct HistoryStepResult {
    bool applied = false;
    history::HistoryState history;
    pdf_session::DocumentInfo document;

    // {"applied":…,"history":{…},"document":{…}} (no "session_id").
    nlohmann::ordered_json to_json() const;
};

// Under the document lock: the document's undo (redo when `redo`), then its
// history state and information; after the lock is released the state is
// announced (also when no step was applied). A failed step answers its
// message and announces nothing.
std::expected<HistoryStepResult, std::string> history_step(AppState& state, bool redo);

}  // namespace folivane_lib
