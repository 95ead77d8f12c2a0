/*
 * Exercises saving a file by writing a temporary one beside the target and renaming it over, along
 * with the in-place fallback for folders that refuse new files. The tests steer failures through a
 * fault hook that receives a step and returns an errno value, or 0 to let the step go on. After
 * each save they look at the target's content and often at its mode bits and the names left in the
 * folder. The fixture gives every test its own scratch tree, and two tests fork a child so that a
 * file size limit or a kill does not hit the test process.
 */
#include "folivane_lib/atomic_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "folivane_lib/app_dirs.hpp"
#include "folivane_support/log.hpp"

namespace atomic_file_test {

namespace {

namespace fs = std::filesystem;
using namespace folivane_lib::atomic_file;
namespace hooks = folivane_lib::atomic_file::testing;
using Step = hooks::Step;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates an existing file. The temporary stream is closed at the end of the statement, so the
// content is in the file before the caller goes on.
void write_file(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. If stat
// fails, the zeroed struct makes the result 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Sorted because directory iteration has no defined order. A missing folder gives an empty list,
// just like an empty one.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A scratch folder that also serves as the XDG state folder, so in-place
// backups land inside it; any fault hook is removed at the end.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in the buffer itself, so it needs a writable
        // string rather than a literal.
        std::string tmpl = (fs::temp_directory_path() / "folivane-atomic-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        dir_ = root_ / "docs";
        fs::create_directory(dir_);
        if (const char* old = std::getenv("XDG_STATE_HOME")) old_state_ = old;
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }
    void TearDown() override {
        // Also covers a test that an ASSERT ended early, before it could clear its own hook; the
        // hook would otherwise carry over into the next test.
        hooks::set_fault_hook(nullptr);
        if (old_state_) {
            ::setenv("XDG_STATE_HOME", old_state_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
        // With an error code remove_all does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path backups() const { return root_ / "state" / "com.folivane.app" / "save-backups"; }

    fs::path root_, dir_;
    // Empty when XDG_STATE_HOME was unset before the test, so TearDown unsets it instead of
    // setting it to an empty string.
    std::optional<std::string> old_state_;
};

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile) {
    fs::path target = dir_ / "Report.pdf";
    write_file(target, "old content");
    ASSERT_TRUE(replace(target, bytes_of("new content")).has_value());
    EXPECT_EQ(read_file(target), "new content");
    // The exact list also shows that no hidden temporary file was left, since directory iteration
    // returns dot files too.
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"Report.pdf"});

    ASSERT_TRUE(replace(target, {}).has_value());  // empty content, empty file
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFileTest, KeepsPermissionBitsAndCreatesFilesUnderTheUmask) {
    fs::path shared = dir_ / "shared.pdf";
    write_file(shared, "x");
    ::chmod(shared.c_str(), 0640);
    // The rename puts a new file at the path, so the old mode survives only if the save carries it
    // over. Two different modes are tried so that a fixed default cannot pass for both.
    ASSERT_TRUE(replace(shared, bytes_of("y")).has_value());
    EXPECT_EQ(mode_of(shared), 0640u);

    fs::path own = dir_ / "own.pdf";
    write_file(own, "x");
    ::chmod(own.c_str(), 0600);
    ASSERT_TRUE(replace(own, bytes_of("y")).has_value());
    EXPECT_EQ(mode_of(own), 0600u);

    // A new file gets what any new file gets: 0666 less the umask.
    struct NewFile {
        mode_t mask;
        unsigned mode;
    };
    // For example, 0666 with mask 022 loses the write bits of group and others and gives 0644.
    for (NewFile c : {NewFile{0, 0666u}, NewFile{022, 0644u}, NewFile{077, 0600u}}) {
        fs::path fresh = dir_ / fmt::format("fresh-{:o}.pdf", c.mask);
        // The mask belongs to the whole process. It is put back before the ASSERT below, which may
        // leave the test early.
        mode_t old_mask = ::umask(c.mask);
        auto made = replace(fresh, bytes_of("z"));
        ::umask(old_mask);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(mode_of(fresh), c.mode) << "umask " << std::oct << c.mask;
    }
}

TEST_F(AtomicFileTest, Refusals) {
    // A rename needs write access to the folder, not to the file, so it could replace a read-only
    // file. The refusal therefore has to come from a check of the target itself.
    fs::path read_only = dir_ / "locked.pdf";
    write_file(read_only, "keep me");
    ::chmod(read_only.c_str(), 0444);
    struct Case {
        fs::path target;
        IoError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"docs/relative.pdf", IoError::Kind::InvalidInput, "target must be an absolute path with a parent directory"},
        {"/", IoError::Kind::InvalidInput, "target must be an absolute path with a parent directory"},
        {dir_ / "..", IoError::Kind::InvalidInput, "target has no file name"},
        {read_only, IoError::Kind::PermissionDenied, "the file is read-only; save a copy with Save As"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        auto r = replace(c.target, bytes_of("new"));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
    }
    // A refused save must leave the old content, the mode and the folder listing as they were.
    EXPECT_EQ(read_file(read_only), "keep me");
    EXPECT_EQ(mode_of(read_only), 0444u);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"locked.pdf"});
}

TEST_F(AtomicFileTest, TemporaryNames) {
    std::string pid = std::to_string(::getpid());
    EXPECT_EQ(temp_name("Report.pdf", 0), ".Report.pdf.folivane-save-" + pid + "-0.tmp");
    // 40 code points, not bytes: 39 letters and one two-byte letter stay,
    // the rest goes.
    std::string long_name = std::string(39, 'a') + "\xc3\xa9" + "tail-of-a-long-name.pdf";
    // The kept part is 40 code points but 41 bytes; a cut after 40 bytes would split the two-byte
    // letter.
    EXPECT_EQ(temp_name(long_name, 7), "." + std::string(39, 'a') + "\xc3\xa9" + ".folivane-save-" + pid + "-7.tmp");

    // Only the temporary name is shortened; the saved file keeps its full name.
    fs::path target = dir_ / long_name;
    ASSERT_TRUE(replace(target, bytes_of("x")).has_value());
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{long_name});
}

TEST_F(AtomicFileTest, GivesUpAfterSixteenTakenNames) {
    fs::path target = dir_ / "busy.pdf";
    write_file(target, "old");
    // Learn the next sequence number, then occupy the next sixteen names.
    auto probe = create_unique(root_, "probe");
    ASSERT_TRUE(probe.has_value());
    std::string probe_name = probe->first.filename().string();
    // For a probe ending in "-5.tmp", the text after the last dash is "5.tmp"; stoull stops at the
    // dot and yields 5, so next is 6. This relies on create_unique and replace drawing from one
    // sequence, with no other save in between. The probe lies in root_, outside the folder under
    // test.
    std::uint64_t next = std::stoull(probe_name.substr(probe_name.rfind('-') + 1)) + 1;
    for (std::uint64_t s = next; s < next + 16; ++s) write_file(dir_ / temp_name("busy.pdf", s), "");
    auto r = replace(target, bytes_of("new"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, IoError::Kind::AlreadyExists);
    EXPECT_EQ(r.error().message, "could not find a free temporary file name next to the target");
    EXPECT_EQ(read_file(target), "old");
    // The next attempt gets a free name again.
    ASSERT_TRUE(replace(target, bytes_of("new")).has_value());
    EXPECT_EQ(read_file(target), "new");
}

TEST_F(AtomicFileTest, FailuresBeforeTheRenameLeaveTheTargetIntact) {
    // These steps all come before the target changes. The file is rewritten in each pass, so every
    // step starts from the same content and mode.
    for (Step step : {Step::WriteTemp, Step::SyncTemp, Step::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        fs::path target = dir_ / "doc.pdf";
        write_file(target, "the old content");
        ::chmod(target.c_str(), 0640);
        hooks::set_fault_hook([step](Step s) { return s == step ? EIO : 0; });
        auto r = replace(target, bytes_of("the new content, longer than the old"));
        hooks::set_fault_hook(nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().os_error, EIO);
        EXPECT_EQ(read_file(target), "the old content");
        EXPECT_EQ(mode_of(target), 0640u);
        // The temporary file must be gone as well, even when the failure came after it was
        // written.
        EXPECT_EQ(names_in(dir_), std::vector<std::string>{"doc.pdf"});
    }
}

TEST_F(AtomicFileTest, FullFilesystemLeavesTheTargetIntact) {
    // A child with a small file size limit: the write of the temporary file
    // fails with EFBIG, as on a full disk.
    fs::path target = dir_ / "doc.pdf";
    std::string old(1000, 'o');
    write_file(target, old);
    // 256 KiB against a limit of 64 KiB, so the write has to fail part of the way through.
    std::vector<std::uint8_t> big(256 * 1024, 'n');
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit is set in the child only, so the parent can still write large files. SIGXFSZ is
    // ignored because its default action would kill the child before the write could return EFBIG.
    // The child leaves through _exit, which skips exit handlers and the fixture's TearDown, so the
    // scratch folder stays for the parent's checks.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            64 * 1024, 64 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = replace(target, big);
        ::_exit(!r.has_value() && r.error().os_error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with EFBIG";
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"doc.pdf"});
}

// The folder is not writable (a file granted on its own): creating the
// temporary file is refused, which the hook stands in for (the tests may
// run as root, whom file permissions do not stop).
int deny_temp(Step s) { return s == Step::CreateTemp ? EACCES : 0; }

TEST_F(AtomicFileTest, UnwritableFolderNewFileIsCreatedAtItsPath) {
    // The capture must exist before the save so that it receives the message checked below.
    folivane_support::log::ScopedCapture cap;
    hooks::set_fault_hook(deny_temp);
    fs::path target = dir_ / "granted.pdf";
    ASSERT_TRUE(replace(target, bytes_of("fresh")).has_value());
    EXPECT_EQ(read_file(target), "fresh");
    // The umask can only be read by setting it, so it is set to 0 for a moment and then restored.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode_of(target), 0666u & ~mask);
    EXPECT_TRUE(cap->contains("save: no write access to the folder; creating the file at the granted path"));
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"granted.pdf"});
}

TEST_F(AtomicFileTest, UnwritableFolderExistingFileIsOverwrittenInPlace) {
    folivane_support::log::ScopedCapture cap;
    fs::path target = dir_ / "granted.pdf";
    write_file(target, "the old and rather longer content");
    ::chmod(target.c_str(), 0640);
    hooks::set_fault_hook(deny_temp);
    ASSERT_TRUE(replace(target, bytes_of("new")).has_value());
    EXPECT_EQ(read_file(target), "new");  // the old tail is cut off
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_TRUE(cap->contains("save: no write access to the folder; replacing the file in place with a backup"));
    // Backups live in our private folder, only while the overwrite runs.
    EXPECT_EQ(mode_of(backups()), 0700u);
    // names_in would also return an empty list for a missing folder; the mode check above shows
    // that the folder really exists.
    EXPECT_TRUE(names_in(backups()).empty());
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"granted.pdf"});
}

TEST_F(AtomicFileTest, FailedInPlaceOverwriteRestoresTheOldContent) {
    fs::path target = dir_ / "granted.pdf";
    std::string old(10000, 'o');
    write_file(target, old);
    // The overwrite fails half-way, like a disk that fills up.
    hooks::set_fault_hook([](Step s) { return s == Step::CreateTemp ? EACCES : s == Step::WriteInPlace ? ENOSPC : 0; });
    // The new content is twice as long as the old, so a restore has to bring back the length as
    // well as the bytes. RestoreInPlace gets 0 from the hook and may succeed, yet the caller still
    // sees the ENOSPC of the overwrite.
    auto r = replace(target, std::vector<std::uint8_t>(20000, 'n'));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().os_error, ENOSPC);
    EXPECT_EQ(read_file(target), old);
    EXPECT_TRUE(names_in(backups()).empty());
}

TEST_F(AtomicFileTest, FailedRestoreKeepsBothCopiesInThePrivateFolder) {
    folivane_support::log::ScopedCapture cap;
    fs::path target = dir_ / "granted.pdf";
    write_file(target, std::string(1000, 'o'));
    // The first error forces the in-place path, the second breaks the overwrite, and the third
    // breaks putting the old content back.
    hooks::set_fault_hook([](Step s) {
        if (s == Step::CreateTemp) return EACCES;
        if (s == Step::WriteInPlace || s == Step::RestoreInPlace) return EIO;
        return 0;
    });
    auto r = replace(target, std::vector<std::uint8_t>(2000, 'n'));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().os_error, EIO);
    // The failure is reported, and a flushed copy of each version is kept.
    auto kept = names_in(backups());
    ASSERT_EQ(kept.size(), 2u);
    fs::path backup, staged;
    // The prefix tells the two files apart: the backup holds the old content, the other file the
    // new content that was to be written. If both names fell on one side, one path would stay
    // empty and an ASSERT below would stop the test.
    for (const auto& name : kept) (name.starts_with(".backup.") ? backup : staged) = backups() / name;
    ASSERT_FALSE(backup.empty());
    ASSERT_FALSE(staged.empty());
    EXPECT_EQ(read_file(backup), std::string(1000, 'o'));
    EXPECT_EQ(read_file(staged), std::string(2000, 'n'));
    EXPECT_EQ(mode_of(backup), 0600u);
    // Built with the same function as the error, so the expected log text does not depend on the
    // system's wording.
    std::string eio = IoError::from_errno(EIO).message;
    EXPECT_TRUE(cap->contains("save: in-place write failed (" + eio + ") and restoring failed (" + eio +
                              "); the previous version is kept at " + backup.string()));
}

TEST_F(AtomicFileTest, VerifyWrittenReportsAMismatch) {
    fs::path p = dir_ / "x.pdf";
    write_file(p, "abc");
    EXPECT_TRUE(verify_written(p, bytes_of("abc")).has_value());
    auto r = verify_written(p, bytes_of("abcd"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "the saved file does not match what was written (3 bytes on disk, 4 expected)");
    // Same length but a different last byte, so comparing sizes alone would not be enough.
    EXPECT_FALSE(verify_written(p, bytes_of("abd")).has_value());
}

// Kills a child that saves alternating contents at random moments: the
// target must always hold one of the two complete contents.
TEST_F(AtomicFileTest, KilledSavesLeaveOldOrNewContent) {
    fs::path target = dir_ / "doc.pdf";
    // The two contents differ in letter and length (307200 and 204817 bytes), so a cut-off or
    // mixed file equals neither.
    const std::string a(300 * 1024, 'a');
    const std::string b(200 * 1024 + 17, 'b');
    // The fixed seed repeats the same delays in each run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int rounds = 20;
    // Text that is not a number becomes 0 in atoi, and max raises it to one round.
    if (const char* env = std::getenv("FOLIVANE_KILL_ROUNDS")) rounds = std::max(1, std::atoi(env));
    int seen_a = 0, seen_b = 0;
    for (int round = 0; round < rounds; ++round) {
        write_file(target, a);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto va = bytes_of(a), vb = bytes_of(b);
            // The first save writes b, because the file already holds a; after that the contents
            // alternate until the kill.
            for (int i = 0;; ++i) {
                // A failed save ends the child with a normal exit, which the WIFSIGNALED check in
                // the parent reports.
                if (!replace(target, (i % 2) ? va : vb).has_value()) ::_exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting until the child is gone ensures that nothing is still writing when the target is
        // read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";
        std::string content = read_file(target);
        ASSERT_TRUE(content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
        (content == a ? seen_a : seen_b)++;
        // A killed save may leave its hidden temporary file behind.
        for (const auto& name : names_in(dir_)) {
            // Removed so that leftovers do not pile up over the rounds.
            if (name != "doc.pdf") fs::remove(dir_ / name);
        }
    }
    // Recorded, not checked, since timing decides the split. The count for a includes both the
    // starting content and later saves that wrote a again.
    RecordProperty("old_content_seen", seen_a);
    RecordProperty("new_content_seen", seen_b);
}

}  // namespace

}  // namespace atomic_file_test
