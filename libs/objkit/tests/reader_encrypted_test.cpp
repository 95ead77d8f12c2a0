// Loading encrypted files through the reader: files protected by qpdf with
// every revision (qpdf as a black box; skipped when it is missing), and
// files we protect ourselves to reach the cases qpdf does not make.
#include <gtest/gtest.h>

#include <ostream>

#include "encryption_fixtures.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_support/log.hpp"
#include "peer.hpp"

namespace reader_encrypted_test {

namespace {

using namespace objkit_test;
using folivane_objkit::Error;
using folivane_objkit::encryption::aes256_encryption_state;
using folivane_objkit::encryption::EncryptionVersion;
using folivane_objkit::load_options::LoadOptions;
using folivane_objkit::xref::XrefFormat;
namespace fs = std::filesystem;
namespace error = folivane_objkit::error;

constexpr std::int64_t ALL_PERMISSIONS = 0xF3C;

std::expected<Document, Error> load(std::string_view bytes, std::optional<std::string> password) {
    LoadOptions options;
    options.password = std::move(password);
    return Document::load_mem_with_options(span_of(bytes), std::move(options));
}

// The loaded document holds the sample's content, strings at every depth
// (those of a stream dictionary included) and no trace of /Encrypt.
void expect_sample(const Document& doc) {
    EXPECT_FALSE(doc.trailer.has("Encrypt"));
    ASSERT_TRUE(doc.encryption_state.has_value());
    for (const auto& [id, obj] : doc.objects) {
        const auto* d = obj.if_dict();
        EXPECT_FALSE(d && d->has("Filter") && d->has("O") && d->has("U")) << "the /Encrypt object was kept";
    }
    const auto pages = doc.get_pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(text_of(doc.get_page_content(pages.begin()->second)).substr(0, SAMPLE_CONTENT.size()), SAMPLE_CONTENT);
    const Dictionary& info = **doc.get_dict_in_dict(doc.trailer, "Info");
    EXPECT_EQ(string_bytes(*info.find("Title")), SAMPLE_TITLE);
    const auto contents = doc.get_page_contents(pages.begin()->second);
    ASSERT_FALSE(contents.empty());
    EXPECT_EQ(string_bytes(*(*doc.get_object(contents[0]))->if_stream()->dict.find("Note")),
              "stream dictionary string");
}

struct QpdfProtection {
    const char* name;
    const char* encrypt_args;  // after --encrypt USER OWNER
    const char* extra;         // further qpdf options
    const char* show;          // what qpdf --show-encryption reports
};
// Test listings name the case, not the bytes of its pointers (which change every run).
void PrintTo(const QpdfProtection& p, std::ostream* os) { *os << p.name; }

class QpdfProtectedLoadTest : public ::testing::TestWithParam<QpdfProtection> {};

// Every revision qpdf writes opens with the user and the owner password,
// object streams included; without a password or with a wrong one the load
// is refused.
TEST_P(QpdfProtectedLoadTest, LoadsWithEitherPassword) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const QpdfProtection& p = GetParam();
    TempDir dir(std::string("reader-enc-") + p.name);
    Document sample = sample_document();
    write_file(dir.file("plain.pdf"), saved(sample));
    const auto made =
        run_tool(fmt::format("qpdf --allow-weak-crypto {} --encrypt user-pw owner-pw {} {} {}; echo rc=$?", p.extra,
                             p.encrypt_args, dir.file("plain.pdf").string(), dir.file("enc.pdf").string()));
    ASSERT_NE(made.output.find("rc=0"), std::string::npos) << made.output;
    const auto shown =
        run_tool(fmt::format("qpdf --show-encryption --password=user-pw {}", dir.file("enc.pdf").string()));
    ASSERT_NE(shown.output.find(p.show), std::string::npos) << shown.output;
    const std::string bytes = read_file(dir.file("enc.pdf"));

    for (const char* password : {"user-pw", "owner-pw"}) {
        SCOPED_TRACE(password);
        auto doc = load(bytes, password);
        ASSERT_TRUE(doc) << doc.error().message();
        expect_sample(*doc);
    }
    {
        folivane_support::log::ScopedCapture cap;
        auto missing = load(bytes, std::nullopt);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().is<error::PasswordRequired>());
        EXPECT_EQ(missing.error().message(), "PDF is encrypted and requires a password");
        EXPECT_TRUE(cap->contains("PDF is encrypted and requires a password"));
    }
    {
        folivane_support::log::ScopedCapture cap;
        auto wrong = load(bytes, "not-it");
        ASSERT_FALSE(wrong);
        EXPECT_TRUE(wrong.error().is<error::InvalidPassword>());
        EXPECT_TRUE(cap->contains("Invalid password provided for encrypted PDF"));
        for (const auto& record : cap->records()) {
            EXPECT_EQ(std::string_view(record.message).find("not-it"), std::string_view::npos) << record.message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Revisions, QpdfProtectedLoadTest,
    ::testing::Values(
        QpdfProtection{"R2", "40 --", "", "R = 2"}, QpdfProtection{"R3", "128 --use-aes=n --", "", "R = 3"},
        QpdfProtection{"R4_RC4", "128 --force-V4 --use-aes=n --", "", "stream encryption method: RC4"},
        QpdfProtection{"R4_AES", "128 --use-aes=y --", "", "stream encryption method: AESv2"},
        QpdfProtection{"R4_AES_object_streams", "128 --use-aes=y --", "--object-streams=generate", "R = 4"},
        QpdfProtection{"R5", "256 --force-R5 --", "", "R = 5"}, QpdfProtection{"R6", "256 --", "", "R = 6"},
        QpdfProtection{"R6_object_streams", "256 --", "--object-streams=generate", "R = 6"}),
    [](const auto& info) { return std::string(info.param.name); });

// Protects the sample with our own handler and saves it.
std::string protect(Document doc, const EncryptionState& state, XrefFormat format = XrefFormat::Table) {
    doc.reference_table.format = format;
    if (auto ok = doc.encrypt(state); !ok) return "ERROR: " + ok.error().message();
    return saved(doc);
}

TEST(ReaderEncryptedTest, OwnerOnlyFileOpensWithoutPasswordAndWithAnyOther) {
    auto state = aes256_encryption_state("owner-pw", "", ALL_PERMISSIONS);
    ASSERT_TRUE(state);
    const std::string bytes = protect(sample_document(), *state);
    for (const std::optional<std::string>& password :
         {std::optional<std::string>{}, std::optional<std::string>{"something else"}}) {
        auto doc = load(bytes, password);
        ASSERT_TRUE(doc) << doc.error().message();
        expect_sample(*doc);
    }
}

TEST(ReaderEncryptedTest, NonAsciiPasswordRoundTrips) {
    const char* user = "p\u00e4ssw\u00f6rd \u20ac";
    const char* owner = "\u0412\u043b\u0430\u0434";
    auto state = aes256_encryption_state(owner, user, ALL_PERMISSIONS);
    ASSERT_TRUE(state);
    const std::string bytes = protect(sample_document(), *state, XrefFormat::Stream);
    for (const char* password : {user, owner}) {
        auto doc = load(bytes, password);
        ASSERT_TRUE(doc) << doc.error().message();
        expect_sample(*doc);
    }
    EXPECT_TRUE(load(bytes, "passwort").error().is<error::InvalidPassword>());
}

// The decrypted document keeps its state: saved again with it, the file
// opens with the same passwords.
TEST(ReaderEncryptedTest, LoadedStateEncryptsAgain) {
    auto state = aes256_encryption_state("owner-pw", "user-pw", ALL_PERMISSIONS);
    ASSERT_TRUE(state);
    auto doc = load(protect(sample_document(), *state), "user-pw");
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_TRUE(doc->encryption_state->encrypt_object_id.has_value());
    const EncryptionState kept = *doc->encryption_state;
    ASSERT_TRUE(doc->encrypt(kept));
    const std::string again = saved(*doc);
    EXPECT_EQ(again.find("Hello secret page"), std::string::npos);
    auto reloaded = load(again, "owner-pw");
    ASSERT_TRUE(reloaded) << reloaded.error().message();
    expect_sample(*reloaded);
}

// A state kept from an earlier load reads the same file again without the
// password, the object of its /Encrypt recorded as before; the state of
// another protection (the same passwords, another key) does not open a file,
// which then takes the password route.
TEST(ReaderEncryptedTest, KeptStateReadsTheSameFileAgainWithoutThePassword) {
    auto state = aes256_encryption_state("owner-pw", "user-pw", ALL_PERMISSIONS);
    auto other = aes256_encryption_state("owner-pw", "user-pw", ALL_PERMISSIONS);
    ASSERT_TRUE(state && other);
    const std::string bytes = protect(sample_document(), *state, XrefFormat::Stream);
    const std::string elsewhere = protect(sample_document(), *other);
    auto first = load(bytes, "user-pw");
    ASSERT_TRUE(first) << first.error().message();
    const auto kept = std::make_shared<const EncryptionState>(*first->encryption_state);

    const auto with_kept = [&](const std::string& file, std::optional<std::string> password) {
        LoadOptions options;
        options.encryption_state = kept;
        options.password = std::move(password);
        return Document::load_mem_with_options(span_of(file), std::move(options));
    };
    auto again = with_kept(bytes, std::nullopt);
    ASSERT_TRUE(again) << again.error().message();
    expect_sample(*again);
    EXPECT_EQ(again->encryption_state->encrypt_object_id, first->encryption_state->encrypt_object_id);
    EXPECT_EQ(again->encryption_state->file_key, first->encryption_state->file_key);

    EXPECT_TRUE(with_kept(elsewhere, std::nullopt).error().is<error::PasswordRequired>());
    auto by_password = with_kept(elsewhere, "user-pw");
    ASSERT_TRUE(by_password) << by_password.error().message();
    expect_sample(*by_password);
    EXPECT_FALSE(by_password->encryption_state->file_key == kept->file_key);

    // The document-level form refuses a dictionary that is not the state's.
    Document raw;
    auto other_dict = raw.add_object(other->encode());
    raw.trailer.set("Encrypt", other_dict);
    EXPECT_TRUE(raw.decrypt_with(*kept).error().is<error::InvalidPassword>());
    EXPECT_TRUE(raw.trailer.has("Encrypt"));
}

// An /Encrypt dictionary written directly into the trailer authenticates
// and decrypts like a referenced one.
TEST(ReaderEncryptedTest, DirectEncryptDictionary) {
    auto state = aes256_encryption_state("owner-pw", "user-pw", ALL_PERMISSIONS);
    ASSERT_TRUE(state);
    Document doc = sample_document();
    ASSERT_TRUE(doc.encrypt(*state));
    const ObjectId encrypt_id = *doc.trailer.find("Encrypt")->if_reference();
    doc.trailer.set("Encrypt", doc.objects.at(encrypt_id));
    doc.objects.erase(encrypt_id);
    const std::string bytes = saved(doc);
    ASSERT_EQ(bytes.find("/Encrypt ", bytes.rfind("trailer")), std::string::npos) << "the reference form was written";
    auto loaded = load(bytes, "user-pw");
    ASSERT_TRUE(loaded) << loaded.error().message();
    expect_sample(*loaded);
    EXPECT_FALSE(loaded->encryption_state->encrypt_object_id.has_value());
    EXPECT_TRUE(load(bytes, std::nullopt).error().is<error::PasswordRequired>());
}

// Metadata left in the clear may hold any bytes, "endobj" included: the
// stream is cut by its /Length, and the objects after it are still read.
TEST(ReaderEncryptedTest, StreamsAreCutByLengthNotByEndobj) {
    Document doc = sample_document();
    const std::string xmp = "<x:xmpmeta> endobj endstream 9 0 obj (trap) </x:xmpmeta>";
    const ObjectId meta = doc.add_object(Stream(Dictionary{{"Type", "Metadata"}, {"Subtype", "XML"}}, bytes_of(xmp)));
    doc.get_dictionary_mut(*doc.trailer.find("Root")->if_reference()).value()->set("Metadata", meta);
    const Bytes key(32, 0x42);
    auto state = EncryptionState::try_from(EncryptionVersion::Revision6{
        .encrypt_metadata = false, .file_key = key, .owner_password = "o", .user_password = "u"});
    ASSERT_TRUE(state) << state.error().message();
    const std::string bytes = protect(std::move(doc), *state);
    ASSERT_NE(bytes.find(xmp), std::string::npos);
    auto loaded = load(bytes, "u");
    ASSERT_TRUE(loaded) << loaded.error().message();
    expect_sample(*loaded);
    EXPECT_EQ(text_of((*loaded->get_object(meta))->if_stream()->content), xmp);
}

// An object whose ciphertext cannot be decrypted is reported and left out
// (never kept half decrypted); the rest of the document loads.
TEST(ReaderEncryptedTest, UndecryptableObjectIsReportedAndLeftOut) {
    auto state = aes256_encryption_state("owner-pw", "user-pw", ALL_PERMISSIONS);
    ASSERT_TRUE(state);
    SampleIds ids;
    Document doc = sample_document(&ids);
    ASSERT_TRUE(doc.encrypt(*state));
    // An AES string must be whole blocks: 17 bytes cannot be decrypted.
    doc.objects.at(ids.annot).if_dict()->set(
        "Broken", Object::string(std::string(17, 'x'), folivane_objkit::object::StringFormat::Hexadecimal));
    const std::string bytes = saved(doc);
    folivane_support::log::ScopedCapture cap;
    auto loaded = load(bytes, "user-pw");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(loaded->objects.contains(ids.annot));
    EXPECT_TRUE(
        cap->contains(fmt::format("object {} 0 R cannot be decrypted and is left out: {}", ids.annot.number,
                                  folivane_objkit::encryption::DecryptionError(
                                      folivane_objkit::encryption::DecryptionError::Kind::InvalidCipherTextLength)
                                      .message())));
    expect_sample(*loaded);
}

// A stream whose /Length is an object inside an encrypted object stream:
// the length is read from the decrypted container.
TEST(ReaderEncryptedTest, IndirectLengthInsideObjectStream) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    TempDir dir("reader-enc-length");
    Document sample = sample_document();
    write_file(dir.file("plain.pdf"), saved(sample));
    // qpdf's QDF mode stores every stream length as an object of its own;
    // with object streams those objects are packed.
    const auto made =
        run_tool(fmt::format("qpdf --qdf --object-streams=generate --encrypt u o 256 -- {} {}; echo rc=$?",
                             dir.file("plain.pdf").string(), dir.file("enc.pdf").string()));
    ASSERT_NE(made.output.find("rc=0"), std::string::npos) << made.output;
    const std::string bytes = read_file(dir.file("enc.pdf"));
    folivane_support::log::ScopedCapture cap;
    auto loaded = load(bytes, "u");
    ASSERT_TRUE(loaded) << loaded.error().message();
    expect_sample(*loaded);
    // Its object streams annotate objects with comments, a page with two.
    EXPECT_FALSE(cap->contains("object stream: the object stream dictionary specifies a wrong number of objects"));
}

TEST(ReaderEncryptedTest, UnsupportedHandlerIsNotAPasswordQuestion) {
    auto state = aes256_encryption_state("owner-pw", "user-pw", ALL_PERMISSIONS);
    ASSERT_TRUE(state);
    Document doc = sample_document();
    ASSERT_TRUE(doc.encrypt(*state));
    doc.objects.at(*doc.trailer.find("Encrypt")->if_reference()).if_dict()->set("Filter", "Adobe.PubSec");
    auto loaded = load(saved(doc), std::nullopt);
    ASSERT_FALSE(loaded);
    ASSERT_TRUE(loaded.error().is<error::UnsupportedSecurityHandler>()) << loaded.error().debug();
    EXPECT_EQ(loaded.error().get_if<error::UnsupportedSecurityHandler>()->filter, "Adobe.PubSec");
}

}  // namespace

}  // namespace reader_encrypted_test
