/*
 * Checks how a failed attempt to open a PDF becomes an OpenError, a stable code plus a detail
 * text. The file tests build a real path in a fresh temporary folder and pass it to
 * read_within_limits, which has to refuse unsuitable paths without hanging and without naming the
 * path. The classification tests mostly feed hand-built engine, object library and path errors to
 * the classify functions and compare code and detail. Two prefixes recur in those details: "Failed
 * to read file: " for I/O errors, and a "Failed to parse PDF: " or "Failed to load PDF for
 * editing: " for the rest.
 */
#include "folivane_lib/open_error.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "folivane_objkit/error.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_engine/error.hpp"

namespace open_error_test {

namespace {

namespace fs = std::filesystem;
using namespace folivane_lib::open_error;

// A folder of its own for one test or one table row, removed with its contents when the object
// goes out of scope. Keep it a plain local: every instance deletes the folder it names, so a copy
// would delete it under the original.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer; a
        // string literal could not be passed.
        std::string tmpl = (fs::temp_directory_path() / "folivane-open-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing. A destructor is
        // noexcept by default, so an exception here would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The stream is a temporary, closed and flushed at the end of this statement, so the file is
// complete when the function returns. Binary mode keeps the byte count exact, which the limit
// tests depend on. Empty content still creates the file.
void write_file(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }

// The code strings and the JSON shape are compared literally, so renaming either breaks this test.
// A new enum value needs its own row here; nothing makes the table complete by itself.
TEST(OpenError, CodeTextsAndJson) {
    const std::pair<OpenErrorCode, std::string_view> cases[] = {
        {OpenErrorCode::Corrupt, "open.corrupt"},
        {OpenErrorCode::NotPdf, "open.not_pdf"},
        {OpenErrorCode::Empty, "open.empty"},
        {OpenErrorCode::EncryptedNeedsPassword, "open.encrypted_needs_password"},
        {OpenErrorCode::WrongPassword, "open.wrong_password"},
        {OpenErrorCode::UnsupportedEncryption, "open.unsupported_encryption"},
        {OpenErrorCode::TooLarge, "open.too_large"},
        {OpenErrorCode::TooManyPages, "open.too_many_pages"},
        {OpenErrorCode::IoDenied, "open.io_denied"},
        {OpenErrorCode::NotFound, "open.not_found"},
        {OpenErrorCode::Unknown, "open.unknown"},
    };
    for (auto [code, text] : cases) EXPECT_EQ(code_text(code), text);
    OpenError e{OpenErrorCode::Empty, "the file is 0 bytes"};
    EXPECT_EQ(e.to_json().dump(), R"({"code":"open.empty","detail":"the file is 0 bytes"})");
}

TEST(OpenError, HidePathReplacesEveryOccurrence) {
    EXPECT_EQ(hide_path("/a/x.pdf: no; /a/x.pdf again", "/a/x.pdf"), "<file>: no; <file> again");
    // An empty path is a case of its own: an empty search string matches at every position, so
    // plain replacing would fill the text with markers or never end.
    EXPECT_EQ(hide_path("nothing here", ""), "nothing here");
}

// make is a plain function pointer, so the lambdas in the table can't capture anything. That is
// why the folder comes in as an argument.
struct ReadCase {
    const char* name;
    // Makes the path to read inside the folder and answers it.
    fs::path (*make)(const fs::path& dir);
    std::uint64_t limit;
    OpenErrorCode code;
    const char* detail;  // exact, or nullptr to check only the code
};

const ReadCase kReadCases[] = {
    {"folder",
     [](const fs::path& d) {
         fs::create_directory(d / "folder.pdf");
         return d / "folder.pdf";
     },
     100, OpenErrorCode::NotPdf, "the path is a folder"},
    {"empty",
     [](const fs::path& d) {
         write_file(d / "empty.pdf", "");
         return d / "empty.pdf";
     },
     100, OpenErrorCode::Empty, "the file is 0 bytes"},
    {"one over the limit",
     [](const fs::path& d) {
         // The content is 8 bytes of header, a newline and two digits, 11 in all, against a limit
         // of 10.
         write_file(d / "big.pdf", "%PDF-1.7\n01");
         return d / "big.pdf";
     },
     10, OpenErrorCode::TooLarge, "the file is 11 bytes; the limit is 10"},
    {"device",
     [](const fs::path& d) {
         // The link has a .pdf name but leads to a device that never reaches an end. The refusal
         // has to come from the type of the link's target, since reading until the end would not
         // stop.
         fs::create_symlink("/dev/zero", d / "zero.pdf");
         return d / "zero.pdf";
     },
     100, OpenErrorCode::NotPdf, "the path is not a regular file"},
};

TEST(OpenError, ReadWithinLimitsRefusals) {
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path p = c.make(dir.path());
        auto r = read_within_limits(p.string(), c.limit);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, c.code);
        if (c.detail) {
            EXPECT_EQ(r.error().detail, c.detail);
        }
    }
}

TEST(OpenError, MissingFileHidesThePath) {
    TempDir dir;
    std::string p = (dir.path() / "missing.pdf").string();
    auto r = read_within_limits(p, MAX_OPEN_BYTES);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, OpenErrorCode::NotFound);
    EXPECT_TRUE(r.error().detail.starts_with("Failed to read file: ")) << r.error().detail;
    // Neither the full path nor the bare file name may show up in the detail, so both are searched
    // for.
    EXPECT_EQ(r.error().detail.find(p), std::string::npos);
    EXPECT_EQ(r.error().detail.find("missing.pdf"), std::string::npos);
}

TEST(OpenError, UnreadableFileIsDenied) {
    // Root may read a file whatever its mode bits say, so the refusal this test waits for would
    // not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: file permissions do not deny reading";
    TempDir dir;
    fs::path p = dir.path() / "secret.pdf";
    write_file(p, "%PDF-1.7");
    // Permissions go only after the content is written. TempDir can still delete the file, because
    // removing an entry needs rights on the folder, not on the file.
    fs::permissions(p, fs::perms::none);
    auto r = read_within_limits(p.string(), MAX_OPEN_BYTES);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, OpenErrorCode::IoDenied);
}

TEST(OpenError, ExactlyTheLimitIsReadAndOneByteMoreIsNot) {
    TempDir dir;
    fs::path p = dir.path() / "exact.pdf";
    // 8 bytes of header, a newline and one digit make 10, equal to the limit passed below. The
    // limit is inclusive; the 11-byte row in kReadCases is the first size refused.
    write_file(p, "%PDF-1.7\n0");
    auto r = read_within_limits(p.string(), 10);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(std::string(r->begin(), r->end()), "%PDF-1.7\n0");

    // The real limit, on a sparse file: refused from its size alone, before
    // anything is read or allocated.
    fs::path huge = dir.path() / "huge.pdf";
    write_file(huge, "");
    fs::resize_file(huge, MAX_OPEN_BYTES + 1);
    auto big = read_within_limits(huge.string(), MAX_OPEN_BYTES);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().code, OpenErrorCode::TooLarge);
    EXPECT_EQ(big.error().detail, "the file is 1073741825 bytes; the limit is 1073741824");
}

TEST(OpenError, FifoNamedPdfDoesNotHang) {
    TempDir dir;
    fs::path p = dir.path() / "pipe.pdf";
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. The read runs on its own thread so that the test can stop waiting after 10
    // seconds.
    auto pending = std::async(std::launch::async, [&] { return read_within_limits(p.string(), MAX_OPEN_BYTES); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Unblock the reader so the test can end, then fail.
        int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        // Opening and closing the write end lets the stuck reader go on to an end of file. Without
        // it the test would hang even after failing, because the destructor of a future from
        // std::async waits for its task.
        if (fd >= 0) ::close(fd);
        FAIL() << "reading a FIFO hung";
    }
    auto r = pending.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, OpenErrorCode::NotPdf);
    EXPECT_EQ(r.error().detail, "the path is not a regular file");
}

TEST(OpenError, EngineErrorClassification) {
    namespace pe = pdf_engine::error;
    // The marker is the five characters "%PDF-", as the "four bytes" row shows by leaving out the
    // dash. After 1020 spaces it ends at byte 1025, one too late; after 1019 it ends at 1024 and
    // counts.
    std::string marker_late(1020, ' ');
    marker_late += "%PDF-1.7";  // the marker is not whole inside the first 1,024 bytes
    std::string marker_in(1019, ' ');
    marker_in += "%PDF-1.7";  // ends exactly at byte 1,024
    // password says whether one was given for the attempt. The same PasswordProtected error means
    // "needs password" without one and "wrong password" with one.
    struct Case {
        const char* name;
        pe::EngineError error;
        bool password;
        std::string bytes;
        OpenErrorCode code;
    };
    // The file's bytes matter just for the rows with a plain "Invalid": marker found means
    // Corrupt, no marker means NotPdf. The size error also arrives as InvalidPdf and is told apart
    // by its text, so a change of the engine's wording would show up elsewhere than in this table.
    const Case cases[] = {
        {"too large", pe::InvalidPdf{"TooLarge(1000, 2)"}, false, "%PDF-1.7", OpenErrorCode::TooLarge},
        {"needs password", pe::Encrypted{"PasswordProtected"}, false, "%PDF-1.7",
         OpenErrorCode::EncryptedNeedsPassword},
        {"wrong password", pe::Encrypted{"PasswordProtected"}, true, "%PDF-1.7", OpenErrorCode::WrongPassword},
        {"unsupported", pe::Encrypted{"UnsupportedAlgorithm"}, false, "%PDF-1.7", OpenErrorCode::UnsupportedEncryption},
        {"other encryption", pe::Encrypted{"Something"}, false, "%PDF-1.7", OpenErrorCode::Corrupt},
        {"damaged with marker", pe::InvalidPdf{"Invalid"}, false, "%PDF-1.7 junk", OpenErrorCode::Corrupt},
        {"marker ends at 1024", pe::InvalidPdf{"Invalid"}, false, marker_in, OpenErrorCode::Corrupt},
        {"marker past 1024", pe::InvalidPdf{"Invalid"}, false, marker_late, OpenErrorCode::NotPdf},
        {"four bytes", pe::InvalidPdf{"Invalid"}, false, "%PDF", OpenErrorCode::NotPdf},
        {"text", pe::InvalidPdf{"Invalid"}, false, "hello, this is text", OpenErrorCode::NotPdf},
        {"io not found", pe::IoError{pe::IoError::Kind::NotFound, "gone", {}}, false, "", OpenErrorCode::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        OpenError e = classify_engine_error(c.error, c.password, bytes);
        EXPECT_EQ(e.code, c.code);
        // The I/O row has a different prefix and carries the bare message "gone"; the other rows
        // keep the engine's full message behind the parse prefix.
        if (c.code != OpenErrorCode::NotFound) {
            EXPECT_EQ(e.detail, "Failed to parse PDF: " + c.error.message());
        } else {
            EXPECT_EQ(e.detail, "Failed to read file: gone");
        }
    }
}

// Uses an error the engine really returns, unlike the hand-built ones above, to show that the
// classification fits what open reports for plain text.
TEST(OpenError, EngineRefusesATextFileAsNotPdf) {
    std::string text = "This is a plain text file that someone named report.pdf.\n";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto doc = pdf_engine::document::PdfDocument::open(bytes);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(classify_engine_error(doc.error(), false, bytes).code, OpenErrorCode::NotPdf);
}

TEST(OpenError, ObjkitErrorClassification) {
    namespace oe = folivane_objkit::error;
    using DK = folivane_objkit::encryption::DecryptionError::Kind;
    struct Case {
        const char* name;
        oe::Error error;
        OpenErrorCode code;
    };
    // Two different error types stand for a wrong password and must give one code. The decryption
    // kinds do not all map alike: an unsupported version counts as unsupported encryption, an
    // unsupported revision as Corrupt.
    const Case cases[] = {
        {"invalid password", oe::InvalidPassword{}, OpenErrorCode::WrongPassword},
        {"incorrect password", folivane_objkit::encryption::DecryptionError(DK::IncorrectPassword),
         OpenErrorCode::WrongPassword},
        {"unsupported scheme", folivane_objkit::encryption::DecryptionError(DK::UnsupportedEncryption),
         OpenErrorCode::UnsupportedEncryption},
        {"unsupported version", folivane_objkit::encryption::DecryptionError(DK::UnsupportedVersion),
         OpenErrorCode::UnsupportedEncryption},
        {"unsupported revision", folivane_objkit::encryption::DecryptionError(DK::UnsupportedRevision),
         OpenErrorCode::Corrupt},
        {"padding", folivane_objkit::encryption::DecryptionError(DK::Padding), OpenErrorCode::Corrupt},
        {"password required", oe::PasswordRequired{}, OpenErrorCode::EncryptedNeedsPassword},
        {"other handler", oe::UnsupportedSecurityHandler{"Adobe.PubSec"}, OpenErrorCode::UnsupportedEncryption},
        {"parse", oe::ParseError::InvalidFileHeader, OpenErrorCode::Corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenError e = classify_objkit_error(c.error);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.detail, "Failed to load PDF for editing: " + c.error.message());
    }
    // I/O errors are sorted by errno and take the read prefix, not the load prefix of the table.
    // EISDIR gives NotPdf, the same code read_within_limits gives for a folder, and EIO stands for
    // errors without a code of their own.
    OpenError io = classify_objkit_error(oe::IoError::from_errno(ENOENT));
    EXPECT_EQ(io.code, OpenErrorCode::NotFound);
    EXPECT_EQ(io.detail, "Failed to read file: " + oe::IoError::from_errno(ENOENT).message);
    EXPECT_EQ(classify_objkit_error(oe::IoError::from_errno(EACCES)).code, OpenErrorCode::IoDenied);
    EXPECT_EQ(classify_objkit_error(oe::IoError::from_errno(EISDIR)).code, OpenErrorCode::NotPdf);
    EXPECT_EQ(classify_objkit_error(oe::IoError::from_errno(EIO)).code, OpenErrorCode::Unknown);
}

TEST(OpenError, PathRefusals) {
    struct Case {
        const char* path;
        OpenErrorCode code;
    };
    // The extension decides, in either letter case: a path that already ends in .PDF was refused
    // for some other reason and stays Unknown, while another extension or none at all gives
    // NotPdf.
    const Case cases[] = {
        {"docs/Report.PDF", OpenErrorCode::Unknown},
        {"/home/me/notes.txt", OpenErrorCode::NotPdf},
        {"/home/me/README", OpenErrorCode::NotPdf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is put in twice so that a replacement stopping at the first occurrence would
        // fail.
        std::string message = fmt::format("refused {} because of {}", c.path, c.path);
        OpenError e = classify_path_refusal(c.path, message);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.detail, "refused <file> because of <file>");
    }
}

}  // namespace

}  // namespace open_error_test
