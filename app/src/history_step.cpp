/*
 * Runs one undo or redo on the open document and answers with the history and document state taken
 * right after the step. The history is announced only on success, and only once with_document_mut
 * has returned.
 */
#include "folivane_lib/history_step.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib {

nlohmann::ordered_json HistoryStepResult::to_json() const {
    nlohmann::ordered_json j;
    j["applied"] = applied;
    j["history"] = history.to_json();
    j["document"] = document.to_json();
    return j;
}

std::expected<HistoryStepResult, std::string> history_step(AppState& state, bool redo) {
    auto result = state.with_document_mut([redo](OpenDocument& doc) -> std::expected<HistoryStepResult, std::string> {
        auto stepped = redo ? doc.redo() : doc.undo();
        if (!stepped) return std::unexpected(std::move(stepped.error()));
        return HistoryStepResult{*stepped, doc.history_state(), doc.document_info()};
    });
    if (result) state.announce_history(result->history);
    return result;
}

}  // namespace folivane_lib
