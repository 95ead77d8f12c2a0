// Encrypted documents: the Encrypt dictionary reader, the decryptor set up at
// opening and in the rebuild, and what happens when decryption cannot work.
#include <gtest/gtest.h>

#include <array>
#include <folivane_support/log.hpp>

#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_syntax/crypto/encryption_dict.hpp"
#include "pdf_syntax/crypto/md5.hpp"
#include "pdf_syntax/crypto/rc4.hpp"
#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/pdf.hpp"
#include "test_util.hpp"
#include "xref_fixtures.hpp"

namespace encryption_test {

using namespace pdf_syntax;
using object::Dict;
using Bytes8 = std::vector<std::uint8_t>;

namespace {

constexpr std::array<std::uint8_t, 32> PADDING{0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                               0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                               0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// RC4 with a raw key, for computing "U" the way a writer does.
Bytes8 rc4(const Bytes8& key, Bytes8 data) {
    std::array<std::uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::size_t a = 0, b = 0;
    for (auto& byte : data) {
        a = (a + 1) & 0xFF;
        b = (b + s[a]) & 0xFF;
        std::swap(s[a], s[b]);
        byte ^= s[(s[a] + s[b]) & 0xFF];
    }
    return data;
}

std::string hex(const Bytes8& bytes) {
    std::string out = "<";
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out + ">";
}

Bytes8 bytes(std::string_view s) { return Bytes8(s.begin(), s.end()); }

// A writer of RC4-encrypted documents (revision 3 or 4) with a user password,
// enough to check what a reader does with them.
struct Rc4Writer {
    std::uint8_t v = 4;
    std::uint8_t r = 4;
    std::uint16_t length = 40;
    bool encrypt_metadata = true;
    std::string user = "user";
    Bytes8 id = bytes("0123456789abcdef");
    Bytes8 o = Bytes8(32, 0x5A);
    std::int64_t p = -4;
    Bytes8 key;

    Rc4Writer& derive() {
        key = crypto::decryption_key_rev1234(as_bytes(user), encrypt_metadata, r, length / 8, o, p, id);
        return *this;
    }
    Bytes8 u() const {
        Bytes8 input(PADDING.begin(), PADDING.end());
        input.insert(input.end(), id.begin(), id.end());
        const auto digest = crypto::md5::calculate(input);
        Bytes8 x = rc4(key, Bytes8(digest.begin(), digest.end()));
        for (std::uint8_t i = 1; i <= 19; ++i) {
            Bytes8 k = key;
            for (auto& b : k) b ^= i;
            x = rc4(k, x);
        }
        x.resize(32, 0);
        return x;
    }
    std::string dict() const {
        std::string cf;
        if (v == 4) cf = "/CF << /StdCF << /CFM /V2 /Length 5 >> >> /StmF /StdCF /StrF /StdCF";
        return fmt::format("<< /Filter /Standard /V {} /R {} /Length {} /O {} /U {} /P {} {} {} >>", v, r, length,
                           hex(o), hex(u()), p, cf, encrypt_metadata ? "" : "/EncryptMetadata false");
    }
    // RC4 is its own inverse: encrypting with the object key is what the
    // decrypting primitive computes.
    Bytes8 encrypt(std::uint32_t obj, std::string_view plain) const {
        return crypto::decrypt_rc4(key, as_bytes(plain), obj, 0);
    }
    std::string trailer_id() const { return "/ID [" + hex(id) + " " + hex(id) + "]"; }
};

// A one-page document whose Info title, content stream and (optionally) a
// Metadata stream are encrypted by `w`. Objects: 1 catalog, 2 pages, 3 page,
// 4 content, 5 info, 6 encrypt, 7 metadata.
std::string rc4_document(const Rc4Writer& w, bool encrypt_metadata_stream = true) {
    folivane_test::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    const Bytes8 content = w.encrypt(4, "BT (secret) Tj ET");
    b.add_stream("", std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    b.add("<< /Title " + hex(w.encrypt(5, "The title")) + " >>");
    b.add(w.dict());
    const std::string xml = "<x:xmpmeta/>";
    const Bytes8 meta = encrypt_metadata_stream ? w.encrypt(7, xml) : bytes(xml);
    b.add_stream("/Type /Metadata /Subtype /XML",
                 std::string_view(reinterpret_cast<const char*>(meta.data()), meta.size()));
    b.trailer("/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R " + w.trailer_id());
    return b.build();
}

std::expected<pdf::Pdf, pdf::LoadPdfError> open(const std::string& file, std::string_view password) {
    return pdf::Pdf::new_with_password(fx::shared(file), as_bytes(password));
}

std::string title_of(const pdf::Pdf& doc) {
    const auto& t = doc.xref().metadata().title;
    return t ? std::string(t->begin(), t->end()) : "";
}

}  // namespace

TEST(EncryptionDictReader, TypedEntries) {
    auto doc = tu::make_doc({{1,
                              "<< /Filter /Standard /V 4.9 /R 4 /Length 9 0 R /P -1028 /O (own) /U <75> "
                              "/EncryptMetadata false /CF << /Z << /CFM /AESV2 >> /A 3 0 R /B 5 >> "
                              "/StmF /Z /StrF /A >>"},
                             {3, "<< /CFM /V2 >>"},
                             {9, "128"}});
    const auto dict = crypto::encryption_dict_from(*doc.xref.get<Dict>(tu::id(1)));
    EXPECT_EQ(dict.filter, "Standard");
    EXPECT_EQ(dict.v, 4) << "a real is truncated";
    EXPECT_EQ(dict.length, 128) << "a reference is followed";
    EXPECT_EQ(dict.p, -1028);
    EXPECT_EQ(dict.o, bytes("own"));
    EXPECT_EQ(dict.u, bytes("u"));
    EXPECT_EQ(dict.encrypt_metadata, false);
    ASSERT_EQ(dict.cf.size(), 2u) << "a filter that is no dictionary is left out";
    EXPECT_EQ(dict.cf[0].name, "Z") << "the dictionary's own order";
    EXPECT_EQ(dict.cf[0].cfm, "AESV2");
    EXPECT_EQ(dict.cf[1].cfm, "V2");
    EXPECT_EQ(dict.stm_f, "Z");

    auto odd = tu::make_doc({{1, "<< /V 300 /R -1 /Length 70000 /Filter 5 >>"}});
    const auto out_of_range = crypto::encryption_dict_from(*odd.xref.get<Dict>(tu::id(1)));
    EXPECT_FALSE(out_of_range.v);
    EXPECT_FALSE(out_of_range.r);
    EXPECT_FALSE(out_of_range.length);
    EXPECT_FALSE(out_of_range.filter);
}

TEST(EncryptedOpen, AShortV4KeyKeepsItsDeclaredLength) {
    // V 4 with Length 40 and an RC4 crypt filter: object keys come from the
    // five-byte file key, not from a key widened with zeros.
    Rc4Writer w;
    w.derive();
    ASSERT_EQ(w.key.size(), 5u);
    auto doc = open(rc4_document(w), "user");
    ASSERT_TRUE(doc.has_value()) << doc.error().debug_string();
    EXPECT_TRUE(doc->is_encrypted());
    EXPECT_EQ(title_of(*doc), "The title");
    EXPECT_EQ(as_text(*doc->pages()[0].page_stream()), "BT (secret) Tj ET");
}

TEST(EncryptedOpen, MetadataStaysInTheClearWithoutEncryptMetadata) {
    Rc4Writer w;
    w.length = 128;
    w.encrypt_metadata = false;
    w.derive();
    auto doc = open(rc4_document(w, false), "user");
    ASSERT_TRUE(doc.has_value()) << doc.error().debug_string();
    EXPECT_EQ(title_of(*doc), "The title");
    EXPECT_EQ(as_text(*doc->pages()[0].page_stream()), "BT (secret) Tj ET");
    auto meta = doc->xref().get<object::Stream>(tu::id(7));
    ASSERT_TRUE(meta);
    auto decoded = meta->decoded();
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "<x:xmpmeta/>");
}

TEST(EncryptedOpen, AWrongPasswordIsRefusedWithoutARebuild) {
    Rc4Writer w;
    w.derive();
    const std::string file = rc4_document(w);
    folivane_support::log::ScopedCapture cap;
    auto doc = open(file, "wrong");
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error(), pdf::LoadPdfError::decryption(crypto::DecryptionError::PasswordProtected));
    EXPECT_FALSE(cap->contains("xref table was invalid, trying to manually build xref table"));
}

TEST(EncryptedOpen, ADamagedEncryptedFileAsksForThePassword) {
    Rc4Writer w;
    w.derive();
    std::string file = rc4_document(w);
    file = file.substr(0, file.rfind("startxref")) + "startxref\n77\n%%EOF\n";
    for (std::string_view password : {"", "wrong"}) {
        auto doc = open(file, password);
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error(), pdf::LoadPdfError::decryption(crypto::DecryptionError::PasswordProtected)) << password;
    }
    auto doc = open(file, "user");
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->xref_rebuilt());
    EXPECT_EQ(title_of(*doc), "The title");
    EXPECT_EQ(as_text(*doc->pages()[0].page_stream()), "BT (secret) Tj ET");
}

TEST(EncryptedOpen, AnEncryptReferenceThatDoesNotResolveIsInvalidEncryption) {
    Rc4Writer w;
    w.derive();
    std::string file = rc4_document(w);
    const std::string from = "/Encrypt 6 0 R";
    file.replace(file.find(from), from.size(), "/Encrypt 60 0 R");
    auto doc = open(file, "user");
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error(), pdf::LoadPdfError::decryption(crypto::DecryptionError::InvalidEncryption));
}

TEST(EncryptedOpen, UndecryptableStringsAreAbsentNotCiphertext) {
    // AES strings need at least one block; "<0102>" cannot be decrypted.
    auto doc = tu::make_doc({{3, "<< /Short <0102> /Empty () >>"}});
    auto decryptor = std::make_shared<const crypto::Decryptor>(crypto::Decryptor::CryptFilters{
        Bytes8(16, 1), crypto::DecryptorData{crypto::CryptMethod::Aes128, crypto::CryptMethod::Aes128}});
    doc.xref.install_decryptor(decryptor, true);
    folivane_support::log::ScopedCapture cap;
    leniency::start_collecting();
    auto d = doc.xref.get<Dict>(tu::id(3));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->get<object::String>("Short"));
    const auto events = leniency::take_collected();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "DECRYPTION_FAILED");
    EXPECT_TRUE(cap->contains("failed to decrypt string of object ObjectIdentifier { obj_number: 3, gen_number: 0 }"));
    auto empty = d->get<object::String>("Empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(EncryptedOpen, TheLazyRepairDecryptsWithTheKeptKey) {
    // The content stream's entry is shifted: the lookup repairs the map once
    // and the stream still decrypts with the key derived at opening.
    Rc4Writer w;
    w.derive();
    std::string file = rc4_document(w);
    const auto xref_at = file.rfind("xref\n0 ");
    // Object 5 (the Info dictionary) is looked up at opening; shift object 4
    // (the content stream), which is read only later.
    const std::size_t row4 = xref_at + std::string("xref\n0 8\n").size() + 4 * 20;
    const std::uint64_t offset = std::stoull(file.substr(row4, 10));
    file.replace(row4, 10, fmt::format("{:010}", offset + 1));
    auto doc = open(file, "user");
    ASSERT_TRUE(doc.has_value());
    EXPECT_FALSE(doc->xref_rebuilt());
    EXPECT_EQ(as_text(*doc->pages()[0].page_stream()), "BT (secret) Tj ET");
    EXPECT_EQ(doc->xref().rebuild_count(), 1u);
}

}  // namespace encryption_test
