// Files we encrypt must open in other readers: qpdf checks and decrypts
// them, pdftotext reads their text. The tools are black boxes; a test skips
// when one is missing.
#include <gtest/gtest.h>

#include <ostream>

#include "encryption_fixtures.hpp"
#include "folivane_objkit/encryption/algorithms.hpp"
#include "peer.hpp"

namespace encryption_peer_test {

namespace {

using namespace objkit_test;
using folivane_objkit::Error;
using folivane_objkit::encryption::aes256_encryption_state;
using folivane_objkit::encryption::EncryptionVersion;
using folivane_objkit::encryption::algorithms::PasswordAlgorithm;
using folivane_objkit::xref::XrefFormat;
namespace fs = std::filesystem;

constexpr std::int64_t ALL_PERMISSIONS = 0xF3C;

std::string quoted(std::string_view s) { return fmt::format("'{}'", s); }

// qpdf's exit status: 0 clean, 3 warnings, 2 errors.
int qpdf(const std::string& args) {
    const auto r = run_tool("qpdf " + args + " >/dev/null 2>&1; echo rc=$?");
    const auto at = r.output.rfind("rc=");
    return at == std::string::npos ? -1 : std::stoi(r.output.substr(at + 3));
}

// The page content and strings of a file that qpdf wrote without encryption.
void expect_sample_content(const fs::path& file) {
    const std::string bytes = read_file(file);
    auto load = loaded(bytes);
    ASSERT_TRUE(load) << load.error().message();
    const Document& doc = *load;
    EXPECT_FALSE(doc.trailer.has("Encrypt"));
    const auto pages = doc.get_pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(text_of(doc.get_page_content(pages.begin()->second)), std::string(SAMPLE_CONTENT) + "\n");
    const Dictionary& info = **doc.get_dict_in_dict(doc.trailer, "Info");
    EXPECT_EQ(string_bytes(*info.find("Title")), SAMPLE_TITLE);
    const auto contents = doc.get_page_contents(pages.begin()->second);
    ASSERT_FALSE(contents.empty());
    EXPECT_EQ(string_bytes(*(*doc.get_object(contents[0]))->if_stream()->dict.find("Note")),
              "stream dictionary string");
}

struct Protection {
    const char* name;
    const char* owner;
    const char* user;
    XrefFormat format;
    std::function<std::expected<EncryptionState, Error>(const Document&, const char*, const char*)> make;
    const char* show;  // what qpdf --show-encryption must report
};
// Test listings name the case, not the bytes of its pointers (which change every run).
void PrintTo(const Protection& p, std::ostream* os) { *os << p.name; }

class OurEncryptionTest : public ::testing::TestWithParam<Protection> {};

TEST_P(OurEncryptionTest, OpensInQpdf) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const Protection& p = GetParam();
    TempDir dir("objcrypt-peer");
    Document doc = sample_document();
    if (std::string_view(p.name) == "R6_no_id") doc.trailer.remove("ID");
    doc.reference_table.format = p.format;
    auto state = p.make(doc, p.owner, p.user);
    ASSERT_TRUE(state) << state.error().message();
    ASSERT_TRUE(doc.encrypt(*state));
    const std::string file = saved(doc);
    EXPECT_EQ(file.find(SAMPLE_CONTENT), std::string::npos);
    EXPECT_EQ(file.find("stream dictionary string"), std::string::npos);
    const fs::path out = dir.file("out.pdf");
    write_file(out, file);

    EXPECT_EQ(qpdf(fmt::format("--check --password={} {}", quoted(p.user), out.string())), 0);
    EXPECT_EQ(qpdf(fmt::format("--check --password={} {}", quoted(p.owner), out.string())), 0);
    EXPECT_EQ(qpdf(fmt::format("--check --password=wrong-one {}", out.string())), 2);
    const auto shown = run_tool(fmt::format("qpdf --show-encryption --password={} {}", quoted(p.user), out.string()));
    EXPECT_NE(shown.output.find(p.show), std::string::npos) << shown.output;

    const fs::path plain = dir.file("plain.pdf");
    ASSERT_EQ(qpdf(fmt::format("--decrypt --object-streams=disable --password={} {} {}", quoted(p.owner), out.string(),
                               plain.string())),
              0);
    expect_sample_content(plain);

    if (have_tool("pdftotext")) {
        // pdftotext passes the password bytes on as given, so it gets them
        // already prepared for the revision (PDFDocEncoding up to revision 4).
        const auto prepared = PasswordAlgorithm::from(*state).prepare_password(p.user);
        ASSERT_TRUE(prepared);
        const auto text = run_tool(fmt::format(
            "pdftotext -upw {} {} -",
            quoted(std::string_view(reinterpret_cast<const char*>(prepared->data()), prepared->size())), out.string()));
        EXPECT_NE(text.output.find("Hello secret page"), std::string::npos) << text.output;
    }

    // And our own side reads it back.
    auto load = loaded(file, folivane_objkit::load_options::LoadOptions::with_password(p.user));
    ASSERT_TRUE(load) << load.error().message();
    EXPECT_EQ(load->objects.at(ObjectId{6, 0}), sample_document().objects.at(ObjectId{6, 0}));
}

std::expected<EncryptionState, Error> r6_default(const Document&, const char* owner, const char* user) {
    return aes256_encryption_state(owner, user, ALL_PERMISSIONS);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, OurEncryptionTest,
    ::testing::Values(
        Protection{"R6", "owner-pw", "user-pw", XrefFormat::Stream, r6_default,
                   "R = 6\nP = -4\nUser password = user-pw\nSupplied password is user password"},
        Protection{"R6_classic_table", "owner-pw", "user-pw", XrefFormat::Table, r6_default,
                   "stream encryption method: AESv3\nstring encryption method: AESv3\nfile encryption method: AESv3"},
        // Non-ASCII passwords as qpdf takes them: UTF-8 on the command line.
        Protection{"R6_non_ascii", "\u0412\u043b\u0430\u0434\u20ac", "p\u00e4ssw\u00f6rd", XrefFormat::Stream,
                   r6_default, "R = 6"},
        Protection{"R6_empty_user", "owner-pw", "", XrefFormat::Stream, r6_default, "R = 6"},
        // A document without /ID gets one: qpdf warns about an encrypted file without it.
        Protection{"R6_no_id", "owner-pw", "user-pw", XrefFormat::Stream,
                   [](const Document&, const char* o, const char* u) { return aes256_encryption_state(o, u, 0); },
                   "R = 6"},
        Protection{"R5", "owner-pw", "user-pw", XrefFormat::Stream,
                   [](const Document&, const char* o, const char* u) {
                       const Bytes key(32, 0x5A);
                       return EncryptionState::try_from(
                           EncryptionVersion::Revision5{.file_key = key, .owner_password = o, .user_password = u});
                   },
                   "R = 5"},
        Protection{"R4_non_ascii", "own\u00e9r", "\u00fcser", XrefFormat::Stream,
                   [](const Document& d, const char* o, const char* u) {
                       return EncryptionState::try_from(
                           EncryptionVersion::Revision4{.document = d, .owner_password = o, .user_password = u});
                   },
                   "R = 4"},
        Protection{"R3", "owner-pw", "user-pw", XrefFormat::Stream,
                   [](const Document& d, const char* o, const char* u) {
                       return EncryptionState::try_from(EncryptionVersion::Revision3{
                           .document = d, .owner_password = o, .user_password = u, .key_length = 96});
                   },
                   "R = 3"},
        Protection{"R2", "owner-pw", "user-pw", XrefFormat::Stream,
                   [](const Document& d, const char* o, const char* u) {
                       return EncryptionState::try_from(
                           EncryptionVersion::Revision2{.document = d, .owner_password = o, .user_password = u});
                   },
                   "R = 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files of revisions 2 to 4 without /ID exist: their key is derived from no
// bytes, as qpdf and the read side do. They load, and a full save keeps them
// readable: the saved /ID has an empty first element, which derives the
// same key everywhere.
TEST(EncryptionWithoutIdTest, LoadsAndSavesReadably) {
    const auto r2 = [](const Document& d) {
        return EncryptionState::try_from(
            EncryptionVersion::Revision2{.document = d, .owner_password = "owner-pw", .user_password = "user-pw"});
    };
    const auto r3 = [](const Document& d) {
        return EncryptionState::try_from(EncryptionVersion::Revision3{
            .document = d, .owner_password = "owner-pw", .user_password = "user-pw", .key_length = 128});
    };
    const auto r4 = [](const Document& d) {
        return EncryptionState::try_from(
            EncryptionVersion::Revision4{.document = d, .owner_password = "owner-pw", .user_password = "user-pw"});
    };
    const struct {
        const char* name;
        std::function<std::expected<EncryptionState, Error>(const Document&)> make;
    } cases[] = {{"R2", r2}, {"R3", r3}, {"R4", r4}};
    const bool peer = have_tool("qpdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = sample_document();
        const Object empty_id = Object(Array{Object::string({}, folivane_objkit::object::StringFormat::Hexadecimal),
                                             Object::string({}, folivane_objkit::object::StringFormat::Hexadecimal)});
        doc.trailer.set("ID", empty_id);
        auto state = c.make(doc);
        ASSERT_TRUE(state) << state.error().message();
        ASSERT_TRUE(doc.encrypt(*state));
        doc.trailer.remove("ID");
        const std::string file = saved(doc);
        ASSERT_EQ(file.find("/ID"), std::string::npos);

        auto load = loaded(file, folivane_objkit::load_options::LoadOptions::with_password("user-pw"));
        ASSERT_TRUE(load) << load.error().message();
        EXPECT_EQ(load->objects.at(ObjectId{6, 0}), sample_document().objects.at(ObjectId{6, 0}));
        ASSERT_TRUE(load->trailer.has("ID"));
        EXPECT_EQ(*load->trailer.find("ID"), empty_id);

        // The save keeps the protection as the application's does: the
        // loaded state encrypts a copy again, which needs the /ID it has now.
        ASSERT_TRUE(load->encryption_state);
        const EncryptionState kept = load->encryption_state->clone();
        load->encryption_state.reset();
        ASSERT_TRUE(load->encrypt(kept));
        const std::string again = saved(*load);
        ASSERT_FALSE(again.starts_with("ERROR")) << again;
        EXPECT_EQ(again.find(SAMPLE_CONTENT), std::string::npos);
        auto reload = loaded(again, folivane_objkit::load_options::LoadOptions::with_password("user-pw"));
        ASSERT_TRUE(reload) << reload.error().message();
        EXPECT_EQ(reload->objects.at(ObjectId{6, 0}), sample_document().objects.at(ObjectId{6, 0}));

        if (!peer) continue;
        TempDir dir("objcrypt-no-id");
        const fs::path original = dir.file("no-id.pdf");
        const fs::path rewritten = dir.file("rewritten.pdf");
        write_file(original, file);
        write_file(rewritten, again);
        // qpdf reads the file without /ID with the same key (it warns about
        // the missing identifier), and our rewrite cleanly.
        EXPECT_NE(qpdf(fmt::format("--check --password=user-pw {}", original.string())), 2);
        EXPECT_EQ(qpdf(fmt::format("--check --password=user-pw {}", rewritten.string())), 0);
        const fs::path plain = dir.file("plain.pdf");
        ASSERT_EQ(qpdf(fmt::format("--decrypt --object-streams=disable --password=owner-pw {} {}", rewritten.string(),
                                   plain.string())),
                  0);
        expect_sample_content(plain);
    }
}

}  // namespace

}  // namespace encryption_peer_test
