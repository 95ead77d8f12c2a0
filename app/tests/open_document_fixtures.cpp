/*
 * Builds the PDF inputs that the open-document tests feed to the library, and gives them outside
 * means to judge the results. The plain documents are put together as text with PdfBuilder; the
 * encrypted one takes such a text through load, encrypt and save. The signed one is laid out with
 * placeholders first, then has its byte range filled in, and is signed last, since each step fixes
 * bytes that the next one depends on. Signing, digest and verification cut out the covered bytes
 * with the same helper, so they agree on what is signed.
 */
#include "open_document_fixtures.hpp"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace open_document_test {

using folivane_test::PdfBuilder;

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string to_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    // The process id keeps test processes that run side by side apart, and the counter keeps
    // folders within one process apart: process 4711 gets open_document_4711_0, then
    // open_document_4711_1.
    path_ = fs::path(::testing::TempDir()) / fmt::format("open_document_{}_{}", ::getpid(), counter++);
    // Process ids are reused, so a folder left by an earlier run may carry the same name; clearing
    // it first makes the new one start empty.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    const fs::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// A file that cannot be opened comes back as an empty vector, just like an empty file.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes encrypted_document(std::string_view user, std::string_view owner, std::int64_t permissions, std::size_t pages) {
    const std::string plain = folivane_test::simple_document(pages, "0 0 1 rg 10 10 50 50 re f");
    auto doc = folivane_objkit::document::Document::load_mem(to_bytes(plain));
    EXPECT_TRUE(doc.has_value());
    // The owner password goes before the user password here, the reverse of this function's own
    // parameters. Both are string views, so a swap would compile unnoticed.
    auto state = folivane_objkit::encryption::aes256_encryption_state(owner, user, permissions);
    EXPECT_TRUE(state.has_value());
    EXPECT_TRUE(doc->encrypt(*state).has_value());
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    EXPECT_TRUE(doc->save_internal(sink).has_value());
    return out;
}

namespace {

// One deleter serves all four OpenSSL types, because the pointer type picks the overload that
// calls the matching free function.
struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

struct Identity {
    Owned<EVP_PKEY> key;
    Owned<X509> cert;
};

Identity make_identity() {
    Identity id;
    id.key.reset(EVP_EC_gen("P-256"));
    id.cert.reset(X509_new());
    X509* cert = id.cert.get();
    // X.509 counts versions from zero, so 2 marks a version 3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from now for 3600 seconds, relative to the clock, so the fixture
    // does not expire with the calendar.
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, id.key.get());
    // This is the certificate's own name object, not a copy, so the entry added below lands in the
    // subject directly. Setting the same name as issuer makes the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Folivane test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers the fields set above.
    X509_sign(cert, id.key.get(), EVP_sha256());
    return id;
}

// The range reads as offset, length, offset, length. With {0, 3, 5, 2} on seven bytes, bytes 0 to
// 2 and 5 to 6 are joined and bytes 3 and 4 are left out. If a piece ends beyond the data, the
// result is empty.
Bytes covered(const Bytes& bytes, const std::array<std::uint64_t, 4>& r) {
    Bytes data;
    if (r[0] + r[1] > bytes.size() || r[2] + r[3] > bytes.size()) return data;
    data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r[0]),
                bytes.begin() + static_cast<std::ptrdiff_t>(r[0] + r[1]));
    data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r[2]),
                bytes.begin() + static_cast<std::ptrdiff_t>(r[2] + r[3]));
    return data;
}

// Two digits make a byte, so this leaves room for a DER signature of up to 4096 bytes.
constexpr std::size_t CONTENTS_HEX = 8192;

}  // namespace

SignedFixture signed_document(bool end_without_newline) {
    PdfBuilder b;
    // The page names the signature field and the field names the page, so one of the numbers has
    // to be known before its object is written. The page tree root is reserved for the same
    // reason.
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto content = b.add_stream("", "0 0 1 rg 10 10 50 50 re f");
    // The zeros in /ByteRange and /Contents reserve the final width. The real values are written
    // over them later without moving any byte, which keeps the offsets in the cross-reference
    // table right.
    const auto sig = b.add(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 "
        "0000000000 0000000000 0000000000] /Contents <" +
        std::string(CONTENTS_HEX, '0') + "> /M (D:20260101000000Z) >>");
    const auto field =
        b.add("<< /FT /Sig /T (Signature1) /V " + PdfBuilder::ref(sig) +
              " /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /P " + PdfBuilder::ref(page) + " >>");
    b.set(page, "<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                    PdfBuilder::ref(content) + " /Annots [" + PdfBuilder::ref(field) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /AcroForm << /Fields [" +
                               PdfBuilder::ref(field) + "] /SigFlags 3 >> >>");
    const auto info = b.add("<< /Title (Signed original) /Producer (folivane tests) >>");
    const auto orphan = b.add("<< /Note (nothing refers to me) >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog) + " /Info " + PdfBuilder::ref(info));
    std::string file = b.build();
    // The trimming has to come before the range is worked out, because the last range number is
    // taken from the file size.
    if (end_without_newline) {
        while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
    }

    // This is the position of the opening bracket, as the added length leaves the bracket out. The
    // end is one past the closing bracket, so the gap spans 8194 bytes: with the bracket at 500
    // the range becomes 0, 500, 8694 and the rest.
    const std::size_t contents_at = file.find("/Contents <") + std::string_view("/Contents ").size();
    const std::size_t contents_end = file.find('>', contents_at) + 1;
    const std::array<std::uint64_t, 4> range{0, contents_at, contents_end, file.size() - contents_end};
    const std::size_t range_at = file.find("/ByteRange [");
    const std::size_t range_end = file.find(']', range_at);
    std::string numbers = fmt::format("/ByteRange [{} {} {} {}", range[0], range[1], range[2], range[3]);
    // Shorter numbers are filled up with spaces to just before the closing bracket, so the file
    // keeps its length.
    numbers.resize(range_end - range_at, ' ');
    file.replace(range_at, numbers.size(), numbers);

    Bytes bytes = to_bytes(file);
    // The data is gathered after the numbers are in place, because /ByteRange itself lies in the
    // signed part.
    const Bytes data = covered(bytes, range);
    Identity id = make_identity();
    Owned<BIO> in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    // The detached flag leaves the data out of the signature structure, and the binary flag keeps
    // OpenSSL from translating line endings, which would change what is hashed.
    Owned<CMS_ContentInfo> cms(CMS_sign(id.cert.get(), id.key.get(), nullptr, in.get(), CMS_DETACHED | CMS_BINARY));
    EXPECT_TRUE(cms != nullptr);
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself, hence the OPENSSL_free
    // below.
    const int der_len = i2d_CMS_ContentInfo(cms.get(), &der);
    EXPECT_GT(der_len, 0);
    std::string hex;
    for (int i = 0; i < der_len; ++i) hex += fmt::format("{:02X}", der[i]);
    OPENSSL_free(der);
    EXPECT_LE(hex.size(), CONTENTS_HEX);
    // The digits start right after the bracket and the rest of the room stays filled with zeros.
    // All of it lies in the gap, so the signed bytes do not change.
    std::copy(hex.begin(), hex.end(), bytes.begin() + static_cast<std::ptrdiff_t>(contents_at + 1));
    return SignedFixture{std::move(bytes), orphan};
}

std::optional<std::array<std::uint64_t, 4>> byte_range(const Bytes& bytes) {
    const std::string text = to_string(bytes);
    const std::size_t at = text.find("/ByteRange [");
    // A missing entry and one with fewer than four readable numbers both give nullopt.
    if (at == std::string::npos) return std::nullopt;
    std::array<std::uint64_t, 4> out{};
    unsigned long long v[4];
    if (std::sscanf(text.c_str() + at, "/ByteRange [%llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3]) != 4)
        return std::nullopt;
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = v[i];
    return out;
}

std::string byte_range_digest(const Bytes& bytes, const std::array<std::uint64_t, 4>& range) {
    return folivane_lib::pdf_session::sha256_hex(covered(bytes, range));
}

bool signature_verifies(const Bytes& bytes, const std::array<std::uint64_t, 4>& range) {
    // The hex digits between the angle brackets of /Contents.
    Bytes der;
    // Reads digit pairs between the brackets. For the range 0, 500, 8694 the digits are bytes 501
    // to 8692, and the last pair starts at 8691.
    for (std::uint64_t i = range[1] + 1; i + 1 < range[2] - 1; i += 2) {
        const char pair[3] = {static_cast<char>(bytes[i]), static_cast<char>(bytes[i + 1]), 0};
        der.push_back(static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
    // The parser moves the pointer it is given, so it gets a separate one. DER states its own
    // length, which is why the zero padding behind the signature does no harm.
    const unsigned char* p = der.data();
    Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms) return false;
    const Bytes data = covered(bytes, range);
    Owned<BIO> in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    return CMS_verify(cms.get(), nullptr, nullptr, in.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
}

bool have_qpdf() { return fs::exists("/usr/bin/qpdf") || fs::exists("/usr/local/bin/qpdf"); }

CommandResult run_qpdf(const std::vector<std::string>& args) {
    std::string command = "qpdf";
    for (const auto& a : args) {
        command += " '";
        for (char c : a) {
            // A quote cannot stand inside single quotes, so the quoted part is closed, an escaped
            // quote added and a new part opened: it's becomes 'it'\''s'.
            if (c == '\'')
                command += "'\\''";
            else
                command += c;
        }
        command += "'";
    }
    command += " 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // The code stays -1 when the pipe could not be opened, and is -1 too when the shell was ended
    // by a signal.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

folivane_lib::pdf_session::OpenDocument open_ok(Bytes bytes, std::optional<std::string> password) {
    auto doc = folivane_lib::pdf_session::OpenDocument::open_bytes_checked(std::move(bytes), std::move(password));
    // There is no document to return here, and gtest's fatal assertions work in void functions
    // alone, so the error text is recorded and the program stops.
    if (!doc) {
        ADD_FAILURE() << doc.error().detail;
        std::abort();
    }
    return std::move(*doc);
}

// The text goes into a PDF literal string unescaped, so it must be free of backslashes and
// unbalanced parentheses. Each line is a text object of its own, which makes x and y absolute page
// positions.
std::string text_line(int x, int y, const std::string& text) {
    return "BT /H 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

std::string pages_document(const std::vector<std::string>& contents) {
    folivane_test::PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (const auto& content : contents) {
        const auto stream = b.add_stream("", content);
        kids += b.ref(b.add("<< /Type /Page /Parent " + b.ref(pages) +
                            " /MediaBox [0 0 612 792] /Resources << /Font << /H " + b.ref(font) + " >> >> /Contents " +
                            b.ref(stream) + " >>")) +
                " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
    return b.build();
}

std::string table_document() {
    const std::vector<std::vector<std::string>> rows = {{"Item", "Amount", "Code"},
                                                        {"Mass", "0.5", "007"},
                                                        {"Length", "-12.75", "0123"},
                                                        {"Width", "1.2.3", "1234567890123456"}};
    std::string c = text_line(50, 720, "The sample was measured twice and the means are given in the table below.");
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < rows[r].size(); ++k)
            c += text_line(50 + 150 * static_cast<int>(k), 680 - 15 * static_cast<int>(r), rows[r][k]);
    c += "50 600 400 0.5 re f\n";
    return pages_document({c});
}

std::string scanned_document() { return pages_document({"0 0 1 rg 50 50 400 600 re f"}); }

}  // namespace open_document_test
