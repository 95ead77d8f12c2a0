// Opening a varied set of files that qpdf makes from builder-made documents
// (object streams, linearized, encrypted) and their damaged variants, and
// comparing with qpdf run as a black box: page counts, and for encrypted
// files the decrypted document information and page content.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <folivane_support/log.hpp>
#include <fstream>
#include <random>

#include "pdf_syntax/pdf.hpp"
#include "xref_fixtures.hpp"

namespace open_test {

using namespace pdf_syntax;
namespace fs = std::filesystem;

namespace {

// A missing program makes the shell return a nonzero status, so the tests below skip instead of
// failing.
bool qpdf_available() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// qpdf exits with 3 when it succeeded with warnings.
bool run_qpdf(const std::string& args) {
    // The arguments pass through a shell, so callers must quote paths themselves.
    const int rc = std::system(("qpdf " + args + " >/dev/null 2>&1").c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so -1 and death by a signal are ruled
    // out first.
    return rc != -1 && WIFEXITED(rc) && (WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 3);
}

// Returns the page count that qpdf prints, or nothing when qpdf gives no usable answer. The caller
// leaves such files out of the comparison.
std::optional<std::size_t> qpdf_pages(const fs::path& file, const std::string& password = "") {
    const std::string cmd = "qpdf --password='" + password + "' --show-npages '" + file.string() + "' 2>/dev/null";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    // Room enough for the single line expected: a 64-bit count has at most 20 digits.
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, pipe) != nullptr;
    // Called before any result is judged, so the child is reaped and the pipe closed on every path
    // that follows.
    const int rc = pclose(pipe);
    if (!got || !WIFEXITED(rc) || (WEXITSTATUS(rc) != 0 && WEXITSTATUS(rc) != 3)) return std::nullopt;
    // Parsing stops at the newline, so "7\n" gives 7.
    const auto pages = static_cast<std::size_t>(std::strtoull(buf, nullptr, 10));
    // Zero pages after a reconstruction with warnings: qpdf opened the file
    // but lost its page tree (it does so for damaged linearized files with
    // object streams), which says nothing about the document's pages.
    if (pages == 0 && WEXITSTATUS(rc) == 3) return std::nullopt;
    return pages;
}

std::string read_file(const fs::path& p) {
    // Binary mode and the stream buffer iterator keep every byte, white space included. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& data) {
    // Replaces an existing file. The stream is flushed and closed when the function returns, so a
    // qpdf started afterwards sees all the bytes.
    std::ofstream out(p, std::ios::binary);
    out << data;
}

// Owns a directory for the length of one test and removes it with its contents, also when an
// ASSERT leaves the test early.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "folivane-open-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs the string's
        // own writable buffer.
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports failure without throwing, as a destructor must
        // not throw.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Seven pages under a two-level tree, an Info dictionary and a Metadata stream.
std::string base_document() {
    // Parents and children refer to each other, so the four tree objects get their numbers first
    // and their bodies at the end. The order of these calls fixes the numbers 1 to 4 that
    // updated_document() writes out by hand, so changing it breaks that function.
    folivane_test::PdfBuilder b;
    const auto catalog = b.reserve();
    const auto root = b.reserve();
    const auto left = b.reserve();
    const auto right = b.reserve();
    std::string left_kids, right_kids;
    // Pages 1 to 3 go to the left node and 4 to 7 to the right. Each round adds a content stream
    // and then its page, so for index i the content is object 5 + 2i and the page 6 + 2i: index 3
    // gives 11 and 12.
    for (int i = 0; i < 7; ++i) {
        const auto parent = i < 3 ? left : right;
        const auto content = b.add_stream(
            "/Filter /FlateDecode", folivane_test::flate(fmt::format("BT /F1 12 Tf 72 700 Td (page {}) Tj ET", i + 1)));
        const auto page =
            b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", b.ref(parent), b.ref(content)));
        (i < 3 ? left_kids : right_kids) += b.ref(page) + " ";
    }
    b.set(left, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count 3 >>", b.ref(root), left_kids));
    b.set(right, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count 4 >>", b.ref(root), right_kids));
    // The page size and the font sit on the root alone, and the pages inherit them through
    // /Parent.
    b.set(root,
          fmt::format("<< /Type /Pages /Kids [{} {}] /Count 7 /MediaBox [0 0 612 792] "
                      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
                      b.ref(left), b.ref(right)));
    const auto meta = b.add_stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    const auto info = b.add("<< /Title (Seven pages) /Producer (folivane tests) >>");
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} /Metadata {} >>", b.ref(root), b.ref(meta)));
    b.trailer(
        fmt::format("/Root {} /Info {} /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]",
                    b.ref(catalog), b.ref(info)));
    return b.build();
}

// The same document with an incremental update that adds an eighth page.
std::string updated_document(const std::string& base) {
    // Object numbers of the base: 1 catalog, 2 root, 3 left, 4 right, then a
    // content and a page per page (5..18), 19 metadata, 20 info.
    const std::string right = "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R 14 0 R 16 0 R 18 0 R 22 0 R] /Count 5 >>";
    // The count rises to 8 because the right node now has five pages: the old 12, 14, 16 and 18,
    // and the new 22. Both counts must change together, or the tree contradicts itself.
    const std::string root_pages =
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 8 /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
        ">> >> >>";
    // Objects 2 and 4 get newer versions and 21 and 22 are new. The other objects are still found
    // in the base, so a reader must follow both sections to see eight pages.
    return fx::append_update(base,
                             {{2, root_pages},
                              {4, right},
                              {21, "<< /Length 10 >>\nstream\n0 0 m 5 5 l\nendstream"},
                              {22, "<< /Type /Page /Parent 4 0 R /Contents 21 0 R >>"}},
                             "/Root 1 0 R /Info 20 0 R");
}

// Damaged variants made in code.
std::vector<std::pair<std::string, std::string>> damaged(const std::string& file) {
    // Pairs of a label for the damage and the damaged bytes. The input must contain a startxref
    // keyword, which two of the variants look up.
    std::vector<std::pair<std::string, std::string>> out;
    // Drops the last tenth of the file, and with it the closing startxref. Multiplying before
    // dividing keeps the cut exact: 1000 bytes become 900.
    out.emplace_back("truncated", file.substr(0, file.size() * 9 / 10));
    {
        std::string f = file;
        // Searches from the end, since updated and linearized files hold more than one startxref
        // and a reader starts from the last.
        const auto at = f.rfind("startxref");
        // A third of the way into the file is a valid position, but not one where a
        // cross-reference section is expected.
        f = f.substr(0, at) + "startxref\n" + std::to_string(file.size() / 3) + "\n%%EOF\n";
        out.emplace_back("wrong startxref", f);
    }
    {
        // A comment after the header shifts every object; startxref follows
        // the table, so only the entries are wrong.
        std::string f = file;
        const std::string pad = "% seventeen bytes\n";
        const auto line = f.find('\n') + 1;
        // Goes in after the first line, so the header stays at the start of the file.
        f.insert(line, pad);
        // Looked up after the insertion, which has moved the keyword.
        const auto at = f.rfind("startxref");
        // The 9 is the length of "startxref". stoull then skips the line break before the number
        // and stops at the one after it.
        const auto value = std::stoull(f.substr(at + 9));
        // Adds the size of the pad, which is 18 with its newline: a value of 1000 becomes 1018.
        f = f.substr(0, at) + "startxref\n" + std::to_string(value + pad.size()) + "\n%%EOF\n";
        out.emplace_back("shifted offsets", f);
    }
    {
        std::string f = file;
        // The fixed seed gives the same 300 bytes on every run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::string garbage(300, '\0');
        for (auto& c : garbage) c = static_cast<char>(rng() & 0xFF);
        // What follows the middle moves by 300 bytes, while the offsets recorded in the file stay
        // as they were.
        f.insert(f.size() / 2, garbage);
        out.emplace_back("garbage inserted", f);
    }
    return out;
}

}  // namespace

TEST(OpenComparedWithQpdf, PageCountsOfAVariedSet) {
    if (!qpdf_available()) GTEST_SKIP() << "qpdf is not installed; skipping the comparison with qpdf";
    TempDir dir;
    const std::string base = base_document();
    std::vector<std::pair<std::string, std::string>> files = {
        {"classic", base},
        {"incremental", updated_document(base)},
        {"small", folivane_test::simple_document(1)},
    };
    write_file(dir.path() / "base.pdf", base);
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"object streams", "--object-streams=generate"},
             {"linearized", "--linearize"},
             {"linearized object streams", "--linearize --object-streams=generate"}}) {
        // The same name is reused on each round, so the bytes are read back before the next qpdf
        // run replaces them.
        const fs::path out = dir.path() / "made.pdf";
        ASSERT_TRUE(run_qpdf(args + " '" + (dir.path() / "base.pdf").string() + "' '" + out.string() + "'")) << name;
        files.emplace_back(name, read_file(out));
    }
    // Taken before the next loop appends to files; otherwise the loop would go on to damage its
    // own output. Six intact files with four variants apiece make 30 in all.
    const std::size_t intact = files.size();
    // damaged() returns its own copies, so files may reallocate while its results are walked.
    for (std::size_t i = 0; i < intact; ++i)
        for (auto& [kind, bytes] : damaged(files[i].second)) files.emplace_back(files[i].first + ", " + kind, bytes);

    std::size_t compared = 0;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / "case.pdf";
        write_file(path, bytes);
        const auto theirs = qpdf_pages(path);
        // Opened before the check on qpdf's answer, so files that qpdf gives up on still run
        // through the parser.
        auto ours = pdf::Pdf::open(fx::shared(bytes));
        if (!theirs) continue;  // a file qpdf cannot open is not compared
        ASSERT_TRUE(ours.has_value()) << ours.error().debug_string();
        EXPECT_EQ(ours->pages().len(), *theirs);
        ++compared;
    }
    // Stops the test from passing with nearly everything left out: with six intact files, at least
    // 14 of the 30 must have been compared.
    EXPECT_GE(compared, intact + 8) << "most damaged variants stay readable for qpdf";
}

TEST(OpenComparedWithQpdf, EncryptedFilesDecryptAsQpdfDoes) {
    if (!qpdf_available()) GTEST_SKIP() << "qpdf is not installed; skipping the comparison with qpdf";
    TempDir dir;
    const fs::path plain = dir.path() / "plain.pdf";
    write_file(plain, base_document());
    struct Case {
        const char* name;
        // The words after --encrypt are the user password, the owner password and the key length.
        // The closing "--" ends that option group, so the file names that follow are not taken as
        // part of it.
        std::string args;  // placed before the input file
    } cases[] = {
        {"R2 RC4 40", "--allow-weak-crypto --encrypt user owner 40 --"},
        {"R3 RC4 128", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --"},
        {"R4 AES 128", "--encrypt user owner 128 --use-aes=y --"},
        {"R4 AES 128, EncryptMetadata false", "--encrypt user owner 128 --use-aes=y --cleartext-metadata --"},
        {"R4 AES 128 with object streams", "--object-streams=generate --encrypt user owner 128 --use-aes=y --"},
        {"R6 AES 256", "--encrypt user owner 256 --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path enc = dir.path() / "enc.pdf";
        const fs::path dec = dir.path() / "dec.pdf";
        ASSERT_TRUE(run_qpdf(c.args + " '" + plain.string() + "' '" + enc.string() + "'"));
        ASSERT_TRUE(run_qpdf("--decrypt --password=user '" + enc.string() + "' '" + dec.string() + "'"));
        const std::string enc_bytes = read_file(enc);
        // The reference is qpdf's decrypted copy read by the same library, so differences below
        // point to decryption and not to parsing.
        auto reference = pdf::Pdf::open(fx::shared(read_file(dec)));
        ASSERT_TRUE(reference.has_value());
        // Makes sure there is content to compare; two empty documents would agree on everything.
        ASSERT_EQ(reference->pages().len(), 7u);

        // Either password must open the file and give the same plain content.
        for (std::string_view password : {"user", "owner"}) {
            SCOPED_TRACE(password);
            auto doc = pdf::Pdf::new_with_password(fx::shared(enc_bytes), as_bytes(password));
            ASSERT_TRUE(doc.has_value()) << doc.error().debug_string();
            EXPECT_TRUE(doc->is_encrypted());
            // The cross-reference data must have been read as written, not recovered by a scan.
            EXPECT_FALSE(doc->xref_rebuilt());
            // The title is a string inside an object, so this covers string decryption, while the
            // pages below cover streams.
            EXPECT_EQ(doc->xref().metadata().title, reference->xref().metadata().title);
            ASSERT_EQ(doc->pages().len(), reference->pages().len());
            for (std::size_t i = 0; i < doc->pages().len(); ++i) {
                auto ours = doc->pages()[i].page_stream();
                auto theirs = reference->pages()[i].page_stream();
                ASSERT_TRUE(ours && theirs) << i;
                EXPECT_EQ(as_text(*ours), as_text(*theirs)) << "page " << i;
            }
            // With --cleartext-metadata this stream is stored unencrypted among encrypted ones,
            // and decrypting it anyway would garble it. In the other cases it must be decrypted
            // like the rest.
            const auto meta_ref =
                doc->xref().get<object::Dict>(*doc->xref().root_ref())->get<object::Stream>("Metadata");
            const auto meta_dec =
                reference->xref().get<object::Dict>(*reference->xref().root_ref())->get<object::Stream>("Metadata");
            ASSERT_TRUE(meta_ref && meta_dec);
            EXPECT_EQ(meta_ref->decoded(), meta_dec->decoded());
        }

        // Starts after the successful opens, so it holds only messages from the attempt with the
        // wrong password.
        folivane_support::log::ScopedCapture cap;
        auto wrong = pdf::Pdf::new_with_password(fx::shared(enc_bytes), as_bytes("nope"));
        ASSERT_FALSE(wrong.has_value());
        EXPECT_EQ(wrong.error(), pdf::LoadPdfError::decryption(crypto::DecryptionError::PasswordProtected));
        // A wrong password must be reported as such and not taken for a damaged file, which would
        // set off a rebuild of the table.
        EXPECT_FALSE(cap->contains("xref table was invalid, trying to manually build xref table"));
    }
}

}  // namespace open_test
