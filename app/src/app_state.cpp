/*
 * Records document edits as undo steps and gives locked access to the state the application
 * shares. An EditStep takes a snapshot before the edit, may shrink it to the changes afterwards,
 * and finish then hands it to the history, puts it back or drops it. The AppState methods take a
 * lock for each shared part they read and treat a lock that cannot be had as an error or as
 * nothing to do.
 */
#include "folivane_lib/app_state.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/structured_export.hpp"
#include "pdf_manip/output_file.hpp"

namespace folivane_lib {

// Cost and revision are read before the edit runs, since finish compares this revision with the
// later one to see whether anything changed.
EditStep::EditStep(OpenDocument& doc, EditRecord record) : doc_(doc) {
    const auto& group = doc.history().group();
    // The group's first step already holds the state to return to, so snapshot_ stays empty, which
    // the other methods read as nothing to record.
    if (group && group->recorded) return;
    cost_ = doc.snapshot_cost();
    revision_ = doc.revision();
    if (record == EditRecord::Journal) {
        snapshot_.emplace(doc.begin_journaled_snapshot());
        journal_open_ = true;
    } else {
        snapshot_.emplace(doc.capture_snapshot());
    }
}

// Swaps the full snapshot for one holding only what changed, so it belongs after the edit.
// Clearing journal_open_ keeps finish from closing the journal a second time, and the cost is
// recomputed because the snapshot is now smaller than the one first priced.
void EditStep::keep_changes_only() {
    if (!snapshot_) return;
    if (journal_open_) {
        snapshot_ = doc_.journaled_snapshot(std::move(*snapshot_));
        journal_open_ = false;
    } else {
        snapshot_ = doc_.sparse_snapshot(std::move(*snapshot_));
    }
    cost_ = pdf_session::OpenDocument::sparse_cost(*snapshot_);
}

void EditStep::finish(std::string_view label, bool succeeded) {
    // The journal closes on every path: a refusal puts back what it holds.
    if (journal_open_) keep_changes_only();
    if (!snapshot_) {
        // Inside a group that already holds its step: nothing to record. A
        // failure may have left a change in the model that no revision
        // counts; the flag makes sure it is not taken for the saved state.
        if (!succeeded) doc_.mark_modified();
        return;
    }
    // The revision decides before the success flag: an edit that moved it from 7 to 8 and then
    // failed is still recorded, so it can be undone. A failure with the revision still at 7
    // restores the model, and a success that changed nothing leaves no step.
    if (doc_.revision() != revision_) {
        doc_.history().record(std::string(label), std::move(*snapshot_), cost_);
    } else if (!succeeded) {
        doc_.put_back_model(std::move(*snapshot_));
    }
    snapshot_.reset();
}

AppState::AppState() : table_cache(std::make_shared<structured_export::TableCache>()) {}
AppState::~AppState() = default;

// Takes the sessions lock before the document lock and holds both, so no document moves between
// the active slot and the parked list during the pass.
void AppState::shrink_resting_caches() {
    auto book = sessions.lock();
    if (!book) return;
    auto guard = document.lock();
    if (!guard) return;
    if (DocSlot& slot = **guard; slot) slot->span_cache().keep_recent(pdf_session::SpanCache::RESTING_BUDGET);
    for (auto& parked : (**book).parked_mut())
        parked.document.span_cache().keep_recent(pdf_session::SpanCache::RESTING_BUDGET);
}

void AppState::set_app_handle(std::shared_ptr<AppHandle> handle) {
    std::lock_guard lock(handle_mutex_);
    // The first handle stays; later calls change nothing.
    if (!handle_) handle_ = std::move(handle);
}

std::shared_ptr<AppHandle> AppState::app_handle() const {
    std::lock_guard lock(handle_mutex_);
    return handle_;
}

std::expected<pdf_session::SharedEngine, std::string> AppState::render_snapshot(std::optional<sessions::SessionId> id) {
    return with_session_document(id,
                                 [](const OpenDocument& doc) -> std::expected<pdf_session::SharedEngine, std::string> {
                                     return doc.render_doc();
                                 });
}

void AppState::announce_history(const history::HistoryState& state) {
    std::shared_ptr<AppHandle> handle = app_handle();
    if (!handle) return;
    auto sent = handle->emit("document-history", state.to_json().dump());
    if (!sent) applog(fmt::format("history: could not announce the undo state: {}", sent.error()));
}

void AppState::announce_current_history() {
    history::HistoryState state;
    {
        // The inner scope releases the document lock before the event is sent, so a listener that
        // needs the document is not blocked by this call.
        auto guard = document.lock();
        if (!guard) {
            applog(fmt::format("history: document lock poisoned: {}", POISONED_LOCK_TEXT));
            return;
        }
        const AppState::DocSlot& slot = **guard;
        state = slot ? slot->history_state() : history::empty_state();
    }
    announce_history(state);
}

std::optional<sessions::SessionId> AppState::active_session_id() {
    auto guard = sessions.lock();
    if (!guard) return std::nullopt;
    return (**guard).active_id();
}

// Two layers of absence: an error means the lock failed, while an empty optional means no path is
// set.
std::expected<std::optional<std::string>, std::string> current_path_for_policy(AppState& state) {
    auto guard = state.current_path.lock();
    if (!guard) return std::unexpected(std::string(POISONED_LOCK_TEXT));
    return **guard;
}

std::expected<bool, std::string> is_open_document_file(AppState& state, std::string_view output) {
    auto current = current_path_for_policy(state);
    if (!current) return std::unexpected(std::move(current.error()));
    // Without a current path the answer is false and no files are compared.
    return *current &&
           pdf_manip::output_file::same_file(std::filesystem::path(output), std::filesystem::path(**current));
}

namespace sessions {
std::string session_gone_text(SessionId id) {
    return fmt::format("session-gone: no open document with session id {}", id);
}
}  // namespace sessions

}  // namespace folivane_lib
