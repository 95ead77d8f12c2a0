// The recent-file bookmark store and the registry of file accesses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <fstream>

#include "doc_fixtures.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/bookmarks.hpp"
#include "folivane_test/peer_tools.hpp"

namespace bookmarks_test {

namespace {

using namespace folivane_lib;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// Truncating rewrites a file in place, so an existing path goes on naming the same file. The
// stream closes on return, so the text is on disk before the next call looks at it.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Masks off the file type and keeps the permission bits: a regular file with mode 0100600 gives
// 0600. A failed stat fails the test and, as the struct starts zeroed, yields 0.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(FileAccess, MakeResolveStaleAndGone) {
    df::ScratchHome home;
    // The counts below are absolute, so accesses left by an earlier test in the same process have
    // to end first.
    file_access::stop_all();
    const fs::path file = home.docs("a.pdf");
    write_text(file, "first");
    const auto bookmark = file_access::bookmark_for_path(file.string());
    ASSERT_TRUE(bookmark);
    // The second value tells whether the path now holds another file than the one bookmarked:
    // false here, true after the rename below.
    EXPECT_EQ(file_access::resolve_and_start(*bookmark), (std::pair{file.string(), false}));
    // Twice: still one access for the path.
    EXPECT_EQ(file_access::resolve_and_start(*bookmark), (std::pair{file.string(), false}));
    EXPECT_EQ(file_access::active_count(), 1u);

    // A new file put at the same path is not the remembered one.
    const fs::path fresh = home.docs("fresh.pdf");
    write_text(fresh, "second");
    // The rename puts a different file under the old name. Calling write_text on the path would
    // have kept the same file and shown nothing.
    fs::rename(fresh, file);
    EXPECT_EQ(file_access::resolve_and_start(*bookmark), (std::pair{file.string(), true}));

    fs::remove(file);
    EXPECT_EQ(file_access::resolve_and_start(*bookmark), std::nullopt);
    EXPECT_EQ(file_access::bookmark_for_path(file.string()), std::nullopt);
    for (std::string_view bad : {"", "not base64!", "e30=" /* {} */, "WzFd" /* [1] */})
        EXPECT_EQ(file_access::resolve_and_start(bad), std::nullopt) << bad;

    // Paths are compared as text, so a trailing slash finds no access. The path was resolved more
    // than once above, yet one stop ends the access and the next stop finds nothing.
    EXPECT_FALSE(file_access::stop_access(file.string() + "/"));
    EXPECT_TRUE(file_access::stop_access(file.string()));
    EXPECT_FALSE(file_access::stop_access(file.string()));
    EXPECT_EQ(file_access::active_count(), 0u);
}

TEST(FileAccess, StopAllEndsEveryAccess) {
    df::ScratchHome home;
    file_access::stop_all();
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        write_text(home.docs(name), name);
        ASSERT_TRUE(file_access::resolve_and_start(*file_access::bookmark_for_path(home.docs(name).string())));
    }
    EXPECT_EQ(file_access::active_count(), 3u);
    EXPECT_EQ(file_access::stop_all(), 3u);
    EXPECT_EQ(file_access::active_count(), 0u);
}

TEST(BookmarkStore, ReadsOnlyAnObjectOfTexts) {
    // One bad part rejects the whole text: the number 7 beside a good entry gives 0 entries, not
    // 1, and so does a second object after the first. Surrounding white space is accepted.
    const struct {
        std::string text;
        std::size_t entries;
    } cases[] = {
        {R"({"/a.pdf":"QUJD","/b.pdf":"REVG"})", 2},
        {" \n{\"/a.pdf\":\"QUJD\"}\n ", 1},
        {"[\"/a.pdf\"]", 0},
        {R"({"/a.pdf":"QUJD","/b.pdf":7})", 0},
        {"7", 0},
        {R"({"/a.pdf":"QUJD"} {})", 0},
        {"", 0},
        {"{", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_bookmarks(c.text).size(), c.entries) << c.text;
}

TEST(BookmarkStore, RemembersUpTo32KeepingTheNewestPrivately) {
    df::ScratchHome home;
    EXPECT_TRUE(load_bookmarks().empty());
    // A file that does not exist cannot be remembered, and the refused attempt must not create the
    // store either.
    EXPECT_FALSE(remember_bookmark(home.docs("missing.pdf").string()));
    const fs::path store = *bookmarks_store_path();
    EXPECT_EQ(store, home.root() / "state" / "com.folivane.app" / "recent-bookmarks.json");
    EXPECT_FALSE(fs::exists(store));

    std::vector<std::string> paths;
    // The names run from 99.pdf down to 67.pdf. The 33rd file is one over the limit and forces a
    // trim, and the check inside the loop shows that the entry just added survives.
    for (int i = 0; i < 33; ++i) {
        // Names that sort first, so a trim by key order would pick the newest.
        paths.push_back(home.docs(fmt::format("{:02}.pdf", 99 - i)).string());
        write_text(paths.back(), "x");
        ASSERT_TRUE(remember_bookmark(paths.back())) << i;
        EXPECT_TRUE(load_bookmarks().contains(paths.back())) << i;
    }
    const BookmarkMap map = load_bookmarks();
    EXPECT_EQ(map.size(), MAX_BOOKMARKS);
    EXPECT_EQ(map.at(paths.back()), *file_access::bookmark_for_path(paths.back()));
    EXPECT_EQ(mode_of(store), 0600u);
    EXPECT_EQ(mode_of(store.parent_path()), 0700u);

    // A damaged store reads as empty and is replaced by a valid one.
    write_text(store, "[1,2]");
    EXPECT_TRUE(load_bookmarks().empty());
    ASSERT_TRUE(remember_bookmark(paths.front()));
    // A count of 1 shows that the entries from before the damage do not come back.
    EXPECT_EQ(load_bookmarks().size(), 1u);
}

}  // namespace

}  // namespace bookmarks_test
