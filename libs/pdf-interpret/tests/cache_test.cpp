// The resource cache, its content keys and the text-string decoder.
#include "pdf_interpret/cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pdf_interpret/util.hpp"
#include "pdf_syntax/byte_reader.hpp"
#include "pdf_syntax/object.hpp"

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
