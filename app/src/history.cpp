#include "folivane_lib/history.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::history {

nlohmann::ordered_json HistoryState::to_json() const {
    nlohmann::ordered_json j;
    j["canUndo"] = can_undo;
    j["canRedo"] = can_redo;
    j["undoLabel"] = undo_label ? nlohmann::ordered_json(*undo_label) : nlohmann::ordered_json(nullptr);
    j["redoLabel"] = redo_label ? nlohmann::ordered_json(*redo_label) : nlohmann::ordered_json(nullptr);
    j["modified"] = modified;
    return j;
}

}  // namespace folivane_lib::history
