// Raw data of streams in encrypted documents: which streams are decrypted, and
// what becomes of data that cannot be decrypted.
#include <gtest/gtest.h>

#include <folivane_test/pdf_builder.hpp>

#include "pdf_syntax/crypto/decryptor.hpp"
#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object/stream.hpp"
#include "test_util.hpp"

namespace stream_crypt_test {

using namespace pdf_syntax;
using filter::DecodeFailure;
using object::Stream;

namespace {

const std::vector<std::uint8_t> KEY = {1, 2, 3, 4, 5};

// Each call builds a new decryptor from the same key, so the one used to prepare the stored bytes
// and the one installed in a document agree.
std::shared_ptr<const crypto::Decryptor> rc4() {
    return std::make_shared<const crypto::Decryptor>(crypto::Decryptor::Rc4{KEY});
}

// Streams and strings both use AES-128, whose key has 16 bytes.
std::shared_ptr<const crypto::Decryptor> aes() {
    crypto::DecryptorData data;
    data.stream_method = crypto::CryptMethod::Aes128;
    data.string_method = crypto::CryptMethod::Aes128;
    return std::make_shared<const crypto::Decryptor>(
        crypto::Decryptor::CryptFilters{std::vector<std::uint8_t>(16, 7), data});
}

// RC4 is its own inverse: the stored bytes of object `number` for `plain`.
std::string rc4_stored(int number, std::string_view plain) {
    // The object number and generation 0 take part in the decryption, so bytes prepared for object
    // 1 come out right under object 1 alone. The number must match the one given in the document.
    auto out = rc4()->decrypt(static_cast<std::uint32_t>(number), 0, as_bytes(plain), true);
    return std::string(out->begin(), out->end());
}

std::string stream_text(std::string_view entries, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

std::string text_of(Bytes bytes) { return std::string(as_text(bytes)); }

}  // namespace

TEST(StreamDecryption, WhichStreamsAreDecrypted) {
    const std::string content = "BT (secret) Tj ET";
    auto doc = tu::make_doc({
        {1, stream_text("", rc4_stored(1, content))},
        {2, stream_text("/Filter /FlateDecode", rc4_stored(2, folivane_test::flate(content)))},
        // Cross-reference streams are stored in the clear.
        {3, stream_text("/Type /XRef", content)},
        // So is a stream whose own Crypt filter says Identity.
        {4, stream_text("/Filter /Crypt", content)},
        {5, stream_text("/Filter [ /Crypt /FlateDecode ] /DecodeParms [ << /Name /Identity >> null ]",
                        folivane_test::flate(content))},
    });
    doc.xref.install_decryptor(rc4(), true);
    ASSERT_TRUE(doc.xref.is_encrypted());
    // RC4 has no integrity check: wrongly decrypting one of the clear streams would raise no error
    // but give scrambled bytes. Comparing the text is what catches it, for the streams without a
    // filter above all.
    for (int number : {1, 2, 3, 4, 5}) {
        auto s = doc.xref.get<Stream>(tu::id(number));
        ASSERT_TRUE(s) << number;
        auto decoded = s->decoded();
        ASSERT_TRUE(decoded) << number;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), content) << number;
    }
    // Raw data means decrypted but with the filters not yet applied. Object 1 has no filter, so
    // its raw data are already the plain text.
    auto raw = doc.xref.get<Stream>(tu::id(1))->raw_data();
    ASSERT_TRUE(raw);
    EXPECT_EQ(text_of(raw->bytes()), content);
    auto clear = doc.xref.get<Stream>(tu::id(3));
    EXPECT_EQ(clear->raw_data()->data(), clear->data().data()) << "handed out as a view, not copied";
}

TEST(StreamDecryption, ContainersAndInlineImagesAreNotDecryptedAgain) {
    auto doc = tu::make_doc({{1, "null"}});
    doc.xref.install_decryptor(rc4(), true);
    // The data are stored in the clear while the document has a decryptor installed. If one of the
    // contexts below let decryption happen, the text would come out scrambled.
    const std::string text = stream_text("", "plain");
    struct Case {
        const char* what;
        reader::ReaderContext ctx;
    };
    // The current object is set as well, so the flag alone must hold decryption back. The content
    // stream context is built the same way.
    reader::ReaderContext in_object_stream(doc.xref);
    in_object_stream.set_current_object(tu::id(1));
    in_object_stream.set_in_object_stream(true);
    reader::ReaderContext in_content(doc.xref);
    in_content.set_current_object(tu::id(1));
    in_content.set_in_content_stream(true);
    // Neither flag is set here; what is missing is the object number that decryption needs.
    reader::ReaderContext no_object(doc.xref);
    Case cases[] = {
        {"object stream", in_object_stream},
        {"content stream", in_content},
        {"no current object", no_object},
        {"detached", reader::ReaderContext::detached(true, PdfLimits::unlimited())},
    };
    for (const auto& c : cases) {
        auto s = tu::read<Stream>(text, c.ctx);
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(text_of(s->raw_data()->bytes()), "plain") << c.what;
    }
}

TEST(StreamDecryption, FailedDecryptionIsAFailureNotData) {
    auto doc = tu::make_doc({
        {1, stream_text("", "short")},  // AES data shorter than one block
        {2, stream_text("", "")},
    });
    doc.xref.install_decryptor(aes(), true);
    folivane_support::log::ScopedCapture cap;
    // Collecting starts before the data are requested, because the event is recorded during
    // decryption. The events are taken before the decode calls further down, so exactly one
    // request accounts for the one event.
    leniency::start_collecting();
    auto s = doc.xref.get<Stream>(tu::id(1));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->raw_data());
    const auto events = leniency::take_collected();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "DECRYPTION_FAILED");
    EXPECT_TRUE(cap->contains("failed to decrypt stream of object ObjectIdentifier { obj_number: 1, gen_number: 0 }"));
    // Decoding passes the failure on as a filter error, both directly and through the shared
    // cache. The caller does not get the encrypted bytes as if they were content.
    EXPECT_EQ(s->decoded().error(), DecodeFailure::stream_filter());
    EXPECT_EQ(s->decoded_shared().error(), DecodeFailure::stream_filter());

    // No data at all is a different case from too little: under the same AES decryptor, an empty
    // stream decodes to an empty result and is not an error.
    auto empty = doc.xref.get<Stream>(tu::id(2));
    ASSERT_TRUE(empty);
    auto decoded = empty->decoded();
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
}

}  // namespace stream_crypt_test
