// The application's state for the whole run: the active document, the path
// of its file, the parked documents of the other tabs and the read-aloud
// child, each under its own poisonable lock, plus the application handle
// that announcements go through.
//
// Lock order: current path, then session book, then document; released in
// reverse. The read-aloud slot is always taken alone. "document-history" is
// announced only after the document lock is released.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "folivane_lib/app_handle.hpp"
#include "folivane_lib/history.hpp"
#include "folivane_lib/open_document.hpp"
#include "folivane_lib/poisonable_mutex.hpp"
#include "folivane_lib/sessions.hpp"

namespace folivane_lib {

namespace read_aloud {
// The speech child process; defined with the read-aloud service.
class SpeechChild;
}  // namespace read_aloud

namespace structured_export {
// The tables of the last count; defined with the structured exports.
struct TableCache;
}  // namespace structured_export

using pdf_session::OpenDocument;

inline constexpr std::string_view NO_DOCUMENT_TEXT = "No PDF file open";

// The bookkeeping of one undoable edit around its operation, under the
// document lock: the snapshot taken before (unless the open edit group has
// already recorded its step) and what `finish` does with it.
// How an edit's undo step learns the state before: a copy of the whole
// model taken ahead, or a journal of the objects the edit reaches for
// writing (for an edit of a few objects of what may be a large document).
enum class EditRecord { Copy, Journal };

class EditStep {
public:
    explicit EditStep(OpenDocument& doc, EditRecord record = EditRecord::Copy);
    // Records the step when the revision moved (whether or not the operation
    // succeeded). A failure that left the revision unchanged puts the
    // snapshot's writable model back, so a half-applied change can never be
    // saved unseen; inside a group that already recorded (no snapshot), the
    // document is marked modified instead.
    void finish(std::string_view label, bool succeeded);
    // The state before the edit as the undo step will hold it (none inside
    // a group that already recorded): an edit that needs a copy of that
    // state to put back on a refusal reads this one instead of making its own.
    // A journaled step's snapshot holds its objects only once
    // keep_changes_only has closed the journal.
    const pdf_session::DocSnapshot* snapshot() const { return snapshot_ ? &*snapshot_ : nullptr; }
    // Keeps of the state before only what the edit changed: for an edit that
    // changes a few objects of a large document, the undo step then costs
    // those objects instead of a copy of the document, and is charged to the
    // history's budget at that size. Called once the edit has succeeded.
    void keep_changes_only();

private:
    OpenDocument& doc_;
    std::optional<pdf_session::DocSnapshot> snapshot_;
    bool journal_open_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t cost_ = 0;
};

// What an edit answers: it takes the document, or the document and its step.
template <class F, bool = std::is_invocable_v<F, OpenDocument&, EditStep&>>
struct EditResult {
    using type = std::invoke_result_t<F, OpenDocument&>;
};
template <class F>
struct EditResult<F, true> {
    using type = std::invoke_result_t<F, OpenDocument&, EditStep&>;
};

class AppState {
public:
    using DocSlot = std::optional<OpenDocument>;
    using PathSlot = std::optional<std::string>;
    using Book = sessions::SessionBook<OpenDocument>;

    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The slots, for the operations below and the tab commands.
    PoisonableMutex<PathSlot> current_path;
    PoisonableMutex<Book> sessions;
    PoisonableMutex<DocSlot> document;
    PoisonableMutex<std::shared_ptr<read_aloud::SpeechChild>> read_aloud;
    // Created empty with the state; a body takes a copy of the handle so its
    // blocking work never reaches into AppState.
    const std::shared_ptr<structured_export::TableCache> table_cache;

    // Stored once by the host's set-up; later calls are ignored. Until then
    // announcements are silent.
    void set_app_handle(std::shared_ptr<AppHandle> handle);

    // Once the commands rest: every open document, parked or active, keeps
    // only the span answers of the last pages asked for.
    void shrink_resting_caches();
    std::shared_ptr<AppHandle> app_handle() const;

    // Runs a read-only operation on the open document. The operation answers
    // std::expected<T, std::string>; so does this, or one of the refusals.
    template <class F>
    auto with_document(F&& op) -> std::invoke_result_t<F, const OpenDocument&> {
        auto guard = document.lock();
        if (!guard) return std::unexpected(std::string(POISONED_LOCK_TEXT));
        DocSlot& slot = **guard;
        if (!slot) return std::unexpected(std::string(NO_DOCUMENT_TEXT));
        return std::forward<F>(op)(static_cast<const OpenDocument&>(*slot));
    }

    // With write access; no undo step, no announcement.
    template <class F>
    auto with_document_mut(F&& op) -> std::invoke_result_t<F, OpenDocument&> {
        auto guard = document.lock();
        if (!guard) return std::unexpected(std::string(POISONED_LOCK_TEXT));
        DocSlot& slot = **guard;
        if (!slot) return std::unexpected(std::string(NO_DOCUMENT_TEXT));
        return std::forward<F>(op)(*slot);
    }

    // Runs a read-only operation on the document the front end named by its
    // session id, whether its tab is the active one or parked: a page read a
    // tab sent before another tab became active is still answered for its own
    // document, never for the one now active. An id no open document has is
    // refused with the session-gone text; with no id, the active document.
    template <class F>
    auto with_session_document(std::optional<sessions::SessionId> id, F&& op)
        -> std::invoke_result_t<F, const OpenDocument&> {
        return with_session_document_mut(
            id, [&](OpenDocument& doc) { return std::forward<F>(op)(static_cast<const OpenDocument&>(doc)); });
    }

    // The same with write access, for the caches a read fills; no undo step.
    template <class F>
    auto with_session_document_mut(std::optional<sessions::SessionId> id, F&& op)
        -> std::invoke_result_t<F, OpenDocument&> {
        if (!id) return with_document_mut(std::forward<F>(op));
        // Book before document, as every holder of both takes them.
        auto book = sessions.lock();
        if (!book) return std::unexpected(std::string(POISONED_LOCK_TEXT));
        auto guard = document.lock();
        if (!guard) return std::unexpected(std::string(POISONED_LOCK_TEXT));
        OpenDocument* doc = (**book).document_of(**guard, *id);
        if (!doc) return std::unexpected(sessions::session_gone_text(*id));
        return std::forward<F>(op)(*doc);
    }

    // An undoable edit under the label: snapshot, operation, undo step when
    // the revision moved, then (lock released) "document-history" on every
    // path that reached the operation.
    template <class F>
    auto with_document_edit(std::string_view label, F&& op, EditRecord record = EditRecord::Copy) ->
        typename EditResult<F>::type {
        using R = typename EditResult<F>::type;
        std::optional<history::HistoryState> state;
        R result = [&]() -> R {
            auto guard = document.lock();
            if (!guard) return std::unexpected(std::string(POISONED_LOCK_TEXT));
            DocSlot& slot = **guard;
            if (!slot) return std::unexpected(std::string(NO_DOCUMENT_TEXT));
            OpenDocument& doc = *slot;
            EditStep step(doc, record);
            R r = [&]() -> R {
                if constexpr (std::is_invocable_v<F, OpenDocument&, EditStep&>) {
                    return std::forward<F>(op)(doc, step);
                } else {
                    return std::forward<F>(op)(doc);
                }
            }();
            step.finish(label, r.has_value());
            state = doc.history_state();
            return r;
        }();
        if (state) announce_history(*state);
        return result;
    }

    // Runs the operation with the book, the document slot and the path slot
    // (locks taken current path, book, document). Answers its result, or the
    // poisoned-lock text without running it.
    template <class F>
    auto with_sessions(F&& op) -> std::expected<std::invoke_result_t<F, Book&, DocSlot&, PathSlot&>, std::string> {
        auto path = current_path.lock();
        if (!path) return std::unexpected(std::string(POISONED_LOCK_TEXT));
        auto book = sessions.lock();
        if (!book) return std::unexpected(std::string(POISONED_LOCK_TEXT));
        auto doc = document.lock();
        if (!doc) return std::unexpected(std::string(POISONED_LOCK_TEXT));
        using R = std::invoke_result_t<F, Book&, DocSlot&, PathSlot&>;
        if constexpr (std::is_void_v<R>) {
            std::forward<F>(op)(**book, **doc, **path);
            return {};
        } else {
            return std::forward<F>(op)(**book, **doc, **path);
        }
    }

    // A shared handle on the engine view of the open document, or of the
    // named session's (see with_session_document), to render with outside
    // the lock.
    std::expected<pdf_session::SharedEngine, std::string> render_snapshot(
        std::optional<sessions::SessionId> id = std::nullopt);

    void announce_history(const history::HistoryState& state);
    void announce_current_history();
    std::optional<sessions::SessionId> active_session_id();

private:
    mutable std::mutex handle_mutex_;
    std::shared_ptr<AppHandle> handle_;
};

// The current path (possibly none), or the poisoned-lock text.
std::expected<std::optional<std::string>, std::string> current_path_for_policy(AppState& state);

// Whether `output` names the open document's own file. A copy written there
// would replace, unseen, the file the open document was read from and is
// saved over: the next save would silently undo the copy. False without a
// current path; the poisoned-lock text when the path slot is poisoned.
std::expected<bool, std::string> is_open_document_file(AppState& state, std::string_view output);

}  // namespace folivane_lib
