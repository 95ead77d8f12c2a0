/*
 * Encrypts small documents with four methods and judges the results twice: in the library's own
 * model and, where they are installed, with qpdf, poppler's tools, mutool and pikepdf. Most tests
 * loop over one table of methods, build a document, pass it through a helper that encrypts it into
 * a temporary directory, and inspect both the file and the changed document that the helper
 * returns. Some tests skip when the tools are missing, while others keep their model checks and
 * drop only the outside ones. The last tests cover refusals, which must leave document and output
 * untouched, and a sink that fails.
 */
#include "pdf_manip/encrypt.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "folivane_objkit/encryption.hpp"
#include "helpers.hpp"

namespace encrypt_test {

namespace {

using namespace manip_test;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::writer::VecSink;
using pdf_manip::encrypt::EncryptConfig;
using pdf_manip::encrypt::EncryptMethod;

using Bytes = std::vector<std::uint8_t>;
// Selects how a string is written, not how the given characters are read: "0123456789abcdef" stays
// 16 bytes and is not decoded to 8.
constexpr auto Hex = folivane_objkit::object::StringFormat::Hexadecimal;

// The two default passwords differ so that a test can tell which one opened the file. All
// permissions are granted; the test of permission values builds its own configuration instead.
EncryptConfig config(EncryptMethod method, std::string user = "u", std::string owner = "o") {
    EncryptConfig c;
    c.user_password = std::move(user);
    c.owner_password = std::move(owner);
    c.method = method;
    c.allow_all();
    return c;
}

// Builds a new document at each call, because encryption changes the one it is given.
Document three_pages() { return load(text_document({"Alpha page", "Beta page", "Gamma page"})); }

// The whole model as the full save writes it: equal bytes, equal document.
Bytes saved(const Document& doc) {
    // Saving works on a clone, so taking a snapshot cannot alter the document being compared.
    Document copy = doc.clone();
    Bytes out;
    VecSink sink(out);
    EXPECT_TRUE(copy.save_internal(sink).has_value());
    return out;
}

// Pairs the file on disk with the model after encryption, so that a test can compare the two, for
// example by their identifiers.
struct Written {
    std::filesystem::path path;
    Document encrypted;  // the document as encrypt_and_save left it
};

// Takes the document by value: encrypt_and_save modifies it in place, and the modified one is
// moved into the result. A failure is recorded without ending the test, since the fatal gtest
// macros need a function returning void.
Written encrypt_to(const TempDir& dir, const std::string& name, Document doc, const EncryptConfig& c) {
    Bytes out;
    VecSink sink(out);
    auto ok = pdf_manip::encrypt::encrypt_and_save(doc, c, sink);
    EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().to_string());
    const auto path = dir.file(name);
    // The explicit size keeps zero bytes, which encrypted data may well contain.
    write_file(path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    return {path, std::move(doc)};
}

// The pointer leads into the document's trailer, so it must not outlive the document. Callers that
// cannot be sure of an identifier test it for null first.
const Object* trailer_id(const Document& doc) { return doc.trailer.find("ID"); }

// The first string of the trailer's /ID as mutool shows it (hexadecimal).
std::string mutool_id(const std::filesystem::path& p) {
    // Matches only the form in angle brackets and captures the digits of the first string; the
    // result is empty when nothing matches.
    const auto shown = run_tool(fmt::format("mutool show -p u {} trailer", quoted(p))).output;
    std::smatch match;
    return std::regex_search(shown, match, std::regex(R"(/ID\s*\[\s*<([0-9A-Fa-f]+)>)")) ? match[1].str()
                                                                                         : std::string();
}

// All four tools or none, so a test needs one check. pikepdf is not included and is looked for
// separately where it is used.
bool have_peers() { return have_tool("qpdf") && have_tool("pdftotext") && have_tool("pdfinfo") && have_tool("mutool"); }

// What a reader should report for a method: the encryption dictionary's V and R numbers, the key
// length in bits, and the cipher's name. The short name serves for file names and traces.
struct MethodCase {
    EncryptMethod method;
    const char* name;
    int v;
    int r;
    int bits;
    const char* stream_method;  // as qpdf names it
};
// A method added here is picked up by the tests that loop over the table.
constexpr MethodCase METHODS[] = {
    {EncryptMethod::Rc4Key40, "rc4-40", 1, 2, 40, "RC4"},
    {EncryptMethod::Rc4Key128, "rc4-128", 2, 3, 128, "RC4"},
    {EncryptMethod::AesKey128, "aes-128", 4, 4, 128, "AESv2"},
    {EncryptMethod::AesKey256, "aes-256", 5, 6, 256, "AESv3"},
};

// qpdf's account of the encryption, opened with `password`.
nlohmann::json qpdf_encryption(const std::filesystem::path& path, const std::string& password) {
    const auto r = run_tool(fmt::format("qpdf --json --json-key=encrypt --password={} {}", password, quoted(path)));
    // The last argument turns exceptions off: output that is not JSON gives a discarded value,
    // which becomes a test failure showing the raw output, and the caller receives null.
    auto json = nlohmann::json::parse(r.output, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << r.output;
    return json.is_discarded() ? nlohmann::json() : json["encrypt"];
}

// Runs each set of switches with each method, since the value must not depend on the cipher.
TEST(EncryptAndSave, PermissionSwitchesGiveThePValue) {
    struct Case {
        const char* name;
        void (*grant)(EncryptConfig&);
        std::int64_t p;  // as written into the file
    };
    // The switches add bits to the value for none, -3904. Printing adds 4 and gives -3900; high
    // quality alone adds 2048 and gives -1856, without turning on plain printing. All of them add
    // 4+8+16+32+256+512+1024+2048 = 3900, which gives -4.
    const Case cases[] = {
        {"all", [](EncryptConfig& c) { c.allow_all(); }, -4},
        {"none", [](EncryptConfig&) {}, -3904},
        {"print", [](EncryptConfig& c) { c.allow_print = true; }, -3900},
        {"print-hq", [](EncryptConfig& c) { c.allow_print_high_quality = true; }, -1856},
        {"copy+assemble", [](EncryptConfig& c) { c.allow_copy = c.allow_assemble = true; }, -3904 + 16 + 1024},
    };
    const bool peers = have_peers();
    TempDir dir("encrypt-p");
    for (const auto& m : METHODS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", m.name, c.name));
            // Starts from a default configuration, in which no permission is granted, so a case
            // shows only the switches it sets.
            EncryptConfig cfg;
            cfg.user_password = "u";
            cfg.owner_password = "o";
            cfg.method = m.method;
            c.grant(cfg);
            // The function's value lacks the bits 64 and 128, which are set in the file's P. With
            // everything allowed it returns -196, and -196 + 192 = -4.
            EXPECT_EQ(pdf_manip::encrypt::permission_value(cfg) + 192, c.p);
            const auto out = encrypt_to(dir, fmt::format("{}-{}.pdf", m.name, c.name), three_pages(), cfg);
            if (!peers) continue;
            const auto show = run_tool(fmt::format("qpdf --show-encryption --password=u {}", quoted(out.path)));
            // The newline belongs to the searched text: without it, a short number would also
            // match the start of a longer one.
            EXPECT_NE(show.output.find(fmt::format("R = {}\n", m.r)), std::string::npos) << show.output;
            EXPECT_NE(show.output.find(fmt::format("P = {}\n", c.p)), std::string::npos) << show.output;
            const auto json = qpdf_encryption(out.path, "u");
            EXPECT_EQ(json["parameters"]["V"], m.v);
            EXPECT_EQ(json["parameters"]["R"], m.r);
            EXPECT_EQ(json["parameters"]["bits"], m.bits);
            EXPECT_EQ(json["parameters"]["P"], c.p);
            EXPECT_EQ(json["parameters"]["streammethod"], m.stream_method);
            EXPECT_EQ(json["parameters"]["stringmethod"], m.stream_method);
            EXPECT_EQ(json["userpasswordmatched"], true);
        }
    }
    // The skip stands at the end so that the model checks and the encryption itself have run by
    // then.
    if (!peers) GTEST_SKIP() << "qpdf, poppler-utils or mutool missing: P values checked in the model only";
}

// Opens each file with the user password, the owner password and none, and compares the extracted
// text with that of the unencrypted input.
TEST(EncryptAndSave, PeersOpenEveryMethodWithItsPasswords) {
    if (!have_peers()) GTEST_SKIP() << "qpdf, poppler-utils or mutool missing";
    TempDir dir("encrypt-open");
    const auto in = dir.file("in.pdf");
    write_file(in, text_document({"Alpha page", "Beta page", "Gamma page"}));
    const std::string plain_text = run_tool("pdftotext " + quoted(in) + " -").output;
    // Guards the comparisons below, which would also hold if both extractions came out empty.
    ASSERT_NE(plain_text.find("Beta page"), std::string::npos);
    for (const auto& m : METHODS) {
        SCOPED_TRACE(m.name);
        const auto out = encrypt_to(dir, fmt::format("{}.pdf", m.name), three_pages(), config(m.method));

        const auto check = run_tool(fmt::format("qpdf --check --password=u {}", quoted(out.path)));
        EXPECT_EQ(check.status, 0) << check.output;
        // Looks for warnings in the text as well, so a file that qpdf merely tolerates does not
        // pass unnoticed.
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

        // Decrypting with the owner password and extracting from the result tests the content
        // without relying on poppler's own decryption.
        const auto plain = dir.file(fmt::format("{}-plain.pdf", m.name));
        const auto decrypt =
            run_tool(fmt::format("qpdf --decrypt --password=o {} {}", quoted(out.path), quoted(plain)));
        EXPECT_EQ(decrypt.status, 0) << decrypt.output;
        EXPECT_EQ(run_tool("pdftotext " + quoted(plain) + " -").output, plain_text);

        const auto with_user = run_tool(fmt::format("pdftotext -upw u {} -", quoted(out.path)));
        EXPECT_EQ(with_user.status, 0) << with_user.output;
        EXPECT_EQ(with_user.output, plain_text);
        // No password is given, and the user password is not empty, so opening has to fail.
        EXPECT_NE(run_tool("pdfinfo " + quoted(out.path)).status, 0);

        const auto trailer = run_tool(fmt::format("mutool show -p u {} trailer", quoted(out.path)));
        EXPECT_EQ(trailer.status, 0) << trailer.output;
        EXPECT_NE(trailer.output.find("/Encrypt"), std::string::npos) << trailer.output;
        // Every method, AES-256 included, leaves a file identifier.
        EXPECT_NE(trailer.output.find("/ID"), std::string::npos) << trailer.output;
        EXPECT_TRUE(qpdf_encryption(out.path, "o")["ownerpasswordmatched"].get<bool>());
    }
}

// A document read from a file that packed its objects: the three pages with
// a title in an information dictionary (a string inside an object stream).
Document packed_pages() {
    // The document is saved packed and loaded again because the test needs one that was read from
    // object streams; the check on read_from_object_streams confirms that it was.
    Document doc = three_pages();
    // The title has parentheses, which PDF string syntax uses as delimiters, and the byte 0xE9,
    // which is not ASCII.
    doc.trailer.set("Info", doc.add_object(Dictionary{{"Title", Object::string("Packed (title) \xe9")}}));
    Bytes out;
    VecSink sink(out);
    EXPECT_TRUE(doc.save_with_object_streams(sink).has_value());
    auto reread = Document::load_mem(out);
    EXPECT_TRUE(reread.has_value());
    EXPECT_TRUE(reread && reread->read_from_object_streams());
    // If loading failed, an empty document is returned; the failure is already recorded by then.
    return reread ? std::move(*reread) : Document();
}

// Every method keeps the object streams of a packed input: qpdf finds the
// objects compressed inside encrypted object streams and the file clean,
// poppler reads the pages with the password and pikepdf the title, and the
// file is smaller than the same document encrypted without them.
TEST(EncryptAndSave, APackedInputStaysPacked) {
    if (!have_peers()) GTEST_SKIP() << "qpdf, poppler-utils or mutool missing";
    TempDir dir("encrypt-packed");
    for (const auto& m : METHODS) {
        SCOPED_TRACE(m.name);
        const auto packed = encrypt_to(dir, fmt::format("{}-packed.pdf", m.name), packed_pages(), config(m.method));
        // The comparison file comes from the unpacked document, which does not even have the
        // information dictionary. The packed one holds more and must still be smaller.
        const auto plain = encrypt_to(dir, fmt::format("{}-plain.pdf", m.name), three_pages(), config(m.method));
        const auto check = run_tool(fmt::format("qpdf --check --password=u {}", quoted(packed.path)));
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        const auto xref = run_tool(fmt::format("qpdf --show-xref --password=u {}", quoted(packed.path))).output;
        // qpdf marks an object this way when its cross-reference entry points into an object
        // stream.
        EXPECT_NE(xref.find("compressed; stream = "), std::string::npos) << xref;
        EXPECT_LT(std::filesystem::file_size(packed.path), std::filesystem::file_size(plain.path));
        const auto text = run_tool(fmt::format("pdftotext -upw u {} -", quoted(packed.path)));
        EXPECT_EQ(text.status, 0);
        for (const char* page : {"Alpha page", "Beta page", "Gamma page"})
            EXPECT_NE(text.output.find(page), std::string::npos) << text.output;
        EXPECT_EQ(run_tool(fmt::format("pdftotext {} -", quoted(packed.path))).status == 0, false);
        // Without pikepdf only the title check is left out; the checks above have already run for
        // this method.
        if (run_tool("/usr/bin/python3 -c 'import pikepdf'").status != 0) continue;
        // Writes the title as UTF-8 bytes straight to the output buffer, so the locale's encoding
        // plays no part.
        const auto title =
            run_tool(fmt::format("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1], password='u'); "
                                 "sys.stdout.buffer.write(str(p.trailer.Info.Title).encode())\" {}",
                                 quoted(packed.path)));
        // The single byte 0xE9 was read as U+00E9, which is C3 A9 in UTF-8.
        EXPECT_EQ(title.output, "Packed (title) \xc3\xa9");
    }
}

// With no owner password given, the user password must take both roles, and the empty string must
// not gain owner rights.
TEST(EncryptAndSave, AnEmptyOwnerPasswordIsTheUserPassword) {
    TempDir dir("encrypt-owner");
    const bool peers = have_peers();
    for (const auto& m : METHODS) {
        SCOPED_TRACE(m.name);
        const auto out = encrypt_to(dir, fmt::format("{}.pdf", m.name), three_pages(), config(m.method, "u", ""));
        const std::string bytes = read_file(out.path);
        auto reread = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // Without a password the file stays locked, and "u" is the owner password.
        EXPECT_FALSE(reread.has_value());
        folivane_objkit::load_options::LoadOptions options;
        options.password = "u";
        auto opened = Document::load_mem_with_options(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), std::move(options));
        ASSERT_TRUE(opened.has_value()) << opened.error().message();
        // Opening with "u" does not show which role it has; asking for owner authentication does.
        EXPECT_TRUE(opened->authenticate_owner_password("u").has_value());
        EXPECT_FALSE(opened->authenticate_owner_password("").has_value());
        if (!peers) continue;
        EXPECT_NE(run_tool("pdfinfo " + quoted(out.path)).status, 0);
        EXPECT_NE(run_tool("qpdf --check --password= " + quoted(out.path)).status, 0);
        const auto show = run_tool(fmt::format("qpdf --show-encryption --password=u {}", quoted(out.path)));
        // qpdf confirms the role independently of the library's own check.
        EXPECT_NE(show.output.find("Supplied password is owner password"), std::string::npos) << show.output;
    }
}

// Encrypted but readable by anyone: the file must open with no password supplied.
TEST(EncryptAndSave, EmptyPasswordsOpenWithoutOne) {
    TempDir dir("encrypt-empty");
    for (const auto& m : METHODS) {
        SCOPED_TRACE(m.name);
        const auto out = encrypt_to(dir, fmt::format("{}.pdf", m.name), three_pages(), config(m.method, "", ""));
        // Shows that encryption did take place; otherwise the load below would succeed for the
        // wrong reason.
        EXPECT_TRUE(out.encrypted.trailer.has("Encrypt"));
        const std::string bytes = read_file(out.path);
        EXPECT_TRUE(Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
                        .has_value());
        if (have_tool("pdftotext")) {
            EXPECT_NE(run_tool("pdftotext " + quoted(out.path) + " -").output.find("Gamma page"), std::string::npos);
        }
    }
}

// Two files made alike must get different identifiers, while an identifier already present is
// kept.
TEST(EncryptAndSave, TheFileIdentifierIsFreshUnlessThereIsOne) {
    TempDir dir("encrypt-id");
    for (const auto& m : METHODS) {
        SCOPED_TRACE(m.name);
        // Same object count, same passwords, same second.
        const auto a = encrypt_to(dir, fmt::format("{}-a.pdf", m.name), three_pages(), config(m.method));
        const auto b = encrypt_to(dir, fmt::format("{}-b.pdf", m.name), three_pages(), config(m.method));
        for (const auto* out : {&a, &b}) {
            // The null check comes first because the trailer may have no ID entry at all.
            const Array* id = trailer_id(out->encrypted) ? trailer_id(out->encrypted)->if_array() : nullptr;
            ASSERT_NE(id, nullptr);
            ASSERT_EQ(id->size(), 2u);
            ASSERT_TRUE((*id)[0].if_string());
            EXPECT_EQ((*id)[0].if_string()->bytes.size(), 16u);
            // A new identifier consists of the same 16 bytes twice.
            EXPECT_EQ((*id)[0], (*id)[1]);
        }
        EXPECT_NE(*trailer_id(a.encrypted), *trailer_id(b.encrypted));
        if (have_tool("mutool")) {
            const std::string ida = mutool_id(a.path);
            // 16 bytes make 32 hexadecimal digits.
            EXPECT_EQ(ida.size(), 32u);
            EXPECT_NE(ida, mutool_id(b.path));
        }
        if (have_tool("qpdf")) {
            // Different identifiers, different file keys (RC4 keystreams never repeat).
            auto key = [](const std::filesystem::path& p) {
                return run_tool(fmt::format("qpdf --show-encryption --show-encryption-key --password=u {}", quoted(p)))
                    .output;
            };
            // Compares qpdf's whole reports, which include the file key.
            EXPECT_NE(key(a.path), key(b.path));
        }

        // An identifier already there stays, whatever its type.
        for (const Object& kept :
             {Object(Array{Object::string("0123456789abcdef", Hex), Object::string("fedcba9876543210", Hex)}),
              Object(std::int64_t{7})}) {
            // Both kinds of value are tried on ensure_document_id: a proper pair of strings and
            // the number 7, which is no valid identifier but must stay as well.
            Document doc = three_pages();
            doc.trailer.set("ID", kept);
            pdf_manip::encrypt::ensure_document_id(doc);
            EXPECT_EQ(*trailer_id(doc), kept);
            // Only the array goes on to be encrypted and written; the number is tested in the
            // model alone.
            if (!kept.if_array()) continue;
            const auto out = encrypt_to(dir, fmt::format("{}-kept.pdf", m.name), std::move(doc), config(m.method));
            // The identifier stays readable although the document's other strings are encrypted,
            // because readers of the older methods need it to compute the key.
            EXPECT_EQ(*trailer_id(out.encrypted), kept);
            if (have_tool("qpdf")) {
                const auto check = run_tool(fmt::format("qpdf --check --password=u {}", quoted(out.path)));
                EXPECT_EQ(check.status, 0) << check.output;
            }
            if (have_tool("mutool")) {
                // mutool writes a string of printable bytes in parentheses.
                const auto shown = run_tool(fmt::format("mutool show -p u {} trailer", quoted(out.path))).output;
                // The two halves differ on purpose, so copying the first over the second would
                // show here.
                EXPECT_NE(shown.find("/ID [ (0123456789abcdef) (fedcba9876543210) ]"), std::string::npos) << shown;
            }
        }
    }
}

// Streams and strings must name the same crypt filter, and the CF dictionary must define that one
// and no other.
TEST(EncryptAndSave, Aes128UsesOneStandardFilter) {
    TempDir dir("encrypt-aes128");
    const auto out = encrypt_to(dir, "aes128.pdf", three_pages(), config(EncryptMethod::AesKey128));
    auto dict = out.encrypted.get_encrypted();
    ASSERT_TRUE(dict.has_value());
    // Refers to a dictionary held by the encrypted document, so that document has to stay alive
    // while it is read.
    const Dictionary& e = **dict;
    EXPECT_EQ(*e.find("StmF")->if_name(), "StdCF");
    EXPECT_EQ(*e.find("StrF")->if_name(), "StdCF");
    EXPECT_EQ(*e.find("EncryptMetadata")->if_bool(), true);
    const Dictionary* cf = e.find("CF")->if_dict();
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->size(), 1u);
    EXPECT_EQ(*cf->find("StdCF")->if_dict()->find("CFM")->if_name(), "AESV2");
}

// Snapshots the document, provokes a refusal, and then checks that nothing was written and nothing
// changed.
TEST(EncryptAndSave, RefusalsLeaveDocumentAndSinkAlone) {
    struct Case {
        const char* name;
        std::string user;
        std::string owner;
        bool already_encrypted;
        std::string text;  // the display text, or its start
    };
    // The byte FF cannot occur in UTF-8, and C3 starts a two-byte character: alone it is cut
    // short, and before a parenthesis it lacks its continuation byte. When both passwords are bad,
    // the error names the user's, which fixes the order of the checks.
    const Case cases[] = {
        {"user not UTF-8", "u\xff", "o", false, "encryption error: user_password is not valid UTF-8"},
        {"owner not UTF-8", "u", "\xc3", false, "encryption error: owner_password is not valid UTF-8"},
        {"both not UTF-8", "\xc3(", "\xff", false, "encryption error: user_password is not valid UTF-8"},
        {"trailer names /Encrypt", "u", "o", true, "encryption error: "},
    };
    for (const auto& m : METHODS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", m.name, c.name));
            Document doc = three_pages();
            // An Encrypt entry in the trailer is enough to count as encrypted; no object of this
            // document really is.
            if (c.already_encrypted) doc.trailer.set("Encrypt", Dictionary{{"Filter", Object::name("Standard")}});
            // Taken after the Encrypt entry is set, so that the entry belongs to the expected
            // state.
            const Bytes before = saved(doc);
            Bytes out;
            VecSink sink(out);
            auto result = pdf_manip::encrypt::encrypt_and_save(doc, config(m.method, c.user, c.owner), sink);
            ASSERT_FALSE(result.has_value());
            const std::string text = result.error().to_string();
            if (c.already_encrypted) {
                EXPECT_TRUE(text.starts_with(c.text)) << text;
                // The exact reason is left open, but some text must follow the prefix.
                EXPECT_GT(text.size(), c.text.size());
            } else {
                EXPECT_EQ(text, c.text);
            }
            EXPECT_TRUE(out.empty());
            // A new identifier must not be added before the checks have passed, or a refused
            // document would be left altered.
            EXPECT_FALSE(doc.trailer.has("ID"));
            EXPECT_EQ(saved(doc), before);
        }
    }
}

// A sink that refuses every write.
class FullDisk final : public folivane_objkit::writer::ByteSink {
public:
    // Fails on the first call whatever its size, so no output is ever accepted.
    folivane_objkit::writer::IoResult write_all(std::span<const std::uint8_t>) override {
        return std::unexpected(folivane_objkit::writer::IoError::make(folivane_objkit::writer::IoError::Kind::Other,
                                                                      "no space left on device"));
    }
};

// The sink's own message must reach the caller behind the prefix for IO errors, distinct from the
// encryption errors above.
TEST(EncryptAndSave, AWriteFailureIsAnIoError) {
    Document doc = three_pages();
    FullDisk sink;
    auto result = pdf_manip::encrypt::encrypt_and_save(doc, config(EncryptMethod::AesKey256), sink);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "IO error: no space left on device");
}

}  // namespace

}  // namespace encrypt_test
