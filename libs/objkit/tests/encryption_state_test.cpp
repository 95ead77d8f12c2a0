// The encryption state: reading crypt filters and /Encrypt dictionaries,
// writing them back, and turning requests into states.
#include <gtest/gtest.h>

#include "encryption_fixtures.hpp"
#include "folivane_objkit/encryption/algorithms.hpp"

namespace encryption_state_test {

namespace {

using namespace objkit_test;
using folivane_objkit::Error;
using folivane_objkit::encryption::aes256_encryption_state;
using folivane_objkit::encryption::CryptFilterMap;
using folivane_objkit::encryption::DecryptionError;
using folivane_objkit::encryption::EncryptionVersion;
using folivane_objkit::encryption::SecretBytes;
using folivane_objkit::encryption::crypt_filters::Aes128CryptFilter;
using folivane_objkit::encryption::crypt_filters::Aes256CryptFilter;
using folivane_objkit::encryption::crypt_filters::Rc4CryptFilter;
using Kind = DecryptionError::Kind;
namespace error = folivane_objkit::error;

constexpr std::int64_t ALL_PERMISSIONS = 0xF3C;  // PDF bits 3-6 and 9-12

// An error of another type gives nullopt, which equals no Kind, so a comparison against an
// expected kind fails instead of reading the wrong alternative.
std::optional<Kind> decryption_kind(const Error& e) {
    if (const auto* d = e.get_if<error::Decryption>()) return d->error.kind;
    return std::nullopt;
}

// The filter kinds of a map, "name:method" joined by commas.
std::string filter_list(const CryptFilterMap& filters) {
    std::string out;
    // The output follows the iteration order of the map, and the expected strings in the tests are
    // sorted by name. "Zed" is declared first below and still comes out last.
    for (const auto& [name, filter] : filters) {
        if (!out.empty()) out += ',';
        out += name + ":" + std::string(filter->method());
    }
    return out;
}

// Checks which /CF entries become filters, first with everything in place and then through
// references.
TEST(CryptFilterMapTest, ReadsUsableEntries) {
    Document doc = sample_document();
    // A document without /Encrypt gives an empty map, not an error.
    EXPECT_TRUE(doc.get_crypt_filters().empty());
    // Five of these eight entries survive. A missing /Type is accepted, as for Zed, but a wrong
    // one drops the entry. A /CFM that is absent or is a string instead of a name gives Identity,
    // while the name None drops the entry, and so does a value that is not a dictionary.
    const Dictionary cf{
        {"Zed", Dictionary{{"CFM", "AESV3"}}},
        {"A", Dictionary{{"Type", "CryptFilter"}, {"CFM", "V2"}}},
        {"NoMethod", Dictionary{{"Type", "CryptFilter"}}},
        {"StringMethod", Dictionary{{"CFM", Object::string("AESV2")}}},
        {"Skipped", Dictionary{{"CFM", "None"}}},
        {"WrongType", Dictionary{{"Type", "Font"}, {"CFM", "V2"}}},
        {"NotADict", 3},
        {"Aes", Dictionary{{"CFM", "AESV2"}, {"Length", 16}}},
    };
    doc.trailer.set("Encrypt", doc.add_object(Dictionary{{"Filter", "Standard"}, {"CF", cf}}));
    EXPECT_EQ(filter_list(doc.get_crypt_filters()), "A:V2,Aes:AESV2,NoMethod:Identity,StringMethod:Identity,Zed:AESV3");

    // /CF and its entries given by reference are followed, as the read side
    // follows them.
    Dictionary indirect_entries = cf;
    // Two levels are now indirect, /CF itself and its entry A, while the other entries stay in
    // place. The result must match the direct form exactly.
    indirect_entries.set("A", doc.add_object(*cf.find("A")));
    const ObjectId cf_id = doc.add_object(indirect_entries);
    doc.trailer.set("Encrypt", doc.add_object(Dictionary{{"Filter", "Standard"}, {"CF", cf_id}}));
    EXPECT_EQ(filter_list(doc.get_crypt_filters()), "A:V2,Aes:AESV2,NoMethod:Identity,StringMethod:Identity,Zed:AESV3");
}

// Each step gets one check further into decode: no /Encrypt at all, then a dictionary without
// /Filter, then a handler that is not supported. The empty password plays no part, because these
// refusals come before any password is judged.
TEST(EncryptionStateTest, DecodeRefusals) {
    Document doc = sample_document();
    EXPECT_TRUE(EncryptionState::decode(doc, {}).error().is<error::NotEncrypted>());
    EXPECT_EQ(EncryptionState::decode(doc, {}).error().message(), "PDF document is not encrypted");

    // The dictionary also lacks /O, /U and /P, so the reported key shows that /Filter is looked at
    // before them.
    doc.trailer.set("Encrypt", Dictionary{{"V", 1}});
    const auto no_filter = EncryptionState::decode(doc, {});
    ASSERT_TRUE(no_filter.error().is<error::DictKey>());
    EXPECT_EQ(no_filter.error().get_if<error::DictKey>()->key, "Filter");

    // Names are compared with case, so "standard" is not the handler "Standard". The error carries
    // the name as it was found, though the message leaves it out.
    doc.trailer.set("Encrypt", Dictionary{{"Filter", "standard"}});
    const auto other = EncryptionState::decode(doc, {});
    ASSERT_TRUE(other.error().is<error::UnsupportedSecurityHandler>());
    EXPECT_EQ(other.error().get_if<error::UnsupportedSecurityHandler>()->filter, "standard");
    EXPECT_EQ(other.error().message(), "unsupported security handler");
}

// A revision 4 document protected by our creator, its /Encrypt changed by `edit`.
Document r4_document(const std::function<void(Dictionary&)>& edit, CryptFilterMap filters = {},
                     std::string stream_filter = "StdCF", std::string string_filter = "StdCF") {
    // Only the /Encrypt dictionary is added. The objects themselves stay in plain form because
    // doc.encrypt is not called, so the result suits tests of decode and not of decrypting
    // content.
    Document doc = sample_document();
    // The default filter is added only for an empty map. A caller that passes its own map must
    // declare "StdCF" in it or pass matching filter names too.
    if (filters.empty()) filters.emplace("StdCF", std::make_shared<Aes128CryptFilter>());
    auto state = EncryptionState::try_from(EncryptionVersion::Revision4{
        .document = doc,
        .crypt_filters = std::move(filters),
        .stream_filter = std::move(stream_filter),
        .string_filter = std::move(string_filter),
        .owner_password = "owner",
        .user_password = "user",
    });
    EXPECT_TRUE(state) << state.error().message();
    // The edit works on the encoded dictionary, after /O and /U have been computed. Changing
    // filter entries there leaves the password "user" valid, so a later refusal comes from the
    // filters.
    Dictionary dict = state->encode();
    edit(dict);
    doc.trailer.set("Encrypt", doc.add_object(std::move(dict)));
    return doc;
}

// Follows /StmF and /StrF from the dictionary to the filter that is finally used.
TEST(EncryptionStateTest, DecodeFilterNames) {
    // A version 2 dictionary's /CF is ignored: RC4 throughout.
    {
        Document doc = sample_document();
        auto state = EncryptionState::try_from(EncryptionVersion::Revision3{
            .document = doc, .owner_password = "o", .user_password = "u", .key_length = 128});
        ASSERT_TRUE(state);
        Dictionary dict = state->encode();
        // If these hand-added entries were honoured, streams would report AESV2. Both getters must
        // answer V2 instead, with an empty filter map, and the file key must still match.
        dict.set("CF", Dictionary{{"StdCF", Dictionary{{"CFM", "AESV2"}}}});
        dict.set("StmF", "StdCF");
        doc.trailer.set("Encrypt", doc.add_object(std::move(dict)));
        const auto decoded = EncryptionState::decode(doc, span_of("u"));
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_TRUE(decoded->crypt_filters.empty());
        EXPECT_EQ((*decoded->get_stream_filter())->method(), "V2");
        EXPECT_EQ((*decoded->get_string_filter())->method(), "V2");
        EXPECT_EQ(decoded->file_key, state->file_key);
    }
    // Without /StmF the stream contents are stored in the clear.
    {
        // The two names are resolved separately: dropping /StmF turns only the streams to
        // Identity, while strings keep AESV2 through /StrF.
        const Document doc = r4_document([](Dictionary& d) { d.remove("StmF"); });
        const auto decoded = EncryptionState::decode(doc, span_of("user"));
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->stream_filter, "Identity");
        EXPECT_EQ((*decoded->get_stream_filter())->method(), "Identity");
        EXPECT_EQ((*decoded->get_string_filter())->method(), "AESV2");
    }
    // A name that /CF does not declare usably cannot be decrypted.
    for (const auto& edit : std::vector<std::function<void(Dictionary&)>>{
             [](Dictionary& d) { d.set("StrF", "Missing"); },
             [](Dictionary& d) {
                 // The name StdCF is still present here, but a filter with the method None is
                 // dropped when /CF is read, so it ends up as undeclared as "Missing".
                 d.set("CF", Dictionary{{"StdCF", Dictionary{{"CFM", "None"}}}});
             },
         }) {
        const Document doc = r4_document(edit);
        const auto decoded = EncryptionState::decode(doc, span_of("user"));
        ASSERT_FALSE(decoded);
        // The password is correct, so the error must name the encryption and not the password.
        EXPECT_EQ(decryption_kind(decoded.error()), Kind::UnsupportedEncryption);
    }
}

// For AES-256 the file key is random and is stored wrapped once for each password, in /UE and /OE.
// Either password must therefore unwrap the same key.
TEST(EncryptionStateTest, DecodeDirectDictionaryAndBothPasswords) {
    Document doc = sample_document();
    auto state = aes256_encryption_state("owner", "user", ALL_PERMISSIONS);
    ASSERT_TRUE(state);
    doc.trailer.set("Encrypt", state->encode());  // in place, not a reference
    for (const char* password : {"user", "owner"}) {
        const auto decoded = EncryptionState::decode(doc, span_of(password));
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->file_key, state->file_key);
        EXPECT_EQ(decoded->o_value, state->o_value);
        EXPECT_EQ(decoded->perms_value, state->perms_value);
        EXPECT_EQ(filter_list(decoded->crypt_filters), "StdCF:AESV3");
        // With the dictionary held directly in the trailer there is no object that contains it, so
        // no id is recorded.
        EXPECT_FALSE(decoded->encrypt_object_id);
    }
    EXPECT_EQ(decryption_kind(EncryptionState::decode(doc, span_of("x")).error()), Kind::IncorrectPassword);
}

// Compares key lists and serialized values literally, so a change in the order of entries fails
// here even if the dictionary means the same.
TEST(EncryptionStateTest, EncodeOrderAndValues) {
    const Document doc = sample_document();
    CryptFilterMap filters;
    // Zeta goes in before Alpha, yet /CF must list Alpha first: the written order comes from the
    // map and not from the insertion. Using different filters for streams and strings also shows
    // that both are declared.
    filters.emplace("Zeta", std::make_shared<Rc4CryptFilter>());
    filters.emplace("Alpha", std::make_shared<Aes128CryptFilter>());
    auto r4 = EncryptionState::try_from(EncryptionVersion::Revision4{.document = doc,
                                                                     .encrypt_metadata = false,
                                                                     .crypt_filters = std::move(filters),
                                                                     .stream_filter = "Alpha",
                                                                     .string_filter = "Zeta",
                                                                     .owner_password = "o",
                                                                     .user_password = "u"});
    ASSERT_TRUE(r4) << r4.error().message();
    const Dictionary d4 = r4->encode();
    // /EncryptMetadata and the three filter keys appear from revision 4 on. Revision 6 below adds
    // /OE, /UE and /Perms at the end.
    EXPECT_EQ(keys_of(d4), "Filter,V,R,Length,EncryptMetadata,O,U,P,CF,StmF,StrF");
    EXPECT_EQ(written(*d4.find("CF")), "<</Alpha<</Type/CryptFilter/CFM/AESV2>>/Zeta<</Type/CryptFilter/CFM/V2>>>>");
    EXPECT_EQ(written(*d4.find("EncryptMetadata")), "false");
    EXPECT_EQ(written(*d4.find("Length")), "128");

    auto r6 = aes256_encryption_state("o", "u", 0);
    const Dictionary d6 = r6->encode();
    EXPECT_EQ(keys_of(d6), "Filter,V,R,Length,EncryptMetadata,O,U,P,CF,StmF,StrF,OE,UE,Perms");
    EXPECT_EQ(written(*d6.find("Length")), "256");
    // A state without key length writes none.
    EncryptionState no_length = r6->clone();
    // The change is made on a clone, so r6 keeps its key length.
    no_length.key_length.reset();
    EXPECT_FALSE(no_length.encode().has("Length"));
    EXPECT_EQ(d6.find("O")->if_string()->format, folivane_objkit::object::StringFormat::Literal);

    // Revision 3 writes its key length but no filter entries, and revision 2 leaves out /Length as
    // well.
    auto r3 = EncryptionState::try_from(EncryptionVersion::Revision3{.document = doc, .key_length = 40});
    EXPECT_EQ(keys_of(r3->encode()), "Filter,V,R,Length,O,U,P");
    auto r2 = EncryptionState::try_from(EncryptionVersion::Revision2{.document = doc});
    EXPECT_EQ(keys_of(r2->encode()), "Filter,V,R,O,U,P");
}

TEST(EncryptionStateTest, PermissionBits) {
    const Document doc = sample_document();
    // The given bits are masked to those a caller may choose and the reserved bits are set,
    // leaving the lowest two clear. With nothing granted that is 0xFFFFF0C0, or -3904 as a signed
    // 32-bit number. Adding 0x4 gives -3900, and adding all of 0xF3C, which is 3900, gives -4.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, -3904}, {ALL_PERMISSIONS, -4}, {0x4, -3900}};
    for (const auto& [given, written_p] : cases) {
        EXPECT_EQ(aes256_encryption_state("o", "u", given)->p_value, written_p);
        EXPECT_EQ(
            EncryptionState::try_from(EncryptionVersion::Revision2{.document = doc, .permissions = given})->p_value,
            written_p);
    }
}

// Each request must fail when the state is made, with the kind that tells its cause, so that no
// document is touched by it.
TEST(EncryptionStateTest, RequestsThatCannotGiveAValidFileAreRefused) {
    // Revisions 2 to 4 mix the first /ID element into the key, which is why a missing /ID is
    // refused for revision 2.
    Document no_id = sample_document();
    no_id.trailer.remove("ID");
    const Document doc = sample_document();
    const Bytes key32(32, 9);
    const Bytes key16(16, 9);

    // The lambdas capture by reference, so the documents and keys above must live until the loop
    // below has run. The revision 3 lengths cover three limits: 44 is not a whole number of bytes,
    // 0 is too short and 136 exceeds 128.
    struct Case {
        const char* name;
        std::function<std::expected<EncryptionState, Error>()> make;
        Kind kind;
    } cases[] = {
        {"R2 without /ID", [&] { return EncryptionState::try_from(EncryptionVersion::Revision2{.document = no_id}); },
         Kind::MissingFileID},
        {"R3 44 bits",
         [&] { return EncryptionState::try_from(EncryptionVersion::Revision3{.document = doc, .key_length = 44}); },
         Kind::InvalidKeyLength},
        {"R3 0 bits",
         [&] { return EncryptionState::try_from(EncryptionVersion::Revision3{.document = doc, .key_length = 0}); },
         Kind::InvalidKeyLength},
        {"R3 136 bits",
         [&] { return EncryptionState::try_from(EncryptionVersion::Revision3{.document = doc, .key_length = 136}); },
         Kind::InvalidKeyLength},
        {"R4 with an AESV3 filter",
         [&] {
             // AESV3 needs a 32-byte key, and revision 4 has a 16-byte one.
             CryptFilterMap f;
             f.emplace("StdCF", std::make_shared<Aes256CryptFilter>());
             return EncryptionState::try_from(EncryptionVersion::Revision4{
                 .document = doc, .crypt_filters = std::move(f), .stream_filter = "StdCF", .string_filter = "StdCF"});
         },
         Kind::InvalidKeyLength},
        {"R6 with a 16-byte key",
         [&] { return EncryptionState::try_from(EncryptionVersion::Revision6{.file_key = key16}); },
         Kind::InvalidKeyLength},
        {"R6 with an AESV2 filter",
         [&] {
             // The reverse mismatch: the file key has the 32 bytes that revision 6 wants, but
             // AESV2 works with 16.
             CryptFilterMap f;
             f.emplace("StdCF", std::make_shared<Aes128CryptFilter>());
             return EncryptionState::try_from(
                 EncryptionVersion::Revision6{.crypt_filters = std::move(f), .file_key = key32});
         },
         Kind::InvalidKeyLength},
        {"R6 naming an undeclared filter",
         [&] {
             // No filter map is given, so only the default filter can be there, and "Gone" does
             // not name it.
             return EncryptionState::try_from(EncryptionVersion::Revision6{.file_key = key32, .stream_filter = "Gone"});
         },
         Kind::UnsupportedEncryption},
        {"R6 with a prohibited password", [&] { return aes256_encryption_state("owner\uE000", "user", 0); },
         Kind::StringPrep},
    };
    for (const Case& c : cases) {
        const auto r = c.make();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(decryption_kind(r.error()), c.kind) << c.name << ": " << r.error().debug();
    }
    // U+E000 is a private-use character, which the SASLprep step for AES-256 passwords prohibits.
    // The message must show the character itself.
    EXPECT_EQ(aes256_encryption_state("owner\uE000", "user", 0).error().message(),
              "decryption error: prohibited character `\uE000`");
}

TEST(EncryptionStateTest, DefaultsAreAes) {
    const Document doc = sample_document();
    // Empty filter names of a request mean the revision's AES filter "StdCF".
    auto r6 = EncryptionState::try_from(EncryptionVersion::Revision6{.file_key = Bytes(32, 1)});
    ASSERT_TRUE(r6) << r6.error().message();
    EXPECT_EQ(filter_list(r6->crypt_filters), "StdCF:AESV3");
    EXPECT_EQ(written(*r6->encode().find("StmF")), "/StdCF");
    auto r4 = EncryptionState::try_from(EncryptionVersion::Revision4{.document = doc});
    ASSERT_TRUE(r4) << r4.error().message();
    EXPECT_EQ(filter_list(r4->crypt_filters), "StdCF:AESV2");
    // Identity, when asked for, stores that part in the clear.
    auto clear_streams =
        EncryptionState::try_from(EncryptionVersion::Revision6{.file_key = Bytes(32, 1), .stream_filter = "Identity"});
    // Only the stream name was set to Identity. The string name was left empty and still falls
    // back to StdCF, so one part can be clear while the other is encrypted.
    ASSERT_TRUE(clear_streams);
    EXPECT_EQ((*clear_streams->get_stream_filter())->method(), "Identity");
    EXPECT_EQ((*clear_streams->get_string_filter())->method(), "AESV3");

    // A hand-made AES-256 state without filters is refused, not written as RC4.
    EncryptionState bare = r6->clone();
    // An empty map is normal for revisions 2 and 3, where the getters answer V2. Here the state
    // still names StdCF, so both the getter and check() must report the missing filter.
    bare.crypt_filters.clear();
    EXPECT_EQ(bare.get_stream_filter().error().kind, Kind::UnsupportedEncryption);
    EXPECT_EQ(bare.check().error().kind, Kind::UnsupportedEncryption);
}

// Two states made from the same passwords and permissions must share no key material, since the
// file key and the salts are drawn anew each time.
TEST(EncryptionStateTest, FreshKeysAndSharedFilters) {
    auto a = aes256_encryption_state("o", "u", 0);
    auto b = aes256_encryption_state("o", "u", 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->file_key.size(), 32u);
    EXPECT_NE(a->file_key, b->file_key);
    EXPECT_NE(a->o_value, b->o_value);
    EXPECT_NE(a->u_value, b->u_value);
    EXPECT_NE(a->oe_value, b->oe_value);
    EXPECT_NE(a->ue_value, b->ue_value);
    EXPECT_NE(a->perms_value, b->perms_value);
    // /O holds a 32-byte hash followed by two 8-byte salts, 48 in all. /UE is the 32-byte file key
    // encrypted without padding, and /Perms is one 16-byte AES block.
    EXPECT_EQ(a->o_value.size(), 48u);
    EXPECT_EQ(a->ue_value.size(), 32u);
    EXPECT_EQ(a->perms_value.size(), 16u);

    const EncryptionState copy = a->clone();
    // Comparing the pointers shows that a clone shares the filter objects instead of copying them.
    EXPECT_EQ(copy.crypt_filters.at("StdCF").get(), a->crypt_filters.at("StdCF").get());
    { const EncryptionState dropped = std::move(*a); }
    // The state that the clone was taken from has been moved away and destroyed by now, so shared
    // ownership must be keeping the filter alive.
    EXPECT_EQ((*copy.get_string_filter())->method(), "AESV3");

    // An empty user password gives a document that opens without one.
    auto open = aes256_encryption_state("owner", "", 0);
    ASSERT_TRUE(open);
    Document doc = sample_document();
    doc.trailer.set("Encrypt", open->encode());
    EXPECT_TRUE(doc.authenticate_password(""));
}

// A round trip for each revision: encode a state, decode it with the user password, and encode
// again. Any value that decode loses or changes shows up as a difference between the two
// dictionaries.
TEST(EncryptionStateTest, DecodedStateEncodesTheSameValues) {
    for (const int revision : {2, 3, 4, 6}) {
        Document doc = sample_document();
        // Starting with an error gives the variable a value before the switch assigns the real
        // result. If no branch replaced it, the assertion after the switch would stop the test.
        std::expected<EncryptionState, Error> state = std::unexpected(Error(error::NotEncrypted{}));
        switch (revision) {
            case 2:
                state = EncryptionState::try_from(EncryptionVersion::Revision2{.document = doc, .user_password = "u"});
                break;
            case 3:
                // 88 bits is an 11-byte key, between the usual 40 and 128, so a decoder that
                // assumed either length instead of reading /Length would derive a different key.
                state = EncryptionState::try_from(
                    EncryptionVersion::Revision3{.document = doc, .user_password = "u", .key_length = 88});
                break;
            case 4:
                state = EncryptionState::try_from(EncryptionVersion::Revision4{.document = doc, .user_password = "u"});
                break;
            // Reached only for 6, the one remaining value in the list.
            default:
                state = aes256_encryption_state("", "u", 0);
                break;
        }
        ASSERT_TRUE(state) << revision;
        const Dictionary dict = state->encode();
        doc.trailer.set("Encrypt", doc.add_object(dict));
        const auto decoded = EncryptionState::decode(doc, span_of("u"));
        ASSERT_TRUE(decoded) << revision << ": " << decoded.error().message();
        // The file key is not part of the dictionary, so it needs its own comparison besides the
        // one of the encoded values.
        EXPECT_EQ(decoded->file_key, state->file_key) << revision;
        EXPECT_EQ(decoded->encode(), dict) << revision;
    }
}

}  // namespace

}  // namespace encryption_state_test
