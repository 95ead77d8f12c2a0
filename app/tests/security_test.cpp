/*
 * Tests the export path policy against a throwaway home: extension parsing, checks on files to
 * open, allowed output locations, symbolic links, attachment names and lossy UTF-8. The purely
 * textual checks run as plain tests on literal paths, while those that resolve folders use a
 * fixture that points HOME and TMPDIR into a fresh temporary tree for one test. Refusals are
 * compared by their full message, which also pins which check answers first when a path breaks
 * several rules.
 */
#include "folivane_lib/security.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace security_test {

namespace {

namespace fs = std::filesystem;
using namespace folivane_lib::security;

// Rows of optional strings wrap this in std::string, because a string_view does not convert to
// std::string implicitly.
constexpr std::string_view OUTSIDE =
    "Output path is outside the allowed export locations. Use the native save dialog for unrestricted locations.";

// Sets an environment variable for the lifetime of the guard.
class ScopedEnv {
public:
    // The old value is copied before setenv, since the pointer from getenv may no longer hold it
    // once the variable changes.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset is removed again rather than left empty, since code reading it can
    // tell the two apart.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A home folder with Documents, Downloads, Desktop and Music, and a
// temporary folder of its own, so that no real location of the machine is
// an allowed export location during the test.
class PolicyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to run before TMPDIR is replaced below, because temp_directory_path reads that
        // variable.
        std::string tmpl = (fs::temp_directory_path() / "folivane-policy-XXXXXX").string();
        // mkdtemp fills in the X's inside the buffer and creates the folder. The canonical form
        // matters where the temporary folder is itself reached through a link: the policy returns
        // resolved paths, and the tests compare them with paths built from root_.
        root_ = fs::canonical(::mkdtemp(tmpl.data()));
        home_ = root_ / "home";
        for (const char* d : {"Documents", "Downloads", "Desktop", "Music"}) fs::create_directories(home_ / d);
        fs::create_directories(root_ / "tmp");
        // emplace builds the guard in place. Assigning from a temporary would run that temporary's
        // destructor and put the old value back at once.
        home_env_.emplace("HOME", home_.string());
        tmp_env_.emplace("TMPDIR", (root_ / "tmp").string());
    }
    void TearDown() override {
        home_env_.reset();
        tmp_env_.reset();
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing, and links inside the tree
        // are removed without following them.
        fs::remove_all(root_, ec);
    }
    std::string docs(std::string_view name) const { return (home_ / "Documents" / name).string(); }
    std::string music(std::string_view name) const { return (home_ / "Music" / name).string(); }

    fs::path root_, home_;
    std::optional<ScopedEnv> home_env_, tmp_env_;
};

TEST(PathPolicy, ExtensionLower) {
    // An empty extension and none at all are different results: "/a/name." ends in a dot and gives
    // "", while a leading dot, as in ".profile", starts no extension. Only the part after the last
    // dot counts, so "archive.tar.GZ" gives "gz".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/a/Report.PDF", "pdf"},      {"/a/archive.tar.GZ", "gz"}, {"/a/name.", ""},
        {"/a/.profile", std::nullopt}, {"/a/README", std::nullopt}, {"/a/b.pdf/..", std::nullopt},
        {"/a/x.\xff", std::nullopt},  // not UTF-8
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(extension_lower(path), ext) << path;
}

TEST(PathPolicy, ExistingFileChecks) {
    struct Case {
        const char* path;
        const char* message;  // nullptr: accepted unchanged
    };
    // None of these files is created, so acceptance rests on the text of the path alone. ".pdf" is
    // answered as having no extension and ".hidden.pdf" as hidden, which shows the extension check
    // coming before the dot-file check.
    const Case cases[] = {
        {"/Users/me/Report.PDF", nullptr},
        {"/Users/me//./Report.pdf", nullptr},
        {"", "Path is empty"},
        {"Report.pdf", "Only absolute filesystem paths are accepted"},
        {"/Users/me/../root/x.pdf", "Path traversal components are not accepted"},
        {"/Users/me/.hidden.pdf", "Hidden dot-files are not accepted for PDF workflows"},
        {"/Users/me/.pdf", "Path must have an allowed file extension"},
        {"/Users/me/notes.txt", "Unsupported file extension '.txt'. Allowed: pdf"},
        {"/Users/me/README", "Path must have an allowed file extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = validate_existing_file(c.path, PDF_EXTENSIONS);
        if (c.message) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.message);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(*r, c.path);
        }
    }
    // The explicit length of 10 keeps the bytes after the null; built from the bare literal, the
    // string would end at "/a/b".
    std::string with_nul("/a/b\0c.pdf", 10);
    EXPECT_EQ(validate_existing_file(with_nul, PDF_EXTENSIONS).error(), "Path contains an invalid null byte");
    EXPECT_EQ(validate_existing_file("/k/id.key", CERTIFICATE_EXTENSIONS).error(),
              "Unsupported file extension '.key'. Allowed: p12, pfx");
}

TEST_F(PolicyFixture, PdfOutputLocations) {
    // Music is not an allowed location, so a path here can pass only through the open document.
    std::string open_doc = music("open.pdf");
    // The temporary stream closes at the end of the statement. The file must exist, as an open
    // document that is missing grants nothing.
    std::ofstream(open_doc) << "%PDF-1.7";
    fs::create_directories(home_ / "Documents2");
    struct Case {
        std::string path;
        std::optional<std::string> open_document;
        std::optional<std::string> message;  // none: accepted
    };
    const Case cases[] = {
        {docs("out.pdf"), std::nullopt, std::nullopt},
        {(home_ / "Downloads" / "sub" / ".." / "x.pdf").string(), std::nullopt,
         "Path traversal components are not accepted"},
        {(root_ / "tmp" / "x.pdf").string(), std::nullopt, std::nullopt},
        {docs("out.docx"), std::nullopt, "Unsupported file extension '.docx'. Allowed: pdf"},
        {music("out.pdf"), std::nullopt, std::string(OUTSIDE)},
        {music("out.pdf"), open_doc, std::nullopt},  // beside the open document
        {open_doc, open_doc, std::nullopt},
        // A sibling whose name only begins like an allowed folder is not
        // inside it.
        {(home_ / "Documents2" / "x.pdf").string(), std::nullopt, std::string(OUTSIDE)},
        {docs("missing/x.pdf"), std::nullopt, "Cannot access output directory: No such file or directory (os error 2)"},
        {"/", std::nullopt, "Output path must include a file or directory name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = validate_pdf_output_path(c.path, c.open_document);
        if (c.message) {
            ASSERT_FALSE(r.has_value()) << *r;
            EXPECT_EQ(r.error(), *c.message);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error();
            // root_ is canonical, so resolving the folder changes nothing and the normalized input
            // is the expected result.
            EXPECT_EQ(*r, fs::path(c.path).lexically_normal().string());
        }
    }
    // The dialog allows any folder.
    auto dialog = validate_dialog_output_path(music("out.pdf"), PDF_EXTENSIONS);
    ASSERT_TRUE(dialog.has_value()) << dialog.error();
    EXPECT_EQ(*dialog, music("out.pdf"));
    EXPECT_EQ(validate_dialog_output_path(music("page.gif"), IMAGE_EXPORT_EXTENSIONS).error(),
              "Unsupported file extension '.gif'. Allowed: png, jpg, jpeg");
    // ".x.png" passes the extension check with "png" and is still refused, so the dialog lifts the
    // location rule but not the name rules.
    EXPECT_EQ(validate_dialog_output_path(music(".x.png"), IMAGE_EXPORT_EXTENSIONS).error(),
              "Hidden dot-files are not accepted for PDF workflows");
}

TEST_F(PolicyFixture, SymbolicLinks) {
    // A folder that is a link to Documents is resolved and accepted.
    fs::create_directory_symlink(home_ / "Documents", root_ / "docs-link");
    // The link lies directly in root_, outside every allowed folder, so it passes only if the
    // parent is resolved before the location is judged.
    auto through = validate_pdf_output_path((root_ / "docs-link" / "a.pdf").string(), std::nullopt);
    ASSERT_TRUE(through.has_value()) << through.error();
    EXPECT_EQ(*through, docs("a.pdf"));
    // An output that is itself a link is refused, wherever it points.
    fs::create_symlink(home_ / "Music" / "elsewhere.pdf", home_ / "Documents" / "link.pdf");
    // The link dangles, since elsewhere.pdf is never created. A check that followed it would find
    // no file and miss the link.
    EXPECT_EQ(validate_pdf_output_path(docs("link.pdf"), std::nullopt).error(),
              "Output path must not target a symbolic link");
    EXPECT_EQ(validate_dialog_output_path(docs("link.pdf"), PDF_EXTENSIONS).error(),
              "Output path must not target a symbolic link");
}

TEST_F(PolicyFixture, OutputFolders) {
    // The folder "Pages" does not exist yet; only its parent has to be an allowed location.
    auto pages = validate_output_dir(docs("Pages"), std::nullopt);
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_EQ(*pages, docs("Pages"));
    // The location itself is not an output folder: its parent is the home.
    EXPECT_EQ(validate_output_dir((home_ / "Documents").string(), std::nullopt).error(), OUTSIDE);
    // ... unless the open document lies directly in the home folder.
    std::string in_home = (home_ / "doc.pdf").string();
    std::ofstream(in_home) << "%PDF-1.7";
    // The open document makes its own folder, here the home, an allowed parent for Documents.
    EXPECT_TRUE(validate_output_dir((home_ / "Documents").string(), in_home).has_value());
    // An open document that does not exist is ignored.
    EXPECT_EQ(validate_output_dir(music("Pages"), music("gone.pdf")).error(), OUTSIDE);
}

TEST(PathPolicy, AttachmentNames) {
    struct Case {
        const char* name;
        const char* message;
    };
    // Names are trimmed before they are judged and quoted, so " tool.exe\t" is reported as
    // 'tool.exe'. Case is ignored when matching but kept in the message, and a name without an
    // extension is fine, unlike in the path checks.
    const Case cases[] = {
        {"  invoice.pdf ", nullptr},
        {"data.CSV", nullptr},
        {"README", nullptr},
        {"run.Command", "Attachment 'run.Command' has a blocked executable/script extension"},
        {" tool.exe\t", "Attachment 'tool.exe' has a blocked executable/script extension"},
        {"lib.dylib", "Attachment 'lib.dylib' has a blocked executable/script extension"},
        {"a/b.txt", "Attachment name must not contain path separators"},
        {"a\\b.txt", "Attachment name must not contain path separators"},
        {"   ", "Attachment name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ensure_safe_attachment_name(c.name);
        if (c.message) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.message);
        } else {
            EXPECT_TRUE(r.has_value()) << r.error();
        }
    }
}

// A valid but cut-off prefix such as E2 82 collapses into one U+FFFD. In ED A0 80 the second byte
// can never follow ED, so each of the three bytes is replaced on its own.
TEST(PathPolicy, LossyUtf8) {
    EXPECT_EQ(lossy_utf8("plain"), "plain");
    EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape.
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b"),
              "a\xef\xbf\xbd"
              "b");
    // A truncated three-byte sequence is one replacement character.
    EXPECT_EQ(lossy_utf8("\xe2\x82"
                         "x"),
              "\xef\xbf\xbd"
              "x");
    // Surrogates are not UTF-8.
    EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace

}  // namespace security_test
