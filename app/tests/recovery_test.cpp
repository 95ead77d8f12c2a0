// The recovery store, the copies of open documents and the recovery
// commands, in a scratch recovery folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace recovery_test {

namespace {

using namespace command_test;
using namespace folivane_lib::recovery;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// Builds the exact refusal text a command answers with. The message goes through the JSON writer,
// so quotes and escapes match: err("No PDF file open") gives err:"No PDF file open", quotation
// marks included.
std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

// Lays out a slot by hand, without the store's own writer. The document is a short text naming its
// folder, enough for listing and byte comparison but not a PDF that can be opened. Passing false
// leaves a record with no document beside it.
void put_slot(const fs::path& dir, std::string_view record, bool with_document = true) {
    fs::create_directories(dir);
    if (with_document) folivane_test::write_file(dir / "document.pdf", "%PDF-1.7 copy of " + dir.filename().string());
    folivane_test::write_file(dir / "record.json", record);
}

// Only the time and path vary, because listings are sorted by savedAt and the tests choose their
// order through it.
std::string record_at(std::uint64_t saved_at, std::string_view path = "/home/u/a.pdf") {
    return RecoveryRecord{std::string(path), saved_at, "1.1.2"}.to_pretty();
}

// Keeps the order of the list, so a comparison checks the sorting as well as the selection.
std::vector<std::string> slots_of(const std::vector<PendingRecovery>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.slot);
    return out;
}

TEST(RecoveryRecords, StrictReading) {
    EXPECT_EQ(RecoveryRecord({"/a b.pdf", 12, "1.1.2"}).to_pretty(),
              "{\n  \"originalPath\": \"/a b.pdf\",\n  \"savedAt\": 12,\n  \"appVersion\": \"1.1.2\"\n}");
    // An empty `read` means the text must be refused. A missing or null originalPath is accepted
    // and unknown keys are ignored, but savedAt and appVersion are required with their exact
    // types. A repeated key, a negative time or text after the closing brace refuses the whole
    // record. The array form is read by position and needs all three values.
    const struct {
        const char* text;
        std::optional<RecoveryRecord> read;
    } cases[] = {
        {R"({"originalPath":"/x.pdf","savedAt":5,"appVersion":"1"})", RecoveryRecord{"/x.pdf", 5, "1"}},
        {R"({"originalPath":null,"savedAt":5,"appVersion":"1","extra":[1]})", RecoveryRecord{std::nullopt, 5, "1"}},
        {R"({"savedAt":5,"appVersion":"1"})", RecoveryRecord{std::nullopt, 5, "1"}},
        {R"(["/x.pdf",5,"1"])", RecoveryRecord{"/x.pdf", 5, "1"}},
        {R"( {"savedAt":5,"appVersion":"1"} )", RecoveryRecord{std::nullopt, 5, "1"}},
        {R"({"originalPath":"/x.pdf","savedAt":5})", std::nullopt},
        {R"({"appVersion":"1"})", std::nullopt},
        {R"({"savedAt":5,"savedAt":6,"appVersion":"1"})", std::nullopt},
        {R"({"savedAt":"5","appVersion":"1"})", std::nullopt},
        {R"({"savedAt":-5,"appVersion":"1"})", std::nullopt},
        {R"({"savedAt":5,"appVersion":1})", std::nullopt},
        {R"({"savedAt":5,"appVersion":"1"} x)", std::nullopt},
        {R"(["/x.pdf",5])", std::nullopt},
        {R"("text")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RecoveryRecord::parse(c.text), c.read) << c.text;
}

TEST(RecoveryStoreNames, SlotsAndLaunches) {
    const fs::path root = "/r";
    // The name "root" stands for the recovery folder itself; other valid names lie below "slots".
    EXPECT_EQ(RecoveryStore::slot(root, "root"), root);
    EXPECT_EQ(RecoveryStore::slot(root, "l1-s2"), root / "slots" / "l1-s2");
    EXPECT_EQ(RecoveryStore::slot(root, std::string(64, 'a')), root / "slots" / std::string(64, 'a'));
    // 64 characters is the longest name accepted and 65 is refused. Dots and slashes are refused
    // too, so a name cannot lead out of the slots folder.
    for (std::string bad :
         {std::string("a.b"), std::string("a/b"), std::string(65, 'a'), std::string(), std::string("..")})
        EXPECT_FALSE(RecoveryStore::slot(root, bad).has_value()) << bad;

    // The launch number is read as a whole number between "l" and "-s" and then compared, so
    // "l170-s1" is not taken for launch 17 although it begins with the same characters. A plus
    // sign before the number is accepted, and nothing need follow "-s".
    const struct {
        const char* name;
        bool belongs;
    } names[] = {{"l17-s2", true}, {"l+17-s2", true}, {"l17-s", true},    {"l17x-s2", false}, {"l-s2", false},
                 {"root", false},  {"L17-s2", false}, {"l170-s1", false}, {"l16-s1", false}};
    for (const auto& n : names) EXPECT_EQ(slot_belongs_to_launch(n.name, 17), n.belongs) << n.name;
}

TEST(RecoveryStoreListing, OrderLeaveOutAndLiveLaunches) {
    folivane_test::TempDir dir("recovery");
    const fs::path root = dir.path();
    // The slots are written out of order and with equal times on purpose. The last three under
    // "slots" must not be listed: "a.b" is no valid name, "l4-s1" has no document and the record
    // of "l3-s1" lacks appVersion.
    put_slot(root / "slots" / "l17-s1", record_at(10));
    put_slot(root / "slots" / "l16-s1", record_at(30));
    put_slot(root / "slots" / "l170-s1", record_at(30));
    put_slot(root / "slots" / "l5-s2", record_at(20));
    put_slot(root / "slots" / "l5-s10", record_at(20));
    put_slot(root / "slots" / "a.b", record_at(1));
    put_slot(root / "slots" / "l4-s1", record_at(1), false);
    put_slot(root / "slots" / "l3-s1", R"({"savedAt":1})");
    put_slot(root, record_at(40));

    // Oldest first: times 20, 20, 30, 30, 40. Equal times fall back to the names compared as text,
    // which puts "l5-s10" before "l5-s2". The slot of launch 17 is left out because that launch is
    // the one asking.
    EXPECT_EQ(slots_of(RecoveryStore::pending_all(root, true, 17)),
              (std::vector<std::string>{"l5-s10", "l5-s2", "l16-s1", "l170-s1", "root"}));
    // With the flag off, the asking launch's own slot is listed too, and its time of 10 puts it
    // first.
    EXPECT_EQ(slots_of(RecoveryStore::pending_all(root, false, 17)).front(), "l17-s1");

    // A launch whose lock is held is alive: its slots are not offered.
    const auto first = claim_launch(root, 900);
    // The same number is asked for again while the first claim is held, so the second claim moves
    // on to 901. The lock therefore has to conflict even between two claims of one process.
    const auto second = claim_launch(root, 900);
    ASSERT_GE(first.lock_fd, 0);
    ASSERT_GE(second.lock_fd, 0);
    EXPECT_EQ(first.id, 900u);
    EXPECT_EQ(second.id, 901u);
    // Time 2 is older than the other listed slots, so this slot would come first if it were
    // offered; looking at the front of the list is enough to tell.
    put_slot(root / "slots" / "l901-s1", record_at(2));
    EXPECT_TRUE(launch_is_live(root, 901));
    EXPECT_EQ(slots_of(RecoveryStore::pending_all(root, true, 900)).front(), "l17-s1");
    ::close(second.lock_fd);
    // Closing the descriptor is all it takes to end the claim, as happens by itself when a process
    // dies. That is what makes the slots of a crashed launch available.
    EXPECT_FALSE(launch_is_live(root, 901));
    EXPECT_EQ(slots_of(RecoveryStore::pending_all(root, true, 900)).front(), "l901-s1");
    ::close(first.lock_fd);

    ASSERT_TRUE(RecoveryStore::clear(root / "slots" / "l16-s1").has_value());
    // Clearing a slot that is already empty succeeds, so callers need not check first. The files
    // go and the folder stays.
    ASSERT_TRUE(RecoveryStore::clear(root / "slots" / "l16-s1").has_value());
    EXPECT_TRUE(fs::is_directory(root / "slots" / "l16-s1"));
    EXPECT_FALSE(fs::exists(root / "slots" / "l16-s1" / "document.pdf"));
}

// A harness with the document and session commands registered and a recovery state of its own. An
// empty root stands for a system where no recovery folder could be found.
struct RecoveryHarness : Harness {
    explicit RecoveryHarness(std::optional<fs::path> root) {
        register_document_commands(dispatcher);
        register_session_commands(dispatcher);
        // The state is shared: the dispatcher hands it to the commands, and the tests pass the
        // same object to write_recovery_copies, so both work on one folder.
        recovery = std::make_shared<RecoveryState>(std::move(root));
        dispatcher.manage(recovery);
    }
    sessions::SessionId open_text(const std::string& text, std::optional<std::string> path = std::nullopt) {
        return open(odt::open_ok(odt::to_bytes(df::text_document({text}))), std::move(path));
    }
    // Returns void because the ASSERT macros need it. The rotation marks the active document as
    // modified and adds an undo step.
    void modify_active() {
        ASSERT_EQ(call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");
    }
    std::shared_ptr<RecoveryState> recovery;
};

mode_t mode_of(const fs::path& p) {
    // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparison. lstat
    // looks at the entry itself and does not follow a link.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(RecoveryCopies, OneSlotPerModifiedSessionAndEmptiedAfterSaving) {
    df::ScratchHome home;
    const fs::path root = home.root() / "state" / "recovery";
    RecoveryHarness h(root);
    // With nothing modified the answer is false and not even the folder is created.
    EXPECT_EQ(write_recovery_copies(*h.state, h.recovery.get()), false);
    EXPECT_FALSE(fs::exists(root));

    const std::string first_path = home.docs("one.pdf").string();
    const auto s1 = h.open_text("one", first_path);
    // Changed while still active; opening the next document parks this one. The copies must
    // therefore cover parked sessions as well as the active one.
    h.modify_active();
    h.open_text("two");
    h.open_text("three");
    const auto s4 = h.open_text("four");
    // Closing the middle sessions leaves ids 1 and 4, so a slot named by position in the list
    // instead of by session id would show up here.
    ASSERT_TRUE(h.state->with_sessions([&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) {
        ASSERT_TRUE(book.close(doc, path, 2).has_value());
        ASSERT_TRUE(book.close(doc, path, 3).has_value());
    }));
    h.modify_active();
    EXPECT_EQ(write_recovery_copies(*h.state, h.recovery.get()), true);

    const std::uint64_t launch = launch_id(root);
    const fs::path slot1 = root / "slots" / slot_name(launch, s1);
    const fs::path slot4 = root / "slots" / slot_name(launch, s4);
    // The copies hold the user's documents, so folders are open to their owner only (0700), and so
    // are the files (0600).
    for (const fs::path& slot : {slot1, slot4}) {
        EXPECT_EQ(mode_of(slot), 0700u);
        EXPECT_EQ(mode_of(root), 0700u);
        EXPECT_EQ(mode_of(slot / "document.pdf"), 0600u);
        EXPECT_TRUE(RecoveryStore::pending(slot).has_value());
    }
    EXPECT_EQ(RecoveryStore::pending(slot1)->original_path, first_path);
    // A document that was never saved has no path, and its record says so.
    EXPECT_EQ(RecoveryStore::pending(slot4)->original_path, std::nullopt);
    EXPECT_FALSE(fs::exists(root / "slots" / slot_name(launch, 2)));
    auto copy = odt::open_ok(odt::read_file(slot1 / "document.pdf"));
    // The quarter turn lays the page on its side, so this width shows that the copy holds the edit
    // and not the document as opened.
    EXPECT_EQ(copy.document_info().pages[0].width_pt, 792.0);
    // The running launch's own copies are not offered as left behind.
    EXPECT_EQ(h.call("pending_recoveries"), "ok:[]");
    // Unlike the list above, the single form also answers with a copy of the running launch.
    EXPECT_TRUE(h.call("pending_recovery").starts_with("ok:{\"originalPath\":"));

    // Saving the active document (session 4) empties its slot, the parked
    // copy stays.
    EXPECT_EQ(h.call("save_pdf", nlohmann::json({{"path", home.docs("four.pdf").string()}}).dump()), "ok:null");
    EXPECT_FALSE(fs::exists(slot4 / "document.pdf"));
    EXPECT_TRUE(fs::is_directory(slot4));
    // Still true, because session 1 remains modified and is written again; the saved session 4
    // gets no new copy.
    EXPECT_EQ(write_recovery_copies(*h.state, h.recovery.get()), true);
    EXPECT_FALSE(fs::exists(slot4 / "document.pdf"));
    EXPECT_TRUE(fs::exists(slot1 / "document.pdf"));

    // A slot that cannot be written does not keep the others from theirs.
    h.modify_active();
    // A plain file now stands where the slot folder of session 1 belongs, so that write must fail.
    // Removing the record of session 4 makes sure that the one found at the end was written by
    // this call.
    fs::remove_all(slot1);
    folivane_test::write_file(slot1, "in the way");
    fs::remove(slot4 / "record.json");
    auto written = write_recovery_copies(*h.state, h.recovery.get());
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with("Failed to write the recovery copy: ")) << written.error();
    EXPECT_TRUE(RecoveryStore::pending(slot4).has_value());
}

TEST(RecoveryCopies, SignedDocumentsKeepTheirSignedBytes) {
    folivane_test::TempDir dir("recovery-signed");
    RecoveryHarness h(dir.path());
    const auto fixture = odt::signed_document();
    h.open(odt::open_ok(fixture.bytes));
    // A metadata change can be appended behind the signed bytes. The copy must then begin with the
    // original file, byte for byte, since a signature covers exact byte ranges.
    ASSERT_EQ(h.call("set_metadata", R"({"title":"after"})"), "ok:null");
    ASSERT_EQ(write_recovery_copies(*h.state, h.recovery.get()), true);
    const fs::path slot = dir.path() / "slots" / slot_name(launch_id(dir.path()), 1);
    const auto copy = odt::read_file(slot / "document.pdf");
    // Checked before the comparison, which reads as many bytes from the copy as the fixture has.
    ASSERT_GT(copy.size(), fixture.bytes.size());
    EXPECT_TRUE(std::equal(fixture.bytes.begin(), fixture.bytes.end(), copy.begin()));

    // Redaction cannot be appended, as the old metadata would stay readable in the earlier bytes.
    // The copy is now a full rewrite and no longer starts with the signed file.
    ASSERT_EQ(h.call("redact_metadata"), "ok:null");
    ASSERT_EQ(write_recovery_copies(*h.state, h.recovery.get()), true);
    const auto rewritten = odt::read_file(slot / "document.pdf");
    EXPECT_FALSE(std::equal(fixture.bytes.begin(), fixture.bytes.end(), rewritten.begin()));
}

// Sets access and modification time to the given number of seconds before now, so that a test can
// make old files without waiting.
void set_age(const fs::path& file, int seconds) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(RecoveryCommands, RestoreAdoptDiscard) {
    df::ScratchHome home;
    const fs::path root = home.root() / "state" / "recovery";
    RecoveryHarness h(root);
    EXPECT_EQ(h.call("restore_recovery"), err("there is no recovery copy to restore"));
    EXPECT_EQ(h.call("discard_recovery"), "ok:null");
    EXPECT_EQ(h.call("pending_recovery"), "ok:null");

    put_slot(root / "slots" / "l3-s1", record_at(100));
    put_slot(root / "slots" / "l3-s2", record_at(50, "/home/u/b.pdf"));
    // Replaces the placeholder with a real PDF, because the restored file is opened further down.
    folivane_test::write_file(root / "slots" / "l3-s2" / "document.pdf", df::text_document({"recovered"}));
    EXPECT_EQ(h.call("pending_recoveries"),
              R"(ok:[{"slot":"l3-s2","originalPath":"/home/u/b.pdf","savedAt":50,"appVersion":"1.1.2"},)"
              R"({"slot":"l3-s1","originalPath":"/home/u/a.pdf","savedAt":100,"appVersion":"1.1.2"}])");

    folivane_test::write_file(root / "restored-1-0.pdf", "old");
    folivane_test::write_file(root / "restored-1-1.pdf", "recent");
    // One second on either side of an hour: restoring sweeps away restored files older than that
    // and leaves the more recent one.
    set_age(root / "restored-1-0.pdf", 3601);
    set_age(root / "restored-1-1.pdf", 3599);
    // The counter is shared by the whole process and other tests may have advanced it, so the
    // expected names are built from its present value.
    const std::uint64_t counter = RESTORED.load();
    // Without a slot name the first of the list is taken, here "l3-s2" with time 50. The answer is
    // the path of a new file in the recovery folder, and the slot keeps its own copy.
    const std::string restored = nlohmann::json::parse(h.call("restore_recovery").substr(3));
    EXPECT_TRUE(restored.ends_with(fmt::format("-{}.pdf", counter))) << restored;
    EXPECT_EQ(fs::path(restored).parent_path(), root);
    EXPECT_EQ(folivane_test::read_file(restored), folivane_test::read_file(root / "slots" / "l3-s2" / "document.pdf"));
    EXPECT_FALSE(fs::exists(root / "restored-1-0.pdf"));
    EXPECT_TRUE(fs::exists(root / "restored-1-1.pdf"));
    const std::string again = h.call("restore_recovery", R"({"slot":"l3-s1"})");
    EXPECT_TRUE(again.ends_with(fmt::format("-{}.pdf\"", counter + 1))) << again;

    for (const char* bad : {R"({"slot":"a.b"})", R"({"slot":"../x"})"}) {
        EXPECT_EQ(h.call("restore_recovery", bad), err("the recovery slot name is not valid"));
        EXPECT_EQ(h.call("discard_recovery", bad), err("the recovery slot name is not valid"));
    }
    // The name is well formed but there is no such slot, so the failure comes from the file system
    // and only the start of the message is compared.
    const std::string missing = h.call("restore_recovery", R"({"slot":"l9-s9"})");
    EXPECT_TRUE(missing.starts_with("err:\"Failed to restore the recovery copy: ")) << missing;

    // Adopting: the open document stands in for the lost file.
    EXPECT_EQ(h.call("adopt_recovered_document", R"({"originalPath":"/home/u/b.pdf"})"), err("No PDF file open"));
    h.open(odt::open_ok(odt::read_file(restored)), restored);
    EXPECT_EQ(h.call("adopt_recovered_document", R"({"originalPath":"relative.pdf"})"),
              err("Only absolute filesystem paths are accepted"));
    EXPECT_EQ(h.call("adopt_recovered_document", R"({"originalPath":"/etc/passwd"})"),
              err("Path must have an allowed file extension"));
    // The refused calls above have left the path as it was.
    EXPECT_EQ(h.call("get_current_path"), "ok:" + nlohmann::json(restored).dump());
    h.modify_active();
    EXPECT_EQ(h.call("adopt_recovered_document", R"({"originalPath":"/home/u/b.pdf"})"), "ok:null");
    EXPECT_EQ(h.call("get_current_path"), R"(ok:"/home/u/b.pdf")");
    EXPECT_EQ(h.call("has_unsaved_changes"), "ok:true");
    // Undo returns to the content as it was opened, yet the document stays unsaved: the file at
    // the adopted path does not hold that content.
    EXPECT_TRUE(h.call("undo_document").starts_with("ok:"));
    EXPECT_EQ(h.call("has_unsaved_changes"), "ok:true");
    // Without an original path the document becomes one that was never saved, so the path into the
    // recovery folder is dropped.
    EXPECT_EQ(h.call("adopt_recovered_document"), "ok:null");
    EXPECT_EQ(h.call("get_current_path"), "ok:null");

    // As with restoring, no name means the first slot of the list; discarding it again by name is
    // no error.
    EXPECT_EQ(h.call("discard_recovery"), "ok:null");
    EXPECT_FALSE(fs::exists(root / "slots" / "l3-s2" / "record.json"));
    EXPECT_TRUE(fs::is_directory(root / "slots" / "l3-s2"));
    EXPECT_EQ(h.call("discard_recovery", R"({"slot":"l3-s2"})"), "ok:null");
}

TEST(RecoveryCommands, WithoutARecoveryFolder) {
    {
        RecoveryHarness h(std::nullopt);
        EXPECT_EQ(h.call("pending_recovery"), "ok:null");
        EXPECT_EQ(h.call("pending_recoveries"), "ok:[]");
        EXPECT_EQ(h.call("restore_recovery"), err("the recovery folder is not available"));
        EXPECT_EQ(h.call("discard_recovery", R"({"slot":"x"})"), err("the recovery folder is not available"));
        // A modified document is needed here so that there is a copy to write and the missing
        // folder matters.
        h.open_text("x");
        h.modify_active();
        EXPECT_EQ(write_recovery_copies(*h.state, h.recovery.get()).error(), "the recovery folder is not available");
        EXPECT_EQ(write_recovery_copies(*h.state, nullptr).error(), "the recovery folder is not available");
    }
    // No recovery state is registered at all here, and the commands answer just as they do without
    // a folder.
    Harness bare;
    register_session_commands(bare.dispatcher);
    EXPECT_EQ(bare.call("pending_recoveries"), "ok:[]");
    EXPECT_EQ(bare.call("restore_recovery"), err("the recovery folder is not available"));
}

}  // namespace

namespace {

// The writer half of the crash check, run by hand in a process of its own
// (XDG_STATE_HOME and HOME set by the caller): four documents open,
// sessions 2 and 3 closed, 1 and 4 changed, copies written, then the
// process is killed. The next process lists and restores the copies.
TEST(RecoveryCrash, DISABLED_WriterKilledAfterItsCopies) {
    RecoveryHarness h(default_root());
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const fs::path docs = fs::path(home) / "Documents";
    fs::create_directories(docs);
    for (int n = 1; n <= 4; ++n) {
        const fs::path file = docs / fmt::format("crash-{}.pdf", n);
        folivane_test::write_file(file, df::text_document({fmt::format("Document {}", n)}));
        h.open(odt::open_ok(odt::read_file(file)), file.string());
    }
    ASSERT_TRUE(h.state->with_sessions([&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) {
        ASSERT_TRUE(book.close(doc, path, 2).has_value());
        ASSERT_TRUE(book.close(doc, path, 3).has_value());
    }));
    // Session 4 was opened last and is still active after the two closings, so it gets this
    // watermark; session 1 has to be activated before it can get its own.
    ASSERT_TRUE(h.call("add_watermark", R"({"text":"EDITED FOUR","opacity":1})").starts_with("ok:"));
    ASSERT_TRUE(h.state->with_sessions([&](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot& path) {
        ASSERT_TRUE(book.activate(doc, path, 1));
    }));
    ASSERT_TRUE(h.call("add_watermark", R"({"text":"EDITED ONE","opacity":1})").starts_with("ok:"));
    ASSERT_EQ(write_recovery_copies(*h.state, h.recovery.get()), true);
    std::printf("launch %llu wrote its copies\n", static_cast<unsigned long long>(launch_id(default_root())));
    // SIGKILL ends the process without flushing buffers, so the line with the launch number would
    // be lost if the output is piped.
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

}  // namespace

namespace {

// How long write_recovery_copies holds the document locks (only the
// in-memory copies are made under them) against its whole time, for two
// modified copies of the file named by FOLIVANE_RECOVERY_BENCH_PDF. Run by
// hand; it measures and prints, it asserts no time.
TEST(RecoveryTiming, DISABLED_LockTimeAgainstTotal) {
    const char* file = std::getenv("FOLIVANE_RECOVERY_BENCH_PDF");
    if (!file) GTEST_SKIP() << "FOLIVANE_RECOVERY_BENCH_PDF is not set";
    folivane_test::TempDir dir("recovery-timing");
    RecoveryHarness h(dir.path());
    // The second opening parks the first document, which gives one active and one parked session,
    // both modified.
    for (int n = 0; n < 2; ++n) {
        h.open(odt::open_ok(odt::read_file(file)));
        h.modify_active();
    }
    using Clock = std::chrono::steady_clock;
    // The locked part on its own: the copies of both documents in memory.
    const auto locked_start = Clock::now();
    ASSERT_TRUE(h.state->with_sessions([](AppState::Book& book, AppState::DocSlot& doc, AppState::PathSlot&) {
        ASSERT_TRUE(doc->serialize_full().has_value());
        for (auto& parked : book.parked_mut()) ASSERT_TRUE(parked.document.serialize_full().has_value());
    }));
    const double locked = std::chrono::duration<double>(Clock::now() - locked_start).count();
    // The whole write makes its own copies in memory again, so the total already includes a locked
    // part like the one just measured; the two times are not to be added.
    const auto total_start = Clock::now();
    ASSERT_EQ(write_recovery_copies(*h.state, h.recovery.get()), true);
    const double total = std::chrono::duration<double>(Clock::now() - total_start).count();
    std::printf("two copies of %s (%llu bytes): under the locks %.3f s, whole write %.3f s\n", file,
                static_cast<unsigned long long>(fs::file_size(file)), locked, total);
}

}  // namespace

}  // namespace recovery_test
