// The password algorithms: parameter reading, password preparation, checks
// and keys, with revision 2 to 6 values taken from files qpdf encrypted.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "encryption_fixtures.hpp"
#include "folivane_objkit/encryption/algorithms.hpp"
#include "peer.hpp"

namespace encryption_algorithms_test {

namespace {

using namespace objkit_test;
using folivane_objkit::Error;
using folivane_objkit::encryption::DecryptionError;
using folivane_objkit::encryption::SecretBytes;
using folivane_objkit::encryption::StringPrepError;
using folivane_objkit::encryption::algorithms::PasswordAlgorithm;
using Kind = DecryptionError::Kind;
namespace error = folivane_objkit::error;

// A string known only by its length. It stands in entries where the test depends on the size, not
// on the bytes.
Object str_n(std::size_t n, char c = 'x') { return Object::string(std::string(n, c)); }

// A document whose trailer names `encrypt` (as an indirect object unless
// `direct`).
Document with_encrypt(Dictionary encrypt, bool direct = false) {
    Document doc = sample_document();
    // Both forms must work for the reader: the indirect one makes it follow a reference from the
    // trailer, the direct one hands it the dictionary itself.
    if (direct) {
        doc.trailer.set("Encrypt", std::move(encrypt));
    } else {
        doc.trailer.set("Encrypt", doc.add_object(std::move(encrypt)));
    }
    return doc;
}

// A revision 4 dictionary that try_from accepts as it is, so a test that spoils one entry knows
// which entry caused the refusal. /EncryptMetadata is left out to exercise its default. The /O and
// /U bytes are filler, so no password is expected to match them.
Dictionary r4_dict() {
    return Dictionary{{"Filter", "Standard"}, {"V", 4},         {"R", 4}, {"Length", 128},
                      {"O", str_n(32)},       {"U", str_n(32)}, {"P", -4}};
}

// The revision 6 counterpart: /O and /U grow to 48 bytes, /OE and /UE hold 32 bytes each and
// /Perms is one 16-byte AES block. There is no /Length, which leaves the parsed length empty.
Dictionary r6_dict() {
    return Dictionary{{"Filter", "Standard"}, {"V", 5},          {"R", 6},  {"O", str_n(48)},    {"U", str_n(48)},
                      {"OE", str_n(32)},      {"UE", str_n(32)}, {"P", -4}, {"Perms", str_n(16)}};
}

// Gives nullopt for an error of another family, so a comparison with an expected kind fails as a
// normal test failure instead of reading through a null pointer.
std::optional<Kind> decryption_kind(const Error& e) {
    if (const auto* d = e.get_if<error::Decryption>()) return d->error.kind;
    return std::nullopt;
}

TEST(PasswordAlgorithmTest, TryFromChecksInOrder) {
    // Each case edits a valid revision 4 (or 6) dictionary; an absent value removes the key.
    using Edit = std::pair<const char*, std::optional<Object>>;
    // `r6` picks the base dictionary and `edits` are applied to it in order. `name` serves only to
    // identify the case in a failure message.
    struct Case {
        const char* name;
        bool r6;
        std::vector<Edit> edits;
        Kind kind;
    };
    // Versions 0 and 3 are reported as invalid, but -1 and 6 as unsupported. Among the lengths, 44
    // is not a multiple of 8 and 136 is above 128 bits, while 40 is refused under V 4. The V 2
    // cases set R to 3 as well, so that the pair fits together. For revision 6 a missing /OE or
    // /Perms has no kind of its own: it counts as a wrong ciphertext length, like a /UE of 31
    // bytes.
    const std::vector<Case> cases = {
        {"no V", false, {{"V", std::nullopt}}, Kind::MissingVersion},
        {"V a name", false, {{"V", Object("Four")}}, Kind::InvalidType},
        {"V 3", false, {{"V", Object(3)}}, Kind::InvalidVersion},
        {"V 0", false, {{"V", Object(0)}}, Kind::InvalidVersion},
        {"V 6", false, {{"V", Object(6)}}, Kind::UnsupportedVersion},
        {"V -1", false, {{"V", Object(-1)}}, Kind::UnsupportedVersion},
        {"V 4 Length 40", false, {{"Length", Object(40)}}, Kind::InvalidKeyLength},
        {"V 2 Length 44", false, {{"V", Object(2)}, {"R", Object(3)}, {"Length", Object(44)}}, Kind::InvalidKeyLength},
        {"V 2 Length 136",
         false,
         {{"V", Object(2)}, {"R", Object(3)}, {"Length", Object(136)}},
         Kind::InvalidKeyLength},
        {"no R", false, {{"R", std::nullopt}}, Kind::MissingRevision},
        {"R a string", false, {{"R", Object::string("4")}}, Kind::InvalidType},
        {"no O", false, {{"O", std::nullopt}}, Kind::MissingOwnerPassword},
        {"O an integer", false, {{"O", Object(1)}}, Kind::InvalidType},
        {"O 33 bytes", false, {{"O", str_n(33)}}, Kind::InvalidHashLength},
        {"no U", false, {{"U", std::nullopt}}, Kind::MissingUserPassword},
        {"U as reference", false, {{"U", Object(ObjectId{1, 0})}}, Kind::InvalidType},
        {"no P", false, {{"P", std::nullopt}}, Kind::MissingPermissions},
        {"P a real", false, {{"P", Object(1.5)}}, Kind::InvalidType},
        {"EncryptMetadata 1", false, {{"EncryptMetadata", Object(1)}}, Kind::InvalidType},
        {"R6 O 47 bytes", true, {{"O", str_n(47)}}, Kind::InvalidHashLength},
        {"R6 no OE", true, {{"OE", std::nullopt}}, Kind::InvalidCipherTextLength},
        {"R6 UE 31", true, {{"UE", str_n(31)}}, Kind::InvalidCipherTextLength},
        {"R6 no Perms", true, {{"Perms", std::nullopt}}, Kind::InvalidCipherTextLength},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh dictionary, so edits do not carry over to the next one.
        Dictionary dict = c.r6 ? r6_dict() : r4_dict();
        for (const auto& [key, value] : c.edits) {
            if (value) {
                dict.set(key, *value);
            } else {
                dict.remove(key);
            }
        }
        const auto r = PasswordAlgorithm::try_from(with_encrypt(std::move(dict)));
        // An accepted dictionary ends the whole test here, before error() is read, and later cases
        // do not run.
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(decryption_kind(r.error()), c.kind) << c.name << ": " << r.error().debug();
    }

    // A /Length of the wrong type or sign is not reported as a Decryption error, so these two
    // cases cannot go in the table. A plain literal such as "Big" makes a name object; a string
    // object needs Object::string.
    auto length_name = r4_dict();
    length_name.set("Length", "Big");
    const auto named = PasswordAlgorithm::try_from(with_encrypt(length_name));
    ASSERT_TRUE(named.error().is<error::ObjectType>());
    EXPECT_EQ(named.error().get_if<error::ObjectType>()->expected, "Integer");
    EXPECT_EQ(named.error().get_if<error::ObjectType>()->found, "Name");
    auto negative = r4_dict();
    // The parsed length is unsigned, so a negative value already fails in the integer conversion.
    negative.set("Length", -8);
    EXPECT_TRUE(PasswordAlgorithm::try_from(with_encrypt(negative)).error().is<error::TryFromInt>());

    EXPECT_EQ(decryption_kind(PasswordAlgorithm::try_from(sample_document()).error()), Kind::MissingEncryptDictionary);
}

TEST(PasswordAlgorithmTest, TryFromKeepsWhatItReads) {
    // Absent entries take their defaults; a long R6 /O keeps 48 bytes; R4
    // keeps /OE as found.
    auto r6 = r6_dict();
    // 48 + 79 = 127 bytes. The two letters show that the kept 48 bytes come from the front.
    r6.set("O", Object::string(std::string(48, 'a') + std::string(79, 'b')));
    const auto a = PasswordAlgorithm::try_from(with_encrypt(r6));
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->owner_value, Bytes(48, 'a'));
    EXPECT_TRUE(a->encrypt_metadata);
    EXPECT_FALSE(a->length);

    auto r4 = r4_dict();
    // Three bytes would be a wrong ciphertext length for revision 6, but revision 4 does not check
    // /OE.
    r4.set("OE", str_n(3));
    r4.set("EncryptMetadata", false);
    const auto b = PasswordAlgorithm::try_from(with_encrypt(r4, /*direct=*/true));
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(b->owner_encrypted.size(), 3u);
    EXPECT_FALSE(b->encrypt_metadata);
    // The length is kept in bits, as written in the dictionary, and /P keeps its sign.
    EXPECT_EQ(b->length, 128u);
    EXPECT_EQ(b->permissions, -4);
}

TEST(PasswordAlgorithmTest, SaslPrep) {
    // Exactly one of `out` and `error` is set in each case. The last one is refused because text
    // with a right-to-left letter must also end in one, and here a digit follows the Arabic
    // letter.
    struct Case {
        const char* in;
        const char* out;  // null: refused with `error`
        const char* error;
    } cases[] = {
        {"", "", nullptr},
        {"plain ASCII ~!", "plain ASCII ~!", nullptr},
        {"I\u00ADX", "IX", nullptr},                                   // soft hyphen maps to nothing
        {"\u00AA", "a", nullptr},                                      // NFKC
        {"\u2168", "IX", nullptr},                                     // NFKC
        {"p\u00E4ss\u2003w\u00F6rd", "p\u00E4ss w\u00F6rd", nullptr},  // non-ASCII space to space
        {"a\u0007b", nullptr, "prohibited character `\u0007`"},
        {"key\uE000", nullptr, "prohibited character `\uE000`"},
        {"\U0001F600", nullptr, "prohibited character `\U0001F600`"},  // unassigned in Unicode 3.2
        {"\u0627\u0031", nullptr, "prohibited bidirectional text"},
    };
    for (const Case& c : cases) {
        const auto r = PasswordAlgorithm::sanitize_password_r6(c.in);
        if (c.out) {
            ASSERT_TRUE(r) << c.in << ": " << r.error().message();
            EXPECT_EQ(std::string(r->span().begin(), r->span().end()), c.out);
        } else {
            ASSERT_FALSE(r) << c.in;
            // All refusals share one kind; only the message tells a prohibited character from bad
            // bidirectional text.
            EXPECT_EQ(r.error().kind, Kind::StringPrep);
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
    // Bytes that are not UTF-8 are refused, not passed on.
    EXPECT_EQ(PasswordAlgorithm::sanitize_password_r6("ab\xFF").error().kind, Kind::StringPrep);
}

TEST(PasswordAlgorithmTest, PreparationFollowsRevision) {
    // Only `revision` is set on this record, as it alone decides here how the text is turned into
    // bytes.
    PasswordAlgorithm a;
    a.revision = 4;
    // PDFDocEncoding: a character without a code is dropped.
    const auto r4 = a.prepare_password("\u00E4b\u2603c");
    EXPECT_EQ(hex_of(r4->span()), "e46263");
    a.revision = 6;
    // The same letter that took one byte (e4) under revision 4 takes two in UTF-8 (c3 a4).
    const auto r6 = a.prepare_password("\u00E4b");
    EXPECT_EQ(hex_of(r6->span()), "c3a462");
    a.revision = 7;
    // A revision with no known preparation is an error even for plain ASCII; there is no fallback
    // to either encoding.
    EXPECT_EQ(a.prepare_password("x").error().kind, Kind::UnsupportedRevision);
}

TEST(PasswordAlgorithmTest, KeyLengthAndMetadataRules) {
    const Document doc = sample_document();
    PasswordAlgorithm a;
    // The key is computed from the record's own fields, so the document needs no /Encrypt
    // dictionary here.
    a.owner_value = Bytes(32, 7);
    a.permissions = -4;
    // Sets all three fields on every call, so no result depends on an earlier call. That matters
    // in the comparisons below, where two calls stand in one expression and may run in either
    // order.
    const auto key = [&](std::int64_t r, std::optional<std::uint64_t> length, bool metadata) {
        a.revision = r;
        a.length = length;
        a.encrypt_metadata = metadata;
        return a.compute_file_encryption_key_r4(doc, span_of("pw"));
    };
    // Lengths go in as bits and come out as bytes: 128 gives 16 and 72 gives 9. Without /Length,
    // revision 3 falls back to 5 bytes and revision 4 to 16.
    EXPECT_EQ(key(3, std::nullopt, true)->size(), 5u);
    EXPECT_EQ(key(3, 128, true)->size(), 16u);
    EXPECT_EQ(key(3, 72, true)->size(), 9u);
    EXPECT_EQ(key(2, 128, true)->size(), 5u);  // revision 2 ignores /Length
    EXPECT_EQ(key(4, std::nullopt, true)->size(), 16u);
    EXPECT_EQ(key(3, 136, true).error().kind, Kind::InvalidKeyLength);
    // Four bits would not fill even one byte.
    EXPECT_EQ(key(3, 4, true).error().kind, Kind::InvalidKeyLength);
    // EncryptMetadata false changes the key from revision 4 on only.
    EXPECT_EQ(*key(3, 128, false), *key(3, 128, true));
    EXPECT_NE(*key(4, 128, false), *key(4, 128, true));
    // Only the first 32 bytes of a password count.
    const std::string long_pw(40, 'q');
    // Set again by hand, since the calls above leave revision 4 and, depending on their order,
    // either metadata value in the record.
    a.revision = 3;
    a.length = 128;
    a.encrypt_metadata = true;
    EXPECT_EQ(*a.compute_file_encryption_key_r4(doc, span_of(long_pw)),
              *a.compute_file_encryption_key_r4(doc, span_of(long_pw.substr(0, 32))));
}

TEST(PasswordAlgorithmTest, FileIdentifierRules) {
    Document doc = with_encrypt(r4_dict());
    // Parsed once and reused: the checks below change only the /ID in the trailer, which is read
    // from the document at each call.
    const PasswordAlgorithm a = *PasswordAlgorithm::try_from(doc);
    // The /U of this record is filler, so even a usable /ID ends in IncorrectPassword. That kind
    // therefore means the identifier was accepted and the check went on to compare, while
    // InvalidType means it stopped at the identifier.
    const auto check = [&](Object id) {
        doc.trailer.set("ID", std::move(id));
        return a.authenticate_user_password(doc, span_of("")).error().kind;
    };
    EXPECT_EQ(check(Array{}), Kind::InvalidType);
    EXPECT_EQ(check(ObjectId{1, 0}), Kind::InvalidType);
    // The array is there, but its first element is not a string.
    EXPECT_EQ(check(Array{1, 2}), Kind::InvalidType);
    EXPECT_EQ(check(Array{Object::string("abc")}), Kind::IncorrectPassword);
    // Without /ID the key is derived from no bytes: the same key as an empty
    // first element gives.
    doc.trailer.set("ID", Array{Object::string("")});
    // For revision 4 the key is derived without testing the password, so this succeeds although
    // the same password fails authentication below. Revision 6 behaves differently and refuses a
    // wrong password here.
    const auto with_empty = a.compute_file_encryption_key(doc, span_of(""));
    ASSERT_TRUE(with_empty);
    doc.trailer.remove("ID");
    const auto without = a.compute_file_encryption_key(doc, span_of(""));
    ASSERT_TRUE(without);
    EXPECT_TRUE(std::ranges::equal(with_empty->span(), without->span()));
    // A missing /ID is not an error in itself; the check still gets as far as the password.
    EXPECT_EQ(a.authenticate_user_password(doc, span_of("")).error().kind, Kind::IncorrectPassword);
}

TEST(PasswordAlgorithmTest, UnknownRevisionRefused) {
    auto dict = r6_dict();
    dict.set("R", 7);
    const Document doc = with_encrypt(dict);
    const auto a = PasswordAlgorithm::try_from(doc);
    // Reading the dictionary does not judge the revision number. The refusal comes only when a
    // password or key is asked for, so callers cannot take a parsed record as a supported one.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->authenticate_user_password(doc, span_of("")).error().kind, Kind::UnsupportedRevision);
    EXPECT_EQ(a->authenticate_owner_password(doc, span_of("")).error().kind, Kind::UnsupportedRevision);
    EXPECT_EQ(a->compute_file_encryption_key(doc, span_of("")).error().kind, Kind::UnsupportedRevision);
    // Called directly, the revision 4 routine reports InvalidRevision, whereas the general entry
    // points above report UnsupportedRevision.
    EXPECT_EQ(a->authenticate_user_password_r4(doc, span_of("")).error().kind, Kind::InvalidRevision);
}

// A revision 6 record protected by our own creator.
struct R6Fixture {
    Document doc = sample_document();
    // Holds the true file key, against which the tests compare the keys recovered from passwords.
    EncryptionState state;
    PasswordAlgorithm params;

    explicit R6Fixture(std::string_view owner, std::string_view user) {
        state = *folivane_objkit::encryption::aes256_encryption_state(owner, user, 0);
        // The record is taken straight from the state, without a trip through a dictionary and
        // try_from. The state must be filled first.
        params = PasswordAlgorithm::from(state);
    }
};

TEST(PasswordAlgorithmTest, Revision6ChecksAndKeys) {
    // Longer than the 127-byte limit, so the cut can be seen from both sides: 127 bytes still
    // match and 126 do not.
    const std::string long_owner(200, 'o');
    R6Fixture f(long_owner, "user");
    const auto& p = f.params;
    const Document& doc = f.doc;  // no /Encrypt and no /ID needed
    EXPECT_TRUE(p.authenticate_user_password(doc, span_of("user")));
    EXPECT_TRUE(p.authenticate_owner_password(doc, span_of(long_owner)));
    // Only the first 127 bytes count.
    EXPECT_TRUE(p.authenticate_owner_password(doc, span_of(long_owner.substr(0, 127))));
    EXPECT_EQ(p.authenticate_owner_password(doc, span_of(long_owner.substr(0, 126))).error().kind,
              Kind::IncorrectPassword);
    EXPECT_EQ(p.authenticate_user_password(doc, span_of("User")).error().kind, Kind::IncorrectPassword);
    // The two checks are separate: a valid user password does not pass as the owner's.
    EXPECT_EQ(p.authenticate_owner_password(doc, span_of("user")).error().kind, Kind::IncorrectPassword);

    // Key recovery takes either password and must reach the same file key through both.
    EXPECT_EQ(*p.compute_file_encryption_key(doc, span_of("user")), f.state.file_key);
    EXPECT_EQ(*p.compute_file_encryption_key(doc, span_of(long_owner)), f.state.file_key);
    EXPECT_EQ(p.compute_file_encryption_key(doc, span_of("other")).error().kind, Kind::IncorrectPassword);
    EXPECT_TRUE(p.validate_permissions(f.state.file_key.span()));
}

TEST(PasswordAlgorithmTest, TamperedPermsRefuseOnlyTheUser) {
    R6Fixture f("owner", "user");
    // A /P whose low bytes differ from the sealed copy in /Perms.
    PasswordAlgorithm p = f.params;
    // Flips one bit in the lowest byte, which the sealed copy covers. The user password is still
    // right, yet the key is refused; the owner password gets the key despite the same mismatch.
    p.permissions = f.params.permissions ^ 0x4;
    EXPECT_EQ(p.compute_file_encryption_key(f.doc, span_of("user")).error().kind, Kind::IncorrectPassword);
    EXPECT_EQ(*p.compute_file_encryption_key(f.doc, span_of("owner")), f.state.file_key);
    // Byte 3 of /P is not part of the check.
    p.permissions = f.params.permissions ^ 0x01000000;
    EXPECT_TRUE(p.compute_file_encryption_key(f.doc, span_of("user")));
    // /Perms that does not decrypt to "adb".
    p = f.params;
    // One flipped bit of ciphertext garbles the whole decrypted AES block, so the marker is lost
    // along with the permission bytes.
    p.permission_encrypted[0] ^= 1;
    EXPECT_EQ(p.validate_permissions(f.state.file_key.span()).error().kind, Kind::IncorrectPassword);
    // Again the owner's path does not depend on /Perms.
    EXPECT_TRUE(p.compute_file_encryption_key(f.doc, span_of("owner")));
}

// ---- values from files that qpdf encrypted --------------------------------

struct QpdfCase {
    // Pasted into the qpdf command after the two passwords: the key length and any further
    // encryption options. It also labels the case in test listings.
    const char* args;
    // The /V and /R that qpdf is expected to write for these options.
    std::int64_t version;
    std::int64_t revision;
};
// Test listings name the case, not the bytes of its pointers (which change every run).
void PrintTo(const QpdfCase& c, std::ostream* os) { *os << "qpdf --encrypt ... " << c.args; }

// Runs the same checks once for each qpdf setting, so a new setting needs only a new QpdfCase in
// the list at the end.
class QpdfEncryptedTest : public ::testing::TestWithParam<QpdfCase> {};

// Both passwords are placed between single quotes in a shell command, so neither may contain a
// single quote.
constexpr std::string_view USER = "us3r pass";
constexpr std::string_view OWNER = "0wner pass";

TEST_P(QpdfEncryptedTest, PasswordsKeysAndDecryption) {
    // Skipping returns from the test, so nothing below runs without the tool.
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const QpdfCase& c = GetParam();
    TempDir dir("objcrypt-alg");
    Document original = sample_document();
    write_file(dir.file("in.pdf"), saved(original));
    // The exit status is echoed into the captured output, where the next check looks for it. qpdf
    // wants --allow-weak-crypto for the older ciphers. Without object streams, strings are
    // encrypted one by one in their own objects.
    const auto made = run_tool(
        fmt::format("qpdf --allow-weak-crypto --object-streams=disable --encrypt '{}' '{}' {} -- '{}' '{}'; echo rc=$?",
                    USER, OWNER, c.args, dir.file("in.pdf").string(), dir.file("out.pdf").string()));
    ASSERT_NE(made.output.find("rc=0"), std::string::npos) << made.output;

    const std::string file = read_file(dir.file("out.pdf"));
    // The reader decrypts qpdf's bytes with either password.
    auto opened = loaded(file, folivane_objkit::load_options::LoadOptions::with_password(USER));
    ASSERT_TRUE(opened) << opened.error().message();
    // Loading with a password already decrypts: the /Encrypt entry is gone from the trailer, and
    // the parameters live on in encryption_state.
    ASSERT_TRUE(opened->encryption_state);
    EXPECT_FALSE(opened->trailer.has("Encrypt"));
    for (const std::string_view password : {USER, OWNER}) {
        auto again = loaded(file, folivane_objkit::load_options::LoadOptions::with_password(password));
        ASSERT_TRUE(again) << again.error().message();
        const auto pages = again->get_pages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(text_of(again->get_page_content(pages.begin()->second)), std::string(SAMPLE_CONTENT) + "\n");
        EXPECT_EQ(string_bytes(*(**again->get_dict_in_dict(again->trailer, "Info")).find("Title")), SAMPLE_TITLE);
        // The key belongs to the file, not to the password used to open it.
        EXPECT_EQ(again->encryption_state->file_key, opened->encryption_state->file_key);
    }
    // The same document encrypted again in memory under the state the
    // reader derived: qpdf's /O, /U, /P and /ID, so the password checks and
    // key derivation below work on qpdf's values.
    Document doc = opened->clone();
    // Works on a clone, so `opened` keeps its decrypted content and its state.
    ASSERT_TRUE(doc.encrypt(*opened->encryption_state));

    const auto params = PasswordAlgorithm::try_from(doc);
    ASSERT_TRUE(params) << params.error().message();
    EXPECT_EQ(params->version, c.version);
    EXPECT_EQ(params->revision, c.revision);

    // The calls on `params` take prepared bytes, so each password first goes through the
    // preparation for this revision.
    const SecretBytes user = *params->prepare_password(USER);
    const SecretBytes owner = *params->prepare_password(OWNER);
    // The user password without its last letter, to show that a near match is refused.
    const SecretBytes wrong = *params->prepare_password("us3r pas");
    EXPECT_TRUE(params->authenticate_user_password(doc, user.span()));
    EXPECT_TRUE(params->authenticate_owner_password(doc, owner.span()));
    EXPECT_EQ(params->authenticate_user_password(doc, wrong.span()).error().kind, Kind::IncorrectPassword);
    EXPECT_EQ(params->authenticate_owner_password(doc, wrong.span()).error().kind, Kind::IncorrectPassword);
    EXPECT_EQ(params->authenticate_owner_password(doc, user.span()).error().kind, Kind::IncorrectPassword);

    // The owner password yields the user password's key.
    const auto key_user = params->compute_file_encryption_key(doc, user.span());
    const auto key_owner = params->compute_file_encryption_key(doc, owner.span());
    ASSERT_TRUE(key_user && key_owner);
    EXPECT_EQ(*key_user, *key_owner);
    // Revision 2 is fixed at 5 bytes, revisions 5 and 6 use 32, and the 128-bit cases in between
    // give 16.
    EXPECT_EQ(key_user->size(), c.revision == 2 ? 5u : c.revision >= 5 ? 32u : 16u);

    // The calls on the document take the password as text instead of prepared bytes. The general
    // check accepts either password, the owner check only the owner's.
    EXPECT_TRUE(doc.authenticate_password(USER));
    EXPECT_TRUE(doc.authenticate_password(OWNER));
    EXPECT_TRUE(doc.authenticate_owner_password(OWNER));
    const auto refused = doc.authenticate_password("nope");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "decryption error: the supplied password is incorrect");
    EXPECT_EQ(doc.authenticate_owner_password(USER).error().message(),
              "decryption error: the supplied password is incorrect");

    // Decrypting with either password gives back the original strings and content.
    for (const std::string_view password : {USER, OWNER}) {
        // decrypt changes the document and drops /Encrypt, so each password needs its own
        // encrypted copy.
        Document copy = doc.clone();
        const auto ok = copy.decrypt(password);
        ASSERT_TRUE(ok) << ok.error().message();
        EXPECT_FALSE(copy.trailer.has("Encrypt"));
        // The state stays after decryption, with the same key that was derived directly above.
        ASSERT_TRUE(copy.encryption_state);
        EXPECT_EQ(copy.encryption_state->file_key, *key_user);
        const auto pages = copy.get_pages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(text_of(copy.get_page_content(pages.begin()->second)), std::string(SAMPLE_CONTENT) + "\n");
        const Dictionary& info = **copy.get_dict_in_dict(copy.trailer, "Info");
        EXPECT_EQ(string_bytes(*info.find("Title")), SAMPLE_TITLE);
        const auto contents = copy.get_page_contents(pages.begin()->second);
        // A string in a stream's dictionary is encrypted separately from the stream's data, so
        // correct page content alone would not show that it was restored.
        const auto* stream = (*copy.get_object(contents.at(0)))->if_stream();
        EXPECT_EQ(string_bytes(*stream->dict.find("Note")), "stream dictionary string");
    }
}

// The cases cover revisions 2 to 6 once each. Test names are built from the revision alone, such
// as R4, and must be unique within the suite, so a second case for one revision would also need a
// different naming rule.
INSTANTIATE_TEST_SUITE_P(Revisions, QpdfEncryptedTest,
                         ::testing::Values(QpdfCase{"40", 1, 2}, QpdfCase{"128", 2, 3},
                                           QpdfCase{"128 --use-aes=y", 4, 4}, QpdfCase{"256 --force-R5", 5, 5},
                                           QpdfCase{"256", 5, 6}),
                         [](const auto& info) { return fmt::format("R{}", info.param.revision); });

}  // namespace

}  // namespace encryption_algorithms_test
