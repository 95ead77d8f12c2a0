// The administrator's form-script policy and the form-script bodies over a
// double of the document operations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/bodies/form_script_bodies.hpp"
#include "folivane_lib/commands/history_commands.hpp"
#include "folivane_lib/form_scripts_policy.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "scripted_handle.hpp"

namespace form_script_bodies_test {

namespace {

using namespace bodies_test;
using open_document_test::ScratchDir;
namespace fs = std::filesystem;
namespace policy = folivane_lib::form_scripts_policy;

// Turns a parsed policy into text so one string comparison covers both outcomes: "none" stands for
// no usable policy, which none of the real values (never, always, ask) can be mistaken for.
std::string show(std::optional<policy::FormScriptsPolicy> p) { return p ? std::string(policy::to_text(*p)) : "none"; }

// The inner braces close the stream, so the text is on disk before the mode changes. The explicit
// chmod is needed because the mode of a newly created file depends on the umask, and the ownership
// and mode checks below need exact bits.
void write_file(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    { std::ofstream(path, std::ios::binary) << text; }
    ::chmod(path.c_str(), mode);
}

// The cases fix the order of normalising: outer blanks go first, then the quotes, then the case is
// folded. The value `  "Never" ` becomes `"Never"`, then `Never`, then `never`. Blanks inside the
// quotes are not trimmed afterwards, so `" never "` matches nothing and gives none.
TEST(FormScriptsPolicy, TheFileValueIsTrimmedUnquotedAndLowerCased) {
    ScratchDir scratch;
    const fs::path file = scratch.path() / "policy.json";
    struct Case {
        std::string file_text;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"FormScripts":"Never"})", "never"},
        {R"({"FormScripts":" NEVER "})", "never"},
        {R"({"FormScripts":"  \"Never\" "})", "never"},
        {R"({"FormScripts":"\"\"always\"\""})", "always"},
        {R"({"FormScripts":"ask"})", "ask"},
        {R"({"FormScripts":"\" never \""})", "none"},
        {R"({"FormScripts":"sometimes"})", "none"},
        {R"({"FormScripts":""})", "none"},
        {R"({"FormScripts":1})", "none"},
        {R"({"FormScripts":["never"]})", "none"},
        {R"({"Other":"never"})", "none"},
        {R"(["never"])", "none"},
        {R"({"FormScripts":"never")", "none"},
    };
    // One reader serves every case, so this also shows that OsPolicy reads the file on each call
    // and keeps nothing from an earlier one. The effective user is the required owner because the
    // files made here belong to it.
    const policy::OsPolicy reader(file, ::geteuid());
    for (const auto& c : cases) {
        write_file(file, c.file_text);
        EXPECT_EQ(show(policy::read_policy(reader)), c.expected) << c.file_text;
    }
    // A missing file counts as no policy, just like a malformed one.
    fs::remove(file);
    EXPECT_EQ(show(policy::read_policy(reader)), "none");
}

TEST(FormScriptsPolicy, OnlyAnAdministratorsFileCounts) {
    ScratchDir scratch;
    const fs::path file = scratch.path() / "policy.json";
    write_file(file, R"({"FormScripts":"never"})");
    // The baseline: with the right owner and mode 0644 the file is accepted, so each refusal below
    // comes from the one thing that was changed.
    EXPECT_EQ(show(policy::read_policy(policy::OsPolicy(file, ::geteuid()))), "never");
    // Owned by someone else than the required owner.
    EXPECT_EQ(show(policy::read_policy(policy::OsPolicy(file, ::geteuid() + 1))), "none");
    // 0664 lets the group write and 0646 lets everyone else write; either bit alone is enough to
    // have the file ignored.
    for (mode_t mode : {0664, 0646}) {
        ::chmod(file.c_str(), mode);
        EXPECT_EQ(show(policy::read_policy(policy::OsPolicy(file, ::geteuid()))), "none") << std::oct << mode;
    }
    ::chmod(file.c_str(), 0644);
    // The link points at a file that is acceptable again after the chmod back to 0644, so the
    // refusal is due to the link itself and not to its target.
    const fs::path link = scratch.path() / "link.json";
    fs::create_symlink(file, link);
    EXPECT_EQ(show(policy::read_policy(policy::OsPolicy(link, ::geteuid()))), "none");
    // A directory with the right owner is no policy file either.
    EXPECT_EQ(show(policy::read_policy(policy::OsPolicy(scratch.path(), ::geteuid()))), "none");
}

TEST(FormScriptsPolicy, TheProcessCellReadsOnceForConcurrentCallers) {
    class Counting : public policy::PolicyReader {
    public:
        // Mutable because read_raw is const, and atomic because several threads could enter it at
        // once if the cell failed to hold them back.
        mutable std::atomic<int> reads{0};
        std::optional<std::string> read_raw() const override {
            ++reads;
            // Keeps the first read going long enough for the other threads to arrive while it is
            // unfinished. Without the pause a cell that read twice could still pass by luck.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return std::string("always");
        }
    };
    auto reader = std::make_shared<Counting>();
    policy::testing::reset(reader);
    std::vector<std::thread> threads;
    std::atomic<int> always{0};
    for (int i = 0; i < 10; ++i) {
        threads.emplace_back([&] {
            if (policy::current() == policy::FormScriptsPolicy::Always) ++always;
        });
    }
    // Both counters are compared only after every thread has ended; the lambdas also hold
    // references to locals of this test.
    for (auto& t : threads) t.join();
    EXPECT_EQ(reader->reads, 1);
    EXPECT_EQ(always, 10);
    // The cell is shared by the whole process, so the counting reader must not stay behind for
    // later tests.
    policy::testing::reset(nullptr);
}

// Supplies the raw policy text without a file or JSON. The text still goes through the normal
// parsing, so " ask" is understood as ask and "maybe" as no policy.
class FixedPolicy : public policy::PolicyReader {
public:
    explicit FixedPolicy(std::optional<std::string> raw) : raw_(std::move(raw)) {}
    std::optional<std::string> read_raw() const override { return raw_; }

private:
    std::optional<std::string> raw_;
};

// Runs "scripts" that change the document's title only when told to.
class ScriptDouble : public bodies::FormScriptOperations {
public:
    bool change_fields = false;
    std::optional<std::string> failure;
    // The argument of each call in order, recorded before the failure check, so failed calls are
    // listed too. An empty list proves that the command stopped before reaching the operations.
    std::vector<bool> calls;

    std::expected<FormScriptsRunReport, std::string> set_scripts_allowed(OpenDocument& doc, bool allowed) override {
        calls.push_back(allowed);
        // Returns before the permission or the title is touched, so a scripted failure leaves the
        // document as it was.
        if (failure) return std::unexpected(*failure);
        doc.set_scripts_allowed(allowed);
        FormScriptsRunReport report;
        report.ran = allowed;
        if (allowed && change_fields) {
            // A real edit of the document, so that the history has a change to record; reporting a
            // changed field alone would not alter anything.
            if (auto set = doc.set_document_info(std::string("calculated"), std::nullopt); !set) {
                return std::unexpected(set.error());
            }
            report.fields_changed = 1;
        }
        return report;
    }
    // Only the permission is taken from the document. The counts and the hash are constants, which
    // lets a test compare the whole JSON answer.
    FormScriptsStatus form_scripts_status(const OpenDocument& doc) override {
        FormScriptsStatus status;
        status.acroform = 1;
        status.total = 1;
        status.allowed = doc.scripts_allowed();
        status.content_hash = "h";
        return status;
    }
};

class FormScriptBodies : public ::testing::Test {
protected:
    FormScriptBodies() : dispatcher(2, 2) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<ScriptedHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_history_commands(dispatcher);
        bodies::register_form_script_bodies(dispatcher);
        // Binds the real command body to the double, so policy check, history and events are
        // exercised while the scripts themselves are simulated.
        dispatcher.register_handler("set_form_scripts_allowed",
                                    [this](Call& call) { bodies::set_form_scripts_allowed(call, ops); });
    }
    // Runs even when a test fails midway, so a fixed policy never leaks into the next test through
    // the process-wide cell.
    ~FormScriptBodies() override { policy::testing::reset(nullptr); }
    // Opens a one-page document from memory, with no path. Tests that count events call
    // take_events afterwards, so that only events from later commands are counted.
    void open() {
        std::string text = folivane_test::simple_document(1);
        auto doc =
            OpenDocument::open_bytes_with_password(std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt);
        ASSERT_TRUE(doc.has_value());
        state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(*doc), std::nullopt);
        });
    }
    std::string call(std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    }

    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<ScriptedHandle> handle;
    ScriptDouble ops;
};

TEST_F(FormScriptBodies, PolicyNeverRefusesAllowingOnly) {
    policy::testing::reset(std::make_shared<FixedPolicy>("  \"Never\" "));
    open();
    handle->take_events();
    EXPECT_EQ(call("get_form_scripts_policy"), "ok:\"never\"");
    EXPECT_EQ(call("set_form_scripts_allowed", R"({"allowed":true})"),
              "err:\"FORM_SCRIPTS_POLICY_NEVER: your organisation does not allow form scripts to run\"");
    // The refusal came from the policy alone: the operations were not called, and nothing was
    // announced.
    EXPECT_TRUE(ops.calls.empty());
    EXPECT_TRUE(handle->take_events().empty());
    // Withdrawing the permission is still possible under "never"; only granting it is blocked.
    EXPECT_EQ(call("set_form_scripts_allowed", R"({"allowed":false})"),
              "ok:{\"status\":{\"javascript\":0,\"formcalc\":0,\"acroform\":1,\"total\":1,\"allowed\":false,"
              "\"contentHash\":\"h\"},\"report\":{\"ran\":false,\"fieldsChanged\":0,\"failed\":[],\"stopped\":[]}}");
    EXPECT_EQ(handle->take_events().size(), 1u);
}

TEST_F(FormScriptBodies, PolicyAnswersWithoutADocument) {
    struct Case {
        std::optional<std::string> raw;
        std::string expected;
    };
    const Case cases[] = {
        {"ALWAYS", "ok:\"always\""}, {" ask", "ok:\"ask\""}, {"maybe", "ok:null"}, {std::nullopt, "ok:null"}};
    for (const auto& c : cases) {
        // The cell keeps its first answer, so each case needs a reset before its own text is read.
        policy::testing::reset(std::make_shared<FixedPolicy>(c.raw));
        EXPECT_EQ(call("get_form_scripts_policy"), c.expected);
    }
}

TEST_F(FormScriptBodies, AStepOnlyWhenScriptsChangedTheDocumentButAlwaysAnAnnouncement) {
    policy::testing::reset(std::make_shared<FixedPolicy>(std::nullopt));
    // An absent policy blocks nothing, so the call gets as far as the check for an open document
    // and fails there.
    EXPECT_EQ(call("set_form_scripts_allowed", R"({"allowed":true})"), "err:\"No PDF file open\"");
    open();
    handle->take_events();
    // Reads the label of the step that undo would take back; "none" means the history holds no
    // such step.
    auto undo_label = [&] {
        return state->with_document([](const OpenDocument& doc) -> std::expected<std::string, std::string> {
            return doc.history_state().undo_label.value_or("none");
        });
    };
    EXPECT_TRUE(call("set_form_scripts_allowed", R"({"allowed":true})").starts_with("ok:"));
    // Granting the permission changed no field, so there is nothing to undo, yet the one event is
    // still sent.
    EXPECT_EQ(*undo_label(), "none");
    EXPECT_EQ(handle->take_events().size(), 1u);

    // The permission is already granted here, so the second call shows that allowing again runs
    // the scripts again and records a step once they edit the document.
    ops.change_fields = true;
    const std::string changed = call("set_form_scripts_allowed", R"({"allowed":true})");
    EXPECT_NE(changed.find("\"fieldsChanged\":1"), std::string::npos) << changed;
    EXPECT_EQ(*undo_label(), "run-form-scripts");
    EXPECT_EQ(handle->take_events().size(), 1u);

    ops.failure = "The XFA form could not be opened: broken";
    EXPECT_EQ(call("set_form_scripts_allowed", R"({"allowed":true})"),
              "err:\"The XFA form could not be opened: broken\"");
    // A failed run is announced as well, with exactly one event. change_fields is still true, but
    // the failure returns before the edit.
    EXPECT_EQ(handle->take_events().size(), 1u);
}

}  // namespace

}  // namespace form_script_bodies_test
