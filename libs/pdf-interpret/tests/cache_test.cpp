// The resource cache, its content keys and the text-string decoder.
#include "pdf_interpret/cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_interpret/util.hpp"
#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"
#include "test_util.hpp"

namespace cache_test {

namespace {

using pdf_interpret::cache::Cache;
using pdf_interpret::cache::ImageCache;
using pdf_interpret::util::decode_text_string;
using pdf_interpret::util::hash128;

TEST(ResourceCache, SomeStoresSuccessesOnlyWithStoresFailuresToo) {
    Cache cache;
    int runs = 0;
    auto failing = [&] {
        ++runs;
        return std::optional<int>();
    };
    EXPECT_FALSE(cache.get_or_insert_some<int>(1, failing));
    EXPECT_FALSE(cache.get_or_insert_some<int>(1, failing));
    EXPECT_EQ(runs, 2);

    runs = 0;
    auto succeeding = [&] {
        ++runs;
        return std::optional<int>(7);
    };
    EXPECT_EQ(cache.get_or_insert_some<int>(2, succeeding), 7);
    EXPECT_EQ(cache.get_or_insert_some<int>(2, succeeding), 7);
    EXPECT_EQ(runs, 1);

    runs = 0;
    EXPECT_FALSE(cache.get_or_insert_with<int>(3, failing));
    EXPECT_FALSE(cache.get_or_insert_with<int>(3, failing));
    EXPECT_EQ(runs, 1);

    // A value of another type: a miss that is replaced for `some`, none for `with`.
    Cache typed;
    EXPECT_EQ(typed.get_or_insert_some<int>(4, [] { return std::optional<int>(1); }), 1);
    EXPECT_FALSE(typed.get_or_insert_with<std::string>(4, [] { return std::optional<std::string>("x"); }));
    EXPECT_EQ(typed.get_or_insert_some<std::string>(4, [] { return std::optional<std::string>("y"); }), "y");
    EXPECT_EQ(typed.get_or_insert_some<std::string>(4, [] { return std::optional<std::string>("z"); }), "y");

    // Copies share the store.
    Cache copy = typed;
    EXPECT_TRUE(copy.same_as(typed));
    EXPECT_EQ(copy.get_or_insert_with<std::string>(4, [] { return std::optional<std::string>("w"); }), "y");
}

TEST(ResourceCache, OnlyEntriesOfStreamsThatReferToNothingElseGoToALaterRevision) {
    // An entry made from a stream whose dictionary refers to another object
    // may depend on that object, which a later revision can change while
    // the stream's own bytes stay: such entries stay behind.
    // A /Length given by reference is no such object: the raw bytes it
    // cut are part of the key. Object 9 is the length, 10 the parameters.
    struct Case {
        std::string dict;
        bool goes;
    };
    const std::vector<Case> cases = {
        {"<< /Length 7 >>", true},
        {"<< /Filter /ASCIIHexDecode /DecodeParms << /Predictor 1 >> /Length 7 >>", true},
        // A name that reads like a reference's end is not one.
        {"<< /Name /R /Other /PR /Length 7 >>", true},
        {"<< /DecodeParms 10 0 R /Length 7 >>", false},
        {"<< /Filter [/ASCIIHexDecode] /DecodeParms [10 0 R] /Length 7 >>", false},
        {"<< /Length 9 0 R >>", true},
        {"<< /Filter /ASCIIHexDecode /Length 9 0 R /Name /R >>", true},
        {"<< /Length 9 0 R /DecodeParms 10 0 R >>", false},
        {"<< /DecodeParms [10 0 R] /Length 9 0 R >>", false},
        // Only the stream's own /Length: one in its parameters may matter.
        {"<< /DecodeParms << /Length 9 0 R >> /Length 7 >>", false},
    };
    interp_test::PdfBuilder b;
    b.set(9, "7");
    b.set(10, "<< /Predictor 1 >>");
    std::vector<std::uint32_t> ids;
    for (const Case& c : cases) {
        ids.push_back(b.reserve());
        b.set(ids.back(), c.dict + "\nstream\n414243>\nendstream");
    }
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(interp_test::finish(b, {})));
    ASSERT_TRUE(pdf);
    Cache earlier;
    std::vector<pdf_interpret::cache::Key> keys;
    for (const std::uint32_t id : ids) {
        auto stream = pdf->xref().get<pdf_syntax::object::Stream>({static_cast<std::int32_t>(id), 0});
        ASSERT_TRUE(stream);
        keys.push_back(earlier.stream_key(*stream, "tounicode"));
        EXPECT_EQ(keys.back(), Cache::font_stream_key(*stream, "tounicode"));
        EXPECT_EQ(earlier.get_or_insert_some<int>(keys.back(), [] { return std::optional<int>(1); }), 1);
    }
    // A resource stored under another kind of key stays behind too.
    EXPECT_EQ(earlier.get_or_insert_some<int>(1, [] { return std::optional<int>(1); }), 1);
    // What is read from an object's text alone goes too, unless the text
    // may hold a reference.
    const auto widths = earlier.text_key("cid-widths", pdf_syntax::as_bytes(std::string_view("[1 [500 600]]")));
    ASSERT_TRUE(widths);
    EXPECT_EQ(earlier.get_or_insert_some<int>(*widths, [] { return std::optional<int>(1); }), 1);
    EXPECT_FALSE(earlier.text_key("cid-widths", pdf_syntax::as_bytes(std::string_view("[1 10 0 R]"))));
    Cache later;
    later.adopt_stream_entries(earlier);
    EXPECT_EQ(later.resource_len(), 6u);
    EXPECT_EQ(later.get_or_insert_some<int>(*widths, [] { return std::optional<int>(2); }), 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        int runs = 0;
        later.get_or_insert_some<int>(keys[i], [&] {
            ++runs;
            return std::optional<int>(2);
        });
        EXPECT_EQ(runs == 0, cases[i].goes) << cases[i].dict;
    }
}

TEST(ImageStore, LeastRecentlyUsedFirstOutWithinCountAndBytes) {
    ImageCache images;
    for (int i = 0; i < 32; ++i) images.insert(i, i, 10);
    EXPECT_EQ(images.len(), 32u);
    EXPECT_EQ(images.lookup<int>(0), 0);  // now the most recently used
    images.insert(32, 32, 10);
    EXPECT_EQ(images.len(), 32u);
    EXPECT_TRUE(images.contains(0));
    EXPECT_FALSE(images.contains(1));
    EXPECT_EQ(images.total_bytes(), 320u);

    // Re-inserting a key replaces it without counting it twice.
    images.insert(5, 50, 20);
    EXPECT_EQ(images.lookup<int>(5), 50);
    EXPECT_EQ(images.total_bytes(), 330u);

    // A value larger than the byte bound is not kept; large values push out old ones.
    images.insert(100, 1, ImageCache::MAX_BYTES + 1);
    EXPECT_FALSE(images.contains(100));
    images.insert(101, 1, ImageCache::MAX_BYTES - 100);
    EXPECT_LE(images.total_bytes(), ImageCache::MAX_BYTES);
    EXPECT_TRUE(images.contains(101));
    EXPECT_FALSE(images.lookup<std::string>(101));
}

TEST(ContentKeys, FieldsAreLengthPrefixedAndOrdered) {
    EXPECT_NE(hash128(std::string_view("a"), 0u, std::string_view("")),
              hash128(std::string_view(""), 0u, std::string_view("a")));
    EXPECT_NE(hash128(std::string_view("")), hash128(std::string_view("\0", 1)));
    EXPECT_EQ(hash128("tounicode", absl::uint128(5), std::string_view("x")),
              hash128("tounicode", absl::uint128(5), std::string_view("x")));
    EXPECT_NE(hash128(std::optional<std::pair<std::uint32_t, std::uint32_t>>()),
              hash128(std::optional<std::pair<std::uint32_t, std::uint32_t>>({0, 0})));

    // A one-string key is the dictionary key of the same source text.
    const std::string text = "<< /Type /Font /Subtype /Type1 >>";
    pdf_syntax::byte_reader::Reader reader(pdf_syntax::as_bytes(text));
    auto dict = pdf_syntax::reader::read_without_context<pdf_syntax::object::Dict>(reader);
    ASSERT_TRUE(dict);
    EXPECT_EQ(hash128(std::string_view(text)), dict->cache_key());
}

// SipHash-1-3 with 128-bit output under the zero key, one byte at a time: the
// plain statement of the function the keys use.
absl::uint128 reference_siphash(const std::vector<std::uint8_t>& m) {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull ^ 0xee, v2 = 0x6c7967656e657261ull,
                  v3 = 0x7465646279746573ull;
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    std::size_t i = 0;
    for (; i + 8 <= m.size(); i += 8) {
        std::uint64_t w = 0;
        for (int k = 7; k >= 0; --k) w = (w << 8) | m[i + k];
        v3 ^= w, round(), v0 ^= w;
    }
    std::uint64_t b = static_cast<std::uint64_t>(m.size() & 0xff) << 56;
    for (std::size_t k = 0; i + k < m.size(); ++k) b |= std::uint64_t{m[i + k]} << (8 * k);
    v3 ^= b, round(), v0 ^= b, v2 ^= 0xee;
    for (int r = 0; r < 3; ++r) round();
    const std::uint64_t h1 = v0 ^ v1 ^ v2 ^ v3;
    v1 ^= 0xdd;
    for (int r = 0; r < 3; ++r) round();
    return absl::MakeUint128(v0 ^ v1 ^ v2 ^ v3, h1);
}

TEST(ContentKeys, AgreeWithTheFunctionForEveryLengthAndAlignment) {
    std::string data;
    for (int i = 0; i < 70; ++i) data.push_back(static_cast<char>(i * 37 + 11));
    for (std::size_t n = 0; n <= data.size(); ++n) {
        const std::string_view s(data.data(), n);
        // A 4-byte field first puts the string off the 8-byte grid.
        for (bool shifted : {false, true}) {
            std::vector<std::uint8_t> message;
            auto put_le = [&](std::uint64_t v, int bytes) {
                for (int k = 0; k < bytes; ++k) message.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
            };
            if (shifted) put_le(0xA1B2C3D4u, 4);
            put_le(n, 8);
            message.insert(message.end(), s.begin(), s.end());
            const absl::uint128 key = shifted ? hash128(0xA1B2C3D4u, s) : hash128(s);
            EXPECT_EQ(key, reference_siphash(message)) << n << " " << shifted;
        }
    }
}

TEST(TextStrings, Decoding) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"Hello", "Hello"},
        {"\xFE\xFF", ""},
        {std::string("\xFE\xFF\x00\x41\xD8\x00", 6), "A\xEF\xBF\xBD"},
        {std::string("\xFE\xFF\x00\x41\x42", 5), "A\xE4\x88\x80"},
        {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE\x41\x00", 4),
         "\xC3\xBF\xC3\xBE"
         "A" +
             std::string(1, '\0')},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\xC3\xA9"},
        {"\xEF\xBB\xBF"
         "a\xE0\x80z",
         "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},
        {"\x80", "\xE2\x80\xA2"},
        {"\x9F", "\xEF\xBF\xBD"},
        {"\x7F", "\xEF\xBF\xBD"},
        {"\x18", "\xCB\x98"},
        {"\xA0", "\xE2\x82\xAC"},
        {"\xAD", "\xC2\xAD"},
        {"\x09", "\x09"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_text_string(std::string_view(c.bytes)), c.text) << testing::PrintToString(c.bytes);
    }
}

}  // namespace

}  // namespace cache_test
