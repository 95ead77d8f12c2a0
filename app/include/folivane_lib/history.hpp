// The undo history of an open document: two stacks of labelled snapshots,
// an optional edit group that folds several edits into one step, and a
// budget of at most 50 steps and 768 MiB of snapshots.
//
// The history is generic over its snapshot type so that it can be tested
// with small stand-ins; documents use History<pdf_session::DocSnapshot>. It
// has no lock of its own: its owner (the open document) is only used under
// the document lock.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace folivane_lib::history {

inline constexpr std::size_t MAX_ENTRIES = 50;
inline constexpr std::uint64_t MAX_BYTES = 805'306'368;  // 768 MiB

// The undo state as the front end sees it, sent with "document-history".
struct HistoryState {
    bool can_undo = false;
    bool can_redo = false;
    std::optional<std::string> undo_label;
    std::optional<std::string> redo_label;
    bool modified = false;

    // {"canUndo":…,"canRedo":…,"undoLabel":…|null,"redoLabel":…|null,"modified":…}
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const HistoryState&, const HistoryState&) = default;
};

// An open edit group: its label and whether it has recorded its one step.
struct EditGroup {
    std::string label;
    bool recorded = false;
    friend bool operator==(const EditGroup&, const EditGroup&) = default;
};

template <class Snapshot>
struct Entry {
    Snapshot snapshot;
    std::string label;
    // Noted when the snapshot is taken and never recomputed.
    std::uint64_t bytes = 0;
};

template <class Snapshot>
class History {
public:
    using EntryType = Entry<Snapshot>;

    History() = default;
    History(std::size_t max_entries, std::uint64_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // Records the step of an edit. Inside an edit group that has already
    // recorded, the snapshot is dropped and nothing changes; the group's
    // first step takes the group's label. A new step empties the redo stack.
    void record(std::string label, Snapshot snapshot, std::uint64_t bytes) {
        if (group_) {
            if (group_->recorded) return;
            group_->recorded = true;
            label = group_->label;
        }
        redo_.clear();
        undo_.push_back(EntryType{std::move(snapshot), std::move(label), bytes});
        enforce_budget();
    }

    // Drops the oldest undo steps beyond the entry limit, then the oldest
    // undo steps and the redo steps farthest from the current state until the
    // byte costs fit. The newest undo step is never dropped here, nor the
    // last remaining entry of both stacks, so one oversized edit stays
    // undoable.
    void enforce_budget() {
        while (undo_.size() > max_entries_) undo_.pop_front();
        std::uint64_t sum = total_bytes();
        while (sum > max_bytes_ && undo_.size() >= 2) {
            sum -= undo_.front().bytes;
            undo_.pop_front();
        }
        while (sum > max_bytes_ && !redo_.empty() && undo_.size() + redo_.size() > 1) {
            sum -= redo_.front().bytes;
            redo_.pop_front();
        }
    }

    // Empties both stacks and closes any edit group.
    void clear() {
        undo_.clear();
        redo_.clear();
        group_.reset();
    }

    // Opens an edit group (replacing one that is open) with its flag clear.
    void begin_group(std::string label) { group_ = EditGroup{std::move(label), false}; }
    void end_group() { group_.reset(); }
    const std::optional<EditGroup>& group() const { return group_; }

    // The undo state; `modified` is the document's flag (false without one).
    HistoryState state(bool modified = false) const {
        HistoryState s;
        s.can_undo = !undo_.empty();
        s.can_redo = !redo_.empty();
        if (!undo_.empty()) s.undo_label = undo_.back().label;
        if (!redo_.empty()) s.redo_label = redo_.back().label;
        s.modified = modified;
        return s;
    }

    // One undo step. `restore` takes the entry's snapshot, puts it in place
    // and answers the state it replaced (or a failure text); that state goes
    // onto the redo stack with the same label and cost. Answers whether a
    // step was applied, or "Undo failed: {}" — the step is then lost.
    // Any open edit group is closed first, also when nothing is applied.
    template <class Restore>
    std::expected<bool, std::string> undo(Restore&& restore) {
        return step(undo_, redo_, std::forward<Restore>(restore), "Undo failed: {}", false);
    }
    // The mirror of undo; after the push the budget is enforced.
    template <class Restore>
    std::expected<bool, std::string> redo(Restore&& restore) {
        return step(redo_, undo_, std::forward<Restore>(restore), "Redo failed: {}", true);
    }

    // The snapshots the next undo and the next redo put in place; none when
    // that stack is empty.
    Snapshot* next_undo() { return undo_.empty() ? nullptr : &undo_.back().snapshot; }
    Snapshot* next_redo() { return redo_.empty() ? nullptr : &redo_.back().snapshot; }

    const std::deque<EntryType>& undo_entries() const { return undo_; }
    const std::deque<EntryType>& redo_entries() const { return redo_; }
    std::size_t max_entries() const { return max_entries_; }
    std::uint64_t max_bytes() const { return max_bytes_; }
    // Sum of the stored costs of both stacks.
    std::uint64_t total_bytes() const {
        std::uint64_t sum = 0;
        for (const auto& e : undo_) sum += e.bytes;
        for (const auto& e : redo_) sum += e.bytes;
        return sum;
    }

private:
    template <class Restore>
    std::expected<bool, std::string> step(std::deque<EntryType>& from, std::deque<EntryType>& to, Restore&& restore,
                                          fmt::format_string<std::string&> failure, bool enforce) {
        group_.reset();
        if (from.empty()) return false;
        EntryType entry = std::move(from.back());
        from.pop_back();
        std::expected<Snapshot, std::string> replaced = restore(std::move(entry.snapshot));
        if (!replaced) return std::unexpected(fmt::format(failure, replaced.error()));
        to.push_back(EntryType{std::move(*replaced), std::move(entry.label), entry.bytes});
        if (enforce) enforce_budget();
        return true;
    }

    std::deque<EntryType> undo_;
    std::deque<EntryType> redo_;
    std::optional<EditGroup> group_;
    std::size_t max_entries_ = MAX_ENTRIES;
    std::uint64_t max_bytes_ = MAX_BYTES;
};

// The state of an empty history, for when no document is open.
inline HistoryState empty_state() { return HistoryState{}; }

}  // namespace folivane_lib::history
