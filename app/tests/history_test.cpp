#include "folivane_lib/history.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "folivane_lib/doc_snapshot.hpp"

namespace history_test {

namespace {

using folivane_lib::history::History;
using folivane_lib::history::HistoryState;

constexpr std::uint64_t MiB = 1024 * 1024;

// A stand-in for the open document with the revision rules of the real one:
// every edit takes a fresh revision from a counter that only grows, saving
// notes the saved revision, and restoring recomputes the modified flag.
struct FakeSnapshot {
    std::uint64_t revision = 0;
    std::string content;
};

struct FakeDocument {
    std::string content = "v0";
    std::uint64_t revision = 0;
    std::uint64_t counter = 0;
    std::optional<std::uint64_t> saved_revision = 0;
    bool modified = false;
    bool break_restore = false;
    History<FakeSnapshot> history;

    void edit(const std::string& label, std::string next, std::uint64_t cost = 10) {
        FakeSnapshot before{revision, content};
        content = std::move(next);
        revision = ++counter;
        modified = true;
        history.record(label, std::move(before), cost);
    }
    void save() {
        saved_revision = revision;
        modified = false;
    }
    std::expected<FakeSnapshot, std::string> restore(FakeSnapshot&& s) {
        if (break_restore) return std::unexpected(std::string("Failed to re-parse after mutation: broken"));
        FakeSnapshot current{revision, content};
        revision = s.revision;
        content = std::move(s.content);
        modified = !saved_revision || *saved_revision != revision;
        return current;
    }
    std::expected<bool, std::string> undo() {
        return history.undo([this](FakeSnapshot&& s) { return restore(std::move(s)); });
    }
    std::expected<bool, std::string> redo() {
        return history.redo([this](FakeSnapshot&& s) { return restore(std::move(s)); });
    }
    HistoryState state() const { return history.state(modified); }
};

std::vector<std::string> labels(const auto& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
}

TEST(History, KeepsTheFiftyNewestSteps) {
    History<int> h;
    for (int i = 0; i < 51; ++i) h.record("edit-" + std::to_string(i), i, 1);
    ASSERT_EQ(h.undo_entries().size(), 50u);
    EXPECT_EQ(h.undo_entries().front().label, "edit-1");
    EXPECT_EQ(h.undo_entries().back().label, "edit-50");
    EXPECT_EQ(h.max_entries(), 50u);
    EXPECT_EQ(h.max_bytes(), 805'306'368u);
}

TEST(History, ByteBudgetDropsOldestStepsButNeverTheNewest) {
    History<int> h;
    h.record("a", 1, 300 * MiB);
    h.record("b", 2, 300 * MiB);
    EXPECT_EQ(labels(h.undo_entries()), (std::vector<std::string>{"a", "b"}));
    h.record("c", 3, 300 * MiB);  // 900 MiB > 768 MiB: the oldest goes
    EXPECT_EQ(labels(h.undo_entries()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(h.total_bytes(), 600 * MiB);

    // One step that alone is over the budget is still recorded; everything
    // older goes first.
    h.record("huge", 4, 800 * MiB);
    EXPECT_EQ(labels(h.undo_entries()), (std::vector<std::string>{"huge"}));
    EXPECT_TRUE(h.redo_entries().empty());

    // Exactly at the budget is within it.
    History<int> exact;
    exact.record("x", 1, 512 * MiB);
    exact.record("y", 2, 256 * MiB);
    EXPECT_EQ(exact.undo_entries().size(), 2u);
}

TEST(History, MovedEntriesKeepLabelAndCost) {
    History<int> h;
    h.record("a", 1, 10);
    h.record("b", 2, 20);
    auto keep = [](int&& s) -> std::expected<int, std::string> { return s + 100; };
    ASSERT_TRUE(h.undo(keep).value());
    ASSERT_TRUE(h.undo(keep).value());
    EXPECT_EQ(labels(h.redo_entries()), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(h.redo_entries().front().bytes, 20u);
    EXPECT_EQ(h.state().redo_label, "a");
    ASSERT_TRUE(h.redo(keep).value());
    ASSERT_TRUE(h.redo(keep).value());
    EXPECT_EQ(labels(h.undo_entries()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(h.undo_entries().back().bytes, 20u);
    EXPECT_EQ(h.undo_entries().back().snapshot, 202);  // the replaced state went back and forth
}

TEST(History, NewEditAfterUndoEmptiesRedo) {
    FakeDocument doc;
    doc.edit("one", "v1");
    doc.edit("two", "v2");
    doc.edit("three", "v3");
    ASSERT_TRUE(doc.undo().value());
    ASSERT_TRUE(doc.undo().value());
    EXPECT_TRUE(doc.state().can_redo);
    doc.edit("four", "v4");
    EXPECT_FALSE(doc.state().can_redo);
    EXPECT_EQ(doc.state().redo_label, std::nullopt);
    EXPECT_EQ(doc.state().undo_label, "four");
}

TEST(History, EditGroupMakesOneStep) {
    FakeDocument doc;
    doc.history.begin_group("draw-ink");
    doc.edit("add-ink-annotation", "stroke1");
    doc.edit("add-ink-annotation", "stroke2");
    doc.edit("add-ink-annotation", "stroke3");
    doc.history.end_group();
    ASSERT_EQ(doc.history.undo_entries().size(), 1u);
    EXPECT_EQ(doc.state().undo_label, "draw-ink");
    ASSERT_TRUE(doc.undo().value());
    EXPECT_EQ(doc.content, "v0");  // all three strokes gone
    EXPECT_EQ(doc.revision, 0u);
}

TEST(History, EditInsideRecordedGroupLeavesRedoAlone) {
    History<int> h;
    h.record("a", 1, 1);
    h.begin_group("typing");
    h.record("edit-text", 2, 1);
    ASSERT_EQ(h.undo_entries().size(), 2u);
    // Put something on the redo stack by hand through the public path:
    // undo closes the group, so reopen one that has recorded already.
    auto keep = [](int&& s) -> std::expected<int, std::string> { return s; };
    ASSERT_TRUE(h.undo(keep).value());
    EXPECT_FALSE(h.group().has_value());
    h.begin_group("typing");
    h.record("edit-text", 3, 1);  // the group's first step empties redo
    EXPECT_TRUE(h.redo_entries().empty());
    ASSERT_TRUE(h.group()->recorded);
    h.record("edit-text", 4, 1);  // dropped: the group has its step
    EXPECT_EQ(h.undo_entries().size(), 2u);
    EXPECT_EQ(h.undo_entries().back().snapshot, 3);

    // A second begin starts a new group with a clear flag.
    h.begin_group("other");
    EXPECT_FALSE(h.group()->recorded);
    h.record("x", 5, 1);
    EXPECT_EQ(h.undo_entries().back().label, "other");
}

TEST(History, UndoAndRedoRestoreRevisionAndModifiedFlag) {
    // Open, edit, undo: back to revision 0 and not modified.
    FakeDocument doc;
    doc.edit("rotate-pages", "v1");
    EXPECT_EQ(doc.revision, 1u);
    EXPECT_TRUE(doc.modified);
    ASSERT_TRUE(doc.undo().value());
    EXPECT_EQ(doc.revision, 0u);
    EXPECT_EQ(doc.state(), (HistoryState{false, true, std::nullopt, "rotate-pages", false}));

    // Redo returns to the same revision and flag as before the undo.
    ASSERT_TRUE(doc.redo().value());
    EXPECT_EQ(doc.revision, 1u);
    EXPECT_EQ(doc.state(), (HistoryState{true, false, "rotate-pages", std::nullopt, true}));

    // Edit, save, undo: the state before the save differs from the saved
    // one, so the document is modified again; redo reaches the saved state.
    FakeDocument saved;
    saved.edit("edit-text", "v1");
    saved.save();
    EXPECT_FALSE(saved.modified);
    ASSERT_TRUE(saved.undo().value());
    EXPECT_TRUE(saved.modified);
    ASSERT_TRUE(saved.redo().value());
    EXPECT_FALSE(saved.modified);
    EXPECT_EQ(saved.revision, 1u);

    // A new edit after an undo gets a revision no snapshot carries.
    ASSERT_TRUE(saved.undo().value());
    saved.edit("add-attachment", "v2");
    EXPECT_EQ(saved.revision, 2u);
    EXPECT_TRUE(saved.modified);
}

TEST(History, UndoWithNothingToUndoStillClosesTheGroup) {
    FakeDocument doc;
    doc.history.begin_group("draw-ink");
    auto applied = doc.undo();
    ASSERT_TRUE(applied.has_value());
    EXPECT_FALSE(*applied);
    EXPECT_FALSE(doc.history.group().has_value());
    EXPECT_EQ(doc.state(), HistoryState{});
    EXPECT_EQ(doc.redo().value(), false);
}

TEST(History, FailedRestoreLosesTheStep) {
    FakeDocument doc;
    doc.edit("one", "v1");
    doc.edit("two", "v2");
    doc.break_restore = true;
    auto undone = doc.undo();
    ASSERT_FALSE(undone.has_value());
    EXPECT_EQ(undone.error(), "Undo failed: Failed to re-parse after mutation: broken");
    EXPECT_EQ(labels(doc.history.undo_entries()), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(doc.history.redo_entries().empty());
    EXPECT_EQ(doc.content, "v2");

    doc.break_restore = false;
    ASSERT_TRUE(doc.undo().value());
    doc.break_restore = true;
    auto redone = doc.redo();
    ASSERT_FALSE(redone.has_value());
    EXPECT_EQ(redone.error(), "Redo failed: Failed to re-parse after mutation: broken");
    EXPECT_FALSE(doc.state().can_undo);
    EXPECT_FALSE(doc.state().can_redo);
}

TEST(History, ClearEmptiesEverything) {
    History<int> h;
    h.record("a", 1, 1);
    h.record("b", 2, 1);
    (void)h.undo([](int&& s) -> std::expected<int, std::string> { return s; });
    h.begin_group("g");
    h.clear();
    EXPECT_EQ(h.state(true), (HistoryState{false, false, std::nullopt, std::nullopt, true}));
    EXPECT_FALSE(h.group().has_value());
    EXPECT_EQ(h.total_bytes(), 0u);
}

TEST(History, StateJsonKeysAndOrder) {
    HistoryState s{true, false, "rotate-pages", std::nullopt, true};
    EXPECT_EQ(s.to_json().dump(),
              R"({"canUndo":true,"canRedo":false,"undoLabel":"rotate-pages","redoLabel":null,"modified":true})");
    EXPECT_EQ(folivane_lib::history::empty_state().to_json().dump(),
              R"({"canUndo":false,"canRedo":false,"undoLabel":null,"redoLabel":null,"modified":false})");
}

TEST(History, HoldsDocumentSnapshots) {
    // The document's own history type: snapshots are whole, independent
    // copies of the writable model.
    History<folivane_lib::pdf_session::DocSnapshot> h;
    folivane_lib::pdf_session::DocSnapshot snap;
    snap.revision = 7;
    snap.base_bytes = std::vector<std::uint8_t>{1, 2, 3};
    h.record("edit-text", std::move(snap), 3);
    auto restored = h.undo([](folivane_lib::pdf_session::DocSnapshot&& s)
                               -> std::expected<folivane_lib::pdf_session::DocSnapshot, std::string> {
        EXPECT_EQ(s.revision, 7u);
        folivane_lib::pdf_session::DocSnapshot replaced;
        replaced.revision = 8;
        return replaced;
    });
    ASSERT_TRUE(restored.value());
    EXPECT_EQ(h.redo_entries().back().snapshot.revision, 8u);
}

}  // namespace

}  // namespace history_test
