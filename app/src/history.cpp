/*
 * Writes the undo and redo state as JSON in a fixed key order, passing both labels through
 * json_or_null so their keys are present either way.
 */
#include "folivane_lib/history.hpp"
#include "folivane_lib/records/json_or_null.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::history {

nlohmann::ordered_json HistoryState::to_json() const {
    nlohmann::ordered_json j;
    j["canUndo"] = can_undo;
    j["canRedo"] = can_redo;
    j["undoLabel"] = json_or_null(undo_label);
    j["redoLabel"] = json_or_null(redo_label);
    j["modified"] = modified;
    return j;
}

}  // namespace folivane_lib::history
