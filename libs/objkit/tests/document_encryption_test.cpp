// Encrypting and decrypting whole documents and single objects.
#include <gtest/gtest.h>

#include <folivane_support/log.hpp>

#include "encryption_fixtures.hpp"
#include "folivane_objkit/object_stream.hpp"

namespace document_encryption_test {

namespace {

using namespace objkit_test;
using folivane_objkit::Error;
using folivane_objkit::encryption::aes256_encryption_state;
using folivane_objkit::encryption::CryptFilterMap;
using folivane_objkit::encryption::decrypt_object;
using folivane_objkit::encryption::DecryptionError;
using folivane_objkit::encryption::encrypt_object;
using folivane_objkit::encryption::EncryptionVersion;
using folivane_objkit::encryption::crypt_filters::Aes256CryptFilter;
using folivane_objkit::object::StringFormat;
using Kind = DecryptionError::Kind;
namespace error = folivane_objkit::error;

// Document's methods wrap a DecryptionError inside the wider Error, and this takes its kind out
// again. Any other error gives nullopt, so comparing the result with an expected kind fails the
// test cleanly instead of reading a missing value. The single-object functions return the
// DecryptionError itself and do without this helper.
std::optional<Kind> decryption_kind(const Error& e) {
    if (const auto* d = e.get_if<error::Decryption>()) return d->error.kind;
    return std::nullopt;
}

// Protection of every revision we write, with owner "owner" and user "user".
EncryptionState make_state(int revision, const Document& doc) {
    // std::expected needs some content before the switch runs. This error is a placeholder that
    // every branch, the default included, overwrites.
    std::expected<EncryptionState, Error> state = std::unexpected(Error(error::NotEncrypted{}));
    switch (revision) {
        // Revisions 2 to 4 are given the document because their key derivation takes in its /ID. A
        // state made here therefore fits a document with that same identifier.
        case 2:
            state = EncryptionState::try_from(
                EncryptionVersion::Revision2{.document = doc, .owner_password = "owner", .user_password = "user"});
            break;
        case 3:
            state = EncryptionState::try_from(EncryptionVersion::Revision3{
                .document = doc, .owner_password = "owner", .user_password = "user", .key_length = 128});
            break;
        case 4:
            state = EncryptionState::try_from(
                EncryptionVersion::Revision4{.document = doc, .owner_password = "owner", .user_password = "user"});
            break;
        case 5:
            // Revision 5 takes its 32-byte file key from the caller and does not look at the
            // document.
            state = EncryptionState::try_from(EncryptionVersion::Revision5{
                .file_key = Bytes(32, 5), .owner_password = "owner", .user_password = "user"});
            break;
        default:
            // Revision 6 lands here, as would any number not listed above.
            state = aes256_encryption_state("owner", "user", 0);
            break;
    }
    // gtest's ASSERT macros return from the function without a value, so they cannot be used in
    // one that returns a state. The streamed message is evaluated only when the check fails, which
    // keeps error() from being called on a state that was made successfully.
    EXPECT_TRUE(state) << revision << ": " << state.error().message();
    return std::move(*state);
}

// The parameter is the security handler revision that make_state turns into a state.
class DocumentEncryptionTest : public ::testing::TestWithParam<int> {};

TEST_P(DocumentEncryptionTest, EncryptThenDecryptRestoresEveryObject) {
    SampleIds ids;
    const Document original = sample_document(&ids);
    // Either password must open the document, and a successful decrypt removes the protection, so
    // each pass starts from its own clone and a newly made state.
    for (const char* password : {"user", "owner"}) {
        Document doc = original.clone();
        const EncryptionState state = make_state(GetParam(), doc);
        // A state left over from an earlier decryption is planted here to show that encrypt clears
        // it. After encrypting, the document holds ciphertext, and a kept state would mark it as
        // already decrypted.
        doc.encryption_state = state.clone();
        ASSERT_TRUE(doc.encrypt(state));
        EXPECT_FALSE(doc.encryption_state);

        const ObjectId encrypt_id = *doc.trailer.find("Encrypt")->if_reference();
        // The encryption dictionary becomes an object of its own under the next free number. The
        // map is ordered by id, so its last key holds the highest number in use.
        EXPECT_EQ(encrypt_id.number, original.objects.rbegin()->first.number + 1);
        // The encryption dictionary is stored in the clear, equal to what the state encodes. It
        // has to be readable before any key is known.
        EXPECT_EQ(**doc.get_encrypted(), state.encode());

        // Every string, those of a stream's dictionary included, and the content changed.
        const Dictionary& info = *doc.objects.at(ids.info).if_dict();
        EXPECT_NE(string_bytes(*info.find("Title")),
                  string_bytes(*original.objects.at(ids.info).if_dict()->find("Title")));
        const auto& stream = *doc.objects.at(ids.contents).if_stream();
        EXPECT_NE(string_bytes(*stream.dict.find("Note")), "stream dictionary string");
        EXPECT_NE(text_of(stream.content), SAMPLE_CONTENT);
        // With the AES revisions the content grows by the vector and the padding, so encrypt has
        // to bring /Length up to date with the new size.
        EXPECT_EQ(*stream.dict.find("Length")->if_integer(), static_cast<std::int64_t>(stream.content.size()));
        const auto& annot = *doc.objects.at(ids.annot).if_dict();
        EXPECT_NE(string_bytes(annot.find("Extra")->if_array()->at(0).if_dict()->find("Deep")->if_array()->at(0)),
                  "three levels down");
        // The file identifier stays as it was.
        EXPECT_EQ(*doc.trailer.find("ID"), *original.trailer.find("ID"));

        const auto ok = doc.decrypt(password);
        ASSERT_TRUE(ok) << ok.error().message();
        // Comparing the whole maps also shows that the added encryption dictionary is gone and
        // that /Length is back at its old value.
        EXPECT_EQ(doc.objects, original.objects);
        EXPECT_FALSE(doc.trailer.has("Encrypt"));
        ASSERT_TRUE(doc.encryption_state);
        // The id outlives the object it named: the state remembers where the encryption dictionary
        // stood although decrypt has taken it out of the map.
        EXPECT_EQ(doc.encryption_state->encrypt_object_id, encrypt_id);
        EXPECT_EQ(doc.encryption_state->file_key, state.file_key);
        // Passwords are still checked against the kept state.
        EXPECT_TRUE(doc.authenticate_password("user"));
        EXPECT_TRUE(doc.authenticate_owner_password("owner"));
        // With the trailer's /Encrypt removed, only the kept state can answer this. A wrong
        // password is still reported as such, not as a document without encryption.
        EXPECT_EQ(decryption_kind(doc.authenticate_password("other").error()), Kind::IncorrectPassword);
    }
}

TEST_P(DocumentEncryptionTest, WrongPasswordChangesNothing) {
    Document doc = sample_document();
    ASSERT_TRUE(doc.encrypt(make_state(GetParam(), doc)));
    // The snapshot is taken after encrypting, so the comparisons below are with ciphertext: a
    // wrong password has to be noticed before any object is touched.
    const Document before = doc.clone();
    const auto r = doc.decrypt("guess");
    ASSERT_FALSE(r);
    EXPECT_EQ(decryption_kind(r.error()), Kind::IncorrectPassword);
    EXPECT_EQ(r.error().message(), "decryption error: the supplied password is incorrect");
    EXPECT_EQ(doc.objects, before.objects);
    EXPECT_TRUE(doc.trailer.has("Encrypt"));
    EXPECT_FALSE(doc.encryption_state);
}

// Both parameterised tests run once for each revision, ten runs in all, and the lambda names them
// R2 to R6 in the test report.
INSTANTIATE_TEST_SUITE_P(Revisions, DocumentEncryptionTest, ::testing::Values(2, 3, 4, 5, 6),
                         [](const auto& info) { return fmt::format("R{}", info.param); });

TEST(DocumentEncryptionTest, AlreadyEncryptedAndNotEncrypted) {
    Document doc = sample_document();
    const EncryptionState state = make_state(6, doc);
    ASSERT_TRUE(doc.encrypt(state));
    const Document before = doc.clone();
    // A second pass would encrypt the ciphertext again, so encrypt refuses it, and the comparison
    // with the snapshot shows that nothing was processed before the refusal.
    const auto again = doc.encrypt(state);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<error::AlreadyEncrypted>());
    EXPECT_EQ(again.error().message(), "PDF document is already encrypted");
    EXPECT_EQ(doc.objects, before.objects);

    Document direct = sample_document();
    // An encryption dictionary placed straight in the trailer counts as encrypted too. The check
    // does not depend on /Encrypt being a reference.
    direct.trailer.set("Encrypt", state.encode());
    EXPECT_TRUE(direct.encrypt(state).error().is<error::AlreadyEncrypted>());

    // Without /Encrypt and without a kept state, decrypting and both password checks end in the
    // same error, not in a wrong password.
    Document plain = sample_document();
    EXPECT_EQ(plain.decrypt("x").error().message(), "PDF document is not encrypted");
    EXPECT_EQ(plain.authenticate_password("x").error().message(), "PDF document is not encrypted");
    EXPECT_EQ(plain.authenticate_owner_password("x").error().message(), "PDF document is not encrypted");
}

TEST(DocumentEncryptionTest, RefusedStatesChangeNothing) {
    Document doc = sample_document();
    // One snapshot serves all the refusals below. The document is compared with it at the end, so
    // a change left behind by any one of them would show there.
    const Document before = doc.clone();

    // An AES-256 state with no filters named would have to guess.
    EncryptionState bare = make_state(6, doc);
    bare.crypt_filters.clear();
    EXPECT_EQ(decryption_kind(doc.encrypt(bare).error()), Kind::UnsupportedEncryption);

    // A file key that the revision cannot have.
    EncryptionState short_key = make_state(6, doc);
    // Revision 6 works with a 32-byte file key. The 16 bytes put in its place are refused before
    // any object is encrypted.
    short_key.file_key = folivane_objkit::encryption::SecretBytes(Bytes(16, 1));
    EXPECT_EQ(decryption_kind(doc.encrypt(short_key).error()), Kind::InvalidKeyLength);

    // Revisions 2 to 4 need the /ID their key was made with.
    const EncryptionState r3 = make_state(3, doc);
    doc.trailer.remove("ID");
    EXPECT_EQ(decryption_kind(doc.encrypt(r3).error()), Kind::MissingFileID);
    // The identifier is put back so that the trailer comparison below can only find changes made
    // by encrypt itself.
    doc.trailer.set("ID", *before.trailer.find("ID"));

    EXPECT_EQ(doc.objects, before.objects);
    EXPECT_EQ(doc.trailer, before.trailer);
}

TEST(DocumentEncryptionTest, FailureHalfWayIsUndone) {
    // The stream names its own AES-256 filter, which cannot work under the
    // 16-byte key of revision 4: the objects before it are restored.
    Document doc = sample_document();
    EncryptionState state = make_state(4, doc);
    // The filter is registered in the state under the name that the stream's /DecodeParms asks
    // for. The lookup therefore succeeds and the failure comes only when AES-256 is handed its
    // key.
    state.crypt_filters.emplace("New", std::make_shared<Aes256CryptFilter>());
    // add_object gives the stream a number above those of the sample objects, so it comes last in
    // the map's order and the others are already encrypted when it fails.
    doc.add_object(
        Stream(Dictionary{{"Filter", Array{"Crypt"}}, {"DecodeParms", Dictionary{{"Name", "New"}}}}, bytes_of("data")));
    const Document before = doc.clone();
    const auto r = doc.encrypt(state);
    ASSERT_FALSE(r);
    EXPECT_EQ(decryption_kind(r.error()), Kind::InvalidKeyLength);
    EXPECT_EQ(doc.objects, before.objects);
    // The trailer must not have gained an /Encrypt entry, or the restored plaintext would be taken
    // for ciphertext by the next reader.
    EXPECT_EQ(doc.trailer, before.trailer);
}

TEST(DocumentEncryptionTest, DecryptionFailureIsReportedAndChangesNothing) {
    Document doc = sample_document();
    SampleIds ids;
    doc = sample_document(&ids);
    ASSERT_TRUE(doc.encrypt(make_state(6, doc)));
    // Damage one string of the annotation: 20 bytes are no AES data.
    doc.objects.at(ids.annot).if_dict()->set("Contents", Object::string(std::string(20, 'x')));
    // Taken after the damage, so the comparison below expects the damaged string to be still there
    // next to the untouched ciphertext.
    const Document before = doc.clone();

    // The capture has to exist before decrypt runs, since it is meant to catch the line logged
    // during that call.
    folivane_support::log::ScopedCapture cap;
    const auto r = doc.decrypt("user");
    ASSERT_FALSE(r);
    EXPECT_EQ(decryption_kind(r.error()), Kind::InvalidCipherTextLength);
    // The returned error tells the kind of failure, and the log line adds which object it happened
    // in, by number and generation.
    EXPECT_TRUE(
        cap->contains(fmt::format("object {} 0 cannot be decrypted: invalid ciphertext length", ids.annot.number)));
    EXPECT_EQ(doc.objects, before.objects);
    EXPECT_TRUE(doc.trailer.has("Encrypt"));
    EXPECT_FALSE(doc.encryption_state);
}

TEST(DocumentEncryptionTest, AesStatesGiveAFileIdentifier) {
    Document doc = sample_document();
    // The AES-256 key does not depend on /ID, so a missing identifier is no obstacle here as it is
    // for revisions 2 to 4. Encrypt supplies one made of two equal 16-byte strings.
    doc.trailer.remove("ID");
    ASSERT_TRUE(doc.encrypt(make_state(6, doc)));
    const Object* id = doc.trailer.find("ID");
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->if_array()->size(), 2u);
    EXPECT_EQ(string_bytes(id->if_array()->at(0)).size(), 16u);
    EXPECT_EQ(id->if_array()->at(0), id->if_array()->at(1));
    // The pointer leads into the trailer, which decrypt changes when it removes /Encrypt, so the
    // value is copied first. The identifier made during encryption stays after decryption.
    const Object kept = *id;
    ASSERT_TRUE(doc.decrypt("user"));
    EXPECT_EQ(*doc.trailer.find("ID"), kept);
}

TEST(DocumentEncryptionTest, DirectEncryptDictionary) {
    Document doc = sample_document();
    const Document original = doc.clone();
    const EncryptionState state = make_state(4, doc);
    // The objects are encrypted one by one because Document::encrypt would store the encryption
    // dictionary as an object of its own, and this test needs it directly in the trailer. Each
    // value is encrypted under its own id, from which its key is derived.
    for (auto& [id, value] : doc.objects) ASSERT_TRUE(encrypt_object(state, id.number, id.generation, value));
    doc.trailer.set("Encrypt", state.encode());
    EXPECT_TRUE(doc.authenticate_password("user"));
    const auto ok = doc.decrypt("owner");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(doc.objects, original.objects);
    EXPECT_FALSE(doc.trailer.has("Encrypt"));
    // There was no separate object for the encryption dictionary, so there is no id to remember.
    EXPECT_FALSE(doc.encryption_state->encrypt_object_id);
}

// Objects packed in an encrypted object stream become readable only with
// the key: decryption takes them out, leaving objects stored on their own.
TEST(DocumentEncryptionTest, DecryptUnpacksObjectStreams) {
    SampleIds ids;
    Document doc = sample_document(&ids);
    folivane_objkit::object_stream::ObjectStream packed;
    // Object 40 exists only inside the packed stream. The info object is packed as well, but it
    // also stands on its own in the document, which sets up a conflict when the stream is
    // unpacked.
    ASSERT_TRUE(packed.add_object(ObjectId{40, 0}, Object::string("packed forty")));
    ASSERT_TRUE(packed.add_object(ids.info, Dictionary{{"Title", Object::string("stale packed copy")}}));
    auto stream = packed.to_stream_object();
    ASSERT_TRUE(stream);
    const ObjectId container = doc.add_object(std::move(*stream));
    ASSERT_TRUE(doc.encrypt(make_state(6, doc)));
    // Encrypting does not unpack anything, so object 40 can only appear through the decrypt that
    // follows.
    ASSERT_FALSE(doc.objects.contains(ObjectId{40, 0}));
    ASSERT_TRUE(doc.decrypt("user"));
    EXPECT_EQ(doc.objects.at(ObjectId{40, 0}), Object::string("packed forty"));
    // The object standing on its own wins over the packed copy of the same id, so unpacking must
    // add only ids that are still absent.
    EXPECT_EQ(string_bytes(*doc.objects.at(ids.info).if_dict()->find("Title")), SAMPLE_TITLE);
    // The container stays in the document after its objects have been taken out.
    EXPECT_TRUE(doc.objects.contains(container));
}

TEST(DocumentEncryptionTest, PasswordOutsidePdfDocEncoding) {
    Document doc = sample_document();
    auto state = EncryptionState::try_from(
        EncryptionVersion::Revision4{.document = doc, .owner_password = "o", .user_password = "pa\u2603ss"});
    ASSERT_TRUE(state);
    ASSERT_TRUE(doc.encrypt(*state));
    // The snowman has no PDFDocEncoding code and is dropped on both sides.
    EXPECT_TRUE(doc.authenticate_password("pa\u2603ss"));
    // Dropping the snowman leaves the same four letters, so the plain password derives the same
    // key.
    EXPECT_TRUE(doc.authenticate_password("pass"));
}

// ---- single objects ---------------------------------------------------------

struct ObjectCase {
    // Printed when a step fails, to tell which row of the table it was.
    const char* name;
    Object value;
    // What encryption must leave alone, as a check on the encrypted value.
    std::function<void(const Object& before, const Object& after)> check;
};

TEST(ObjectEncryptionTest, ExemptionsAndOwnFilters) {
    const Document doc = sample_document();
    EncryptionState state = make_state(6, doc);
    // With metadata left in the clear, the content of a metadata stream is exempt while the
    // strings in its dictionary are not. The last part of the test turns the setting on again.
    state.encrypt_metadata = false;
    const Bytes data = bytes_of("0123456789");

    const auto content_of = [](const Object& o) { return text_of(o.if_stream()->content); };
    // Looks in a stream's dictionary or in a plain one, so the checks below can use it for both
    // shapes. The key has to be present, since the result of find is dereferenced.
    const auto dict_string = [](const Object& o, const char* key) {
        const Dictionary* d = o.is_stream() ? &o.if_stream()->dict : o.if_dict();
        return string_bytes(*d->find(key));
    };
    std::vector<ObjectCase> cases;
    cases.push_back({"cross-reference stream",
                     Stream(Dictionary{{"Type", "XRef"}, {"ID", Array{Object::string("id")}}}, data),
                     [&](const Object& b, const Object& a) { EXPECT_EQ(a, b); }});
    cases.push_back({"metadata stream, metadata in the clear",
                     Stream(Dictionary{{"Type", "Metadata"}, {"Note", Object::string("n")}}, data),
                     [&](const Object& b, const Object& a) {
                         EXPECT_EQ(content_of(a), content_of(b));
                         EXPECT_NE(dict_string(a, "Note"), "n");
                     }});
    cases.push_back({"signature /Contents",
                     Dictionary{{"Type", "Sig"},
                                {"Contents", Object::string("sig bytes", StringFormat::Hexadecimal)},
                                {"Name", Object::string("signer")}},
                     [&](const Object& b, const Object& a) {
                         // The signature bytes keep both their value and their hexadecimal
                         // notation, while the signer's name beside them is encrypted like any
                         // other string.
                         EXPECT_EQ(dict_string(a, "Contents"), dict_string(b, "Contents"));
                         EXPECT_EQ(a.if_dict()->find("Contents")->if_string()->format, StringFormat::Hexadecimal);
                         EXPECT_NE(dict_string(a, "Name"), "signer");
                     }});
    // Without a /Type, the dictionary under /V is recognised by its /ByteRange standing beside
    // /Contents. Its /Contents is the only string in the whole value, so nothing at all may
    // change.
    cases.push_back(
        {"untyped signature inside a field",
         Dictionary{{"FT", "Sig"},
                    {"V", Dictionary{{"ByteRange", Array{0, 10, 20, 30}}, {"Contents", Object::string("sig")}}}},
         [&](const Object& b, const Object& a) { EXPECT_EQ(a, b); }});
    // The key /Contents alone earns no exemption: in an annotation it is ordinary text and must be
    // encrypted.
    cases.push_back({"annotation /Contents", Dictionary{{"Type", "Annot"}, {"Contents", Object::string("note")}},
                     [&](const Object& b, const Object& a) { EXPECT_NE(a, b); }});
    // The stream chooses its own filter by name, and Identity leaves the content as it is. The
    // dictionary holds names but no strings, so the whole object can be compared.
    cases.push_back(
        {"stream naming the Identity crypt filter",
         Stream(Dictionary{{"Filter", Array{"Crypt"}}, {"DecodeParms", Dictionary{{"Name", "Identity"}}}}, data),
         [&](const Object& b, const Object& a) { EXPECT_EQ(a, b); }});
    cases.push_back({"Crypt without parameters uses the stream filter", Stream(Dictionary{{"Filter", "Crypt"}}, data),
                     [&](const Object& b, const Object& a) { EXPECT_NE(content_of(a), content_of(b)); }});
    for (ObjectCase& c : cases) {
        // Encryption works in place, so it gets a copy, and c.value stays behind as the reference
        // for the check and for the comparison after decrypting.
        Object value = c.value;
        ASSERT_TRUE(encrypt_object(state, 9, 0, value)) << c.name;
        c.check(c.value, value);
        ASSERT_TRUE(decrypt_object(state, 9, 0, value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }

    // With metadata encrypted the metadata stream's content is processed.
    state.encrypt_metadata = true;
    Object metadata = Stream(Dictionary{{"Type", "Metadata"}}, data);
    ASSERT_TRUE(encrypt_object(state, 9, 0, metadata));
    EXPECT_NE(content_of(metadata), text_of(data));
}

TEST(ObjectEncryptionTest, NestedValuesUseTheObjectKey) {
    // RC4 is deterministic: a string three levels down encrypts exactly like
    // a string standing alone under the same object number.
    const Document doc = sample_document();
    // Revision 3 is chosen for its RC4 filter. Under an AES revision each call takes a fresh
    // vector, and two equal strings would never be comparable as ciphertext.
    const EncryptionState state = make_state(3, doc);
    Object nested = Array{Dictionary{{"K", Array{Object::string("deep")}}}};
    Object alone = Object::string("deep");
    ASSERT_TRUE(encrypt_object(state, 12, 0, nested));
    ASSERT_TRUE(encrypt_object(state, 12, 0, alone));
    EXPECT_EQ(string_bytes(nested.if_array()->at(0).if_dict()->find("K")->if_array()->at(0)), string_bytes(alone));
    // The same text under generation 1 gets another object key and so other ciphertext, which
    // shows that the match above comes from the shared key.
    Object other_generation = Object::string("deep");
    ASSERT_TRUE(encrypt_object(state, 12, 1, other_generation));
    EXPECT_NE(string_bytes(other_generation), string_bytes(alone));
}

TEST(ObjectEncryptionTest, FailureLeavesTheObjectWhole) {
    const Document doc = sample_document();
    const EncryptionState state = make_state(6, doc);
    Object value = Array{Object::string(std::string(32, 'a')), Object::string(std::string(20, 'b'))};
    // Only the first element is encrypted, in place, so it is valid ciphertext: 32 bytes grow to a
    // 16-byte vector plus 48 padded bytes. The second stays at 20 bytes, which do not fill whole
    // blocks, so decrypting the array succeeds on one element and then fails on the next.
    ASSERT_TRUE(encrypt_object(state, 3, 0, *value.if_array()->data()));
    const Object before = value;
    const auto r = decrypt_object(state, 3, 0, value);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::InvalidCipherTextLength);
    // The first element must still be ciphertext. Leaving it decrypted would give a half-processed
    // object that no second attempt could handle.
    EXPECT_EQ(value, before);
}

}  // namespace

}  // namespace document_encryption_test
