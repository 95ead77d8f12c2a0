// The edit path and the history commands end to end through the dispatcher,
// on the sample file and a generated multi-page file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "folivane_lib/history_step.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace command_history_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;

// Found through the source folder set at build time, so the working directory of the test run does
// not matter.
odt::Bytes sample_pdf() {
    return odt::read_file(std::filesystem::path(FOLIVANE_SOURCE_DIR) / "tests/fixtures/sample.pdf");
}
odt::Bytes pages_pdf(std::size_t n) { return odt::to_bytes(folivane_test::simple_document(n)); }

// Builds the expected text for byte-by-byte comparison, so the keys must be added in the order the
// commands write them; ordered_json keeps that order. An empty label stands for null.
std::string history_json(bool can_undo, bool can_redo, std::string_view undo, std::string_view redo, bool modified) {
    nlohmann::ordered_json j;
    j["canUndo"] = can_undo;
    j["canRedo"] = can_redo;
    j["undoLabel"] = undo.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(undo);
    j["redoLabel"] = redo.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(redo);
    j["modified"] = modified;
    return j.dump();
}

// Needs an open document and a healthy lock, since the outer result is dereferenced unchecked. An
// empty optional therefore means that the document has no title, not that the read failed.
std::optional<std::string> title_of(Harness& h) {
    return *h.state->with_document([](const OpenDocument& d) -> std::expected<std::optional<std::string>, std::string> {
        return d.document_info().title;
    });
}

// Parameter 0 runs the test on the sample file and 1 on a generated file of five pages. The
// original bytes are kept so that a test can open an untouched copy for comparison.
class HistoryCommands : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        original_ = GetParam() == 0 ? sample_pdf() : pages_pdf(5);
        h_.open(odt::open_ok(original_));
    }
    odt::Bytes original_;
    Harness h_;
};

TEST_P(HistoryCommands, SetMetadataThenUndoAndRedoAnswerTheExactSteps) {
    // Taken from a second, separately opened copy, so the expected text cannot be influenced by
    // the edit under test.
    const std::string before_doc = odt::open_ok(original_).document_info().to_json().dump();
    EXPECT_EQ(h_.call("set_metadata", R"({"title":"Ünïcode","author":null})"), "ok:null");
    // take() empties the recorder, so each size check below covers just the command before it: one
    // event for the edit, one for the undo and one for the redo.
    auto events = h_.handle->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "document-history");
    EXPECT_EQ(events[0].second, history_json(true, false, "edit-properties", "", true));
    EXPECT_EQ(title_of(h_), "Ünïcode");

    // Read before the undo, while the edit is in effect; the redo has to answer exactly this text
    // again.
    const std::string after_doc =
        h_.state
            ->with_document([](const OpenDocument& d) -> std::expected<std::string, std::string> {
                return d.document_info().to_json().dump();
            })
            .value();

    // Undoing the only edit returns to the state as opened, so modified is false again although a
    // redo step is waiting.
    EXPECT_EQ(h_.call("undo_document"),
              "ok:{\"applied\":true,\"history\":" + history_json(false, true, "", "edit-properties", false) +
                  ",\"document\":" + before_doc + "}");
    events = h_.handle->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, history_json(false, true, "", "edit-properties", false));

    EXPECT_EQ(h_.call("redo_document"),
              "ok:{\"applied\":true,\"history\":" + history_json(true, false, "edit-properties", "", true) +
                  ",\"document\":" + after_doc + "}");
    EXPECT_EQ(h_.handle->take().size(), 1u);
    // Asking for the history gives the same text as the last announcement but sends no event
    // itself.
    EXPECT_EQ(h_.call("get_document_history"), "ok:" + history_json(true, false, "edit-properties", "", true));
    EXPECT_TRUE(h_.handle->take().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, HistoryCommands, ::testing::Values(0, 1));

TEST(HistoryCommandsEdges, EmptyStackAnswersNotAppliedAndStillAnnounces) {
    Harness h;
    h.open(odt::open_ok(pages_pdf(1)));
    const std::string r = h.call("undo_document");
    // Only the beginning is compared, because the document's properties follow in the answer.
    EXPECT_TRUE(r.starts_with("ok:{\"applied\":false,\"history\":" + history_json(false, false, "", "", false))) << r;
    EXPECT_EQ(h.handle->take().size(), 1u);
}

TEST(HistoryCommandsEdges, FiftyOneEditsKeepFifty) {
    Harness h;
    h.open(odt::open_ok(pages_pdf(1)));
    for (int i = 0; i < 51; ++i)
        ASSERT_EQ(h.call("set_metadata", "{\"title\":\"t" + std::to_string(i) + "\"}"), "ok:null");
    // The loop ends at the first undo that answers applied:false, so the count is the number of
    // steps really kept: 51 edits were made, 50 remain.
    std::size_t undone = 0;
    while (h.call("undo_document").starts_with("ok:{\"applied\":true")) ++undone;
    EXPECT_EQ(undone, 50u);
    EXPECT_EQ(title_of(h), "t0");  // the state before the 2nd edit: the 1st edit's step was dropped
}

TEST(HistoryCommandsEdges, GroupOfThreeEditsIsOneStepAndUndoClosesTheGroup) {
    Harness h;
    h.open(odt::open_ok(sample_pdf()));
    // Kept to show that one undo takes back all three edits, g0 to g2, and not just the last one.
    const auto original = title_of(h);
    EXPECT_EQ(h.call("begin_edit_group", R"({"label":"draw-ink"})"), "ok:null");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h.call("set_metadata", "{\"title\":\"g" + std::to_string(i) + "\"}"), "ok:null");
    EXPECT_EQ(h.call("end_edit_group"), "ok:null");
    // The step carries the label of the group, not the "edit-properties" that each single edit
    // would have recorded.
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(true, false, "draw-ink", "", true));
    h.call("undo_document");
    EXPECT_EQ(title_of(h), original);
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(false, true, "", "draw-ink", false));

    // An undo closes an open group: the next edit is a step of its own.
    h.call("redo_document");
    // The group "typing" is never ended explicitly. The undo takes back title "a" and closes it,
    // so title "b" becomes a step labelled "edit-properties"; were the group still open, the label
    // would be "typing". The new edit also drops the redo step.
    h.call("begin_edit_group", R"({"label":"typing"})");
    h.call("set_metadata", R"({"title":"a"})");
    h.call("undo_document");
    h.call("set_metadata", R"({"title":"b"})");
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(true, false, "edit-properties", "", true));
}

TEST(HistoryCommandsEdges, BothValuesNullStillRecordsAStep) {
    Harness h;
    h.open(odt::open_ok(pages_pdf(2)));
    // Two nulls ask for no new value, but the command still counts as an edit: it leaves an undo
    // step and marks the document modified.
    EXPECT_EQ(h.call("set_metadata", R"({"title":null,"author":null})"), "ok:null");
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(true, false, "edit-properties", "", true));
}

TEST(HistoryCommandsEdges, SaveThenUndoShowsModifiedAgain) {
    odt::ScratchDir dir;
    Harness h;
    h.open(odt::open_ok(pages_pdf(2)));
    h.call("set_metadata", R"({"title":"saved"})");
    // Saving goes through with_document_mut and not the edit path, so it adds no undo step; it
    // only clears the modified mark.
    ASSERT_TRUE(h.state->with_document_mut(
        [&](OpenDocument& d) { return folivane_lib::save_error::as_text(d.save_to(dir.path() / "out.pdf")); }));
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(true, false, "edit-properties", "", false));
    // Modified compares with the saved state, not with the opened one: undoing moves away from
    // what was saved and sets it, and the redo returns to the saved state and clears it.
    h.call("undo_document");
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(false, true, "", "edit-properties", true));
    h.call("redo_document");
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(true, false, "edit-properties", "", false));
}

TEST(HistoryCommandsEdges, WithoutADocument) {
    Harness h;
    // With no document, asking for the history is no error; it answers an empty one, whereas the
    // commands that change something are refused.
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_json(false, false, "", "", false));
    for (std::string_view name : {"undo_document", "redo_document", "end_edit_group"})
        EXPECT_EQ(h.call(std::string(name)), "err:\"No PDF file open\"") << name;
    EXPECT_EQ(h.call("begin_edit_group", R"({"label":"x"})"), "err:\"No PDF file open\"");
    // An empty object is accepted as arguments here, since the refusal is about the document.
    // begin_edit_group does need its label, and without it the argument error comes before the
    // document is looked at.
    EXPECT_EQ(h.call("set_metadata", "{}"), "err:\"No PDF file open\"");
    // Arguments are decoded first.
    EXPECT_EQ(
        h.call("begin_edit_group", "{}"),
        "err:\"invalid args `label` for command `begin_edit_group`: command begin_edit_group missing required key "
        "label\"");
    EXPECT_TRUE(h.handle->take().empty());
}

// ---- the edit path ---------------------------------------------------------------

// A failing edit registered under a table name the test does not otherwise use.
void register_failing_edit(Harness& h, bool count_revision) {
    // The flag is captured by value because the handler is stored in the dispatcher and runs long
    // after this function has returned.
    h.dispatcher.register_handler("redact_metadata", [count_revision](Call& call) {
        auto* state = call.state<AppState>("state");
        auto r =
            state->with_document_edit("remove-metadata", [&](OpenDocument& doc) -> std::expected<void, std::string> {
                // Change the model, then fail (before or after counting it).
                doc.document_mut().trailer.remove("Info");
                // This call decides which path is tested: once it has run, the change counts as a
                // revision of the document. Its own result is dropped because the edit reports
                // failure either way.
                if (count_revision) (void)doc.sync_after_mutation();
                return std::unexpected(std::string("view rebuild failed"));
            });
        call.answer(r ? std::expected<std::string, std::string>("null") : std::unexpected(r.error()));
    });
}

TEST(EditPath, FailureWithoutARevisionPutsTheModelBack) {
    // The change was never counted as a revision, so the edit path restores the model and records
    // no step. The history is still announced once, unchanged.
    Harness h;
    register_failing_edit(h, false);
    h.open(odt::open_ok(sample_pdf()));
    EXPECT_EQ(h.call("redact_metadata"), "err:\"view rebuild failed\"");
    auto events = h.handle->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, history_json(false, false, "", "", false));
    // The model matches the views again: the trailer still names /Info.
    EXPECT_TRUE(h.state
                    ->with_document([](const OpenDocument& d) -> std::expected<bool, std::string> {
                        return d.document().trailer.find("Info") != nullptr;
                    })
                    .value());
}

TEST(EditPath, FailureAfterARevisionLeavesAStepToUndo) {
    Harness h;
    register_failing_edit(h, true);
    h.open(odt::open_ok(sample_pdf()));
    // Here the change was counted before the failure. The caller gets the error, yet the change
    // stays in the model with a step of its own, and the undo is what brings /Info back.
    EXPECT_EQ(h.call("redact_metadata"), "err:\"view rebuild failed\"");
    EXPECT_EQ(h.handle->take().at(0).second, history_json(true, false, "remove-metadata", "", true));
    h.call("undo_document");
    EXPECT_TRUE(h.state
                    ->with_document([](const OpenDocument& d) -> std::expected<bool, std::string> {
                        return d.document().trailer.find("Info") != nullptr;
                    })
                    .value());
}

TEST(EditPath, FailureInsideARecordedGroupMarksModified) {
    Harness h;
    register_failing_edit(h, false);
    h.open(odt::open_ok(pages_pdf(1)));
    h.call("begin_edit_group", R"({"label":"g"})");
    // Gives the open group its recorded step, which the failing edit then falls into.
    h.call("set_metadata", R"({"title":"x"})");
    // Clears the modified mark, so that the true expected at the end can only come from the
    // failing edit. The written file itself is not looked at.
    ASSERT_TRUE(h.state->with_document_mut([](OpenDocument& d) {
        odt::ScratchDir dir;
        return folivane_lib::save_error::as_text(d.save_to(dir.path() / "o.pdf"));
    }));
    // Drops the events so far; at(0) below is then the announcement of the failing edit.
    h.handle->take();
    EXPECT_EQ(h.call("redact_metadata"), "err:\"view rebuild failed\"");
    EXPECT_EQ(h.handle->take().at(0).second, history_json(true, false, "g", "", true));
}

TEST(EditPath, AnnouncementFailureIsLoggedAndTheCommandSucceeds) {
    Harness h;
    h.open(odt::open_ok(pages_pdf(1)));
    // Every emit now returns an error. The edit is already done by the time it is announced, so a
    // lost announcement must not turn it into a failed command.
    h.handle->set_failing(true);
    EXPECT_EQ(h.call("set_metadata", R"({"title":"x"})"), "ok:null");
}

TEST(EditPath, WithoutAHandleEditsStillWork) {
    AppState state;
    state.with_sessions([&](AppState::Book& b, AppState::DocSlot& d, AppState::PathSlot& p) {
        return b.open(d, p, odt::open_ok(pages_pdf(1)), std::nullopt);
    });
    auto r = state.with_document_edit(
        "edit-properties", [](OpenDocument& d) { return d.set_document_info(std::string("t"), std::nullopt); });
    EXPECT_TRUE(r);
    // The false asks for an undo: after a single edit there is a step to undo and none to redo, so
    // applied is true only in that direction.
    auto s = history_step(state, false);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->applied);
}

// ---- poisoning -------------------------------------------------------------------

TEST(Poisoning, AThrowInsideAnEditPoisonsOnlyTheDocumentLock) {
    Harness h;
    // The exception leaves the edit while the document lock is held, which poisons it. The
    // dispatcher catches it further out, turns it into the error answer and reports the command
    // and message to the crash hook.
    h.dispatcher.register_handler("flatten_form", [](Call& call) {
        call.state<AppState>("state")->with_document_edit(
            "flatten-form",
            [](OpenDocument&) -> std::expected<void, std::string> { throw std::runtime_error("boom"); });
    });
    std::vector<std::string> crashes;
    h.dispatcher.set_crash_hook(
        [&](std::string_view c, std::string_view w) { crashes.push_back(std::string(c) + ":" + std::string(w)); });
    h.open(odt::open_ok(pages_pdf(1)), "/tmp/a.pdf");
    // Discards whatever was announced so far, so the empty check after the crash shows that the
    // failed edit announced nothing.
    h.handle->take();
    EXPECT_EQ(h.call("flatten_form"), "err:\"internal error in command `flatten_form`: boom\"");
    EXPECT_EQ(crashes, std::vector<std::string>{"flatten_form:boom"});
    EXPECT_TRUE(h.handle->take().empty());
    // The refusal lasts: every later command that needs the document gets the same error, even the
    // plain history query, which does not fail when there is merely no document.
    for (auto [name, json] : {std::pair{"get_document_history", "{}"},
                              {"undo_document", "{}"},
                              {"redo_document", "{}"},
                              {"set_metadata", "{}"},
                              {"begin_edit_group", R"({"label":"x"})"},
                              {"end_edit_group", "{}"}})
        EXPECT_EQ(h.call(name, json), "err:\"poisoned lock: another task failed inside\"") << name;
    // The other locks are fine.
    EXPECT_EQ(h.state->active_session_id(), 1u);
    // The path is readable although the document is not, since it sits behind a lock of its own.
    EXPECT_EQ(current_path_for_policy(*h.state).value(), "/tmp/a.pdf");
    EXPECT_FALSE(h.state->with_sessions([](auto&, auto&, auto&) {}));  // needs the document lock too
    h.state->announce_current_history();                               // logs, announces nothing
    EXPECT_TRUE(h.handle->take().empty());
}

TEST(Poisoning, PoisonedLocksRefuseAlsoWithoutADocument) {
    Harness h;
    h.dispatcher.register_handler("flatten_form", [](Call& call) {
        auto* state = call.state<AppState>("state");
        auto doc = state->document.lock();
        // Moving the guard moves the duty to release and poison along with it: the exception
        // unwinds book, not doc, and the lock must be poisoned all the same.
        auto book = std::move(doc);  // held by another guard object, still unwound
        throw std::logic_error("inside the document lock");
    });
    EXPECT_EQ(h.call("flatten_form"), "err:\"internal error in command `flatten_form`: inside the document lock\"");
    EXPECT_EQ(h.call("get_document_history"), "err:\"poisoned lock: another task failed inside\"");
    EXPECT_EQ(h.call("set_metadata", R"({"title":"x"})"), "err:\"poisoned lock: another task failed inside\"");

    // The session lock: the active id then reads as none.
    try {
        // Poisons the session lock directly: the guard is destroyed by the exception on its way to
        // the catch. The id lookup has no error to return, so it answers none.
        auto book = h.state->sessions.lock();
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(h.state->active_session_id(), std::nullopt);
    EXPECT_TRUE(h.state->sessions.is_poisoned());
    // Poison stays with the lock whose guard was unwound; the path lock was not held and is
    // unaffected.
    EXPECT_FALSE(h.state->current_path.is_poisoned());
}

TEST(PoisonableMutex, TryLockTellsBusyFromPoisoned) {
    PoisonableMutex<int> m(5);
    {
        // This guard ends normally with the inner block, so the lock is free and healthy
        // afterwards and the written 6 can be read below.
        auto g = m.lock();
        ASSERT_TRUE(g);
        EXPECT_EQ(m.try_lock().error(), LockFailure::Busy);
        **g = 6;
    }
    EXPECT_EQ(**m.try_lock(), 6);
    try {
        auto g = m.lock();
        throw 1;
    } catch (int) {
    }
    // After the throw nobody holds the lock any more, yet both ways of taking it fail. Poisoned is
    // therefore a lasting state, while Busy ends with the guard that caused it.
    EXPECT_EQ(m.lock().error(), LockFailure::Poisoned);
    EXPECT_EQ(m.try_lock().error(), LockFailure::Poisoned);
    // A guard taken while an exception is already in flight is not
    // poisoned by that earlier exception.
    PoisonableMutex<int> n;
    // Takes and releases the lock in a destructor that runs while the exception below is
    // unwinding. Merely testing whether an exception is in flight at release would wrongly poison
    // n; what matters is whether one began after the guard was taken.
    struct Unwinder {
        PoisonableMutex<int>* m;
        ~Unwinder() { auto g = m->lock(); }
    };
    try {
        Unwinder u{&n};
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(n.is_poisoned());
}

}  // namespace

}  // namespace command_history_test
