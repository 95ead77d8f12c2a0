/*
 * Tests the CMaps built into the library, from the compressed bundle down to single lookups.
 * load_embedded hands out the bytes of one entry, and parse_embedded parses them with
 * load_embedded again as the resolver, so parents come from the same bundle. Bundle::decode is
 * also fed small bundles made here with compress, to reach its error messages. Tests that depend
 * on a first build or on the process ending run in a child process, as the bundle is shared within
 * a process. The parameterized test compares the bundled CMaps with text files on disk and skips
 * those it cannot find.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <thread>

#include "folivane_support/log.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace cmap_embedded_test {

using namespace pdf_font::cmap;
using bcmap::embedded::Bundle;
using bcmap::embedded::load_embedded;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string_view as_view(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Bytes compress(const Bytes& data) {
    // size is the capacity on the way in and the number of bytes written on the way out, so the
    // buffer starts at the upper bound and is cut afterwards.
    Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 16, BROTLI_MODE_GENERIC, data.size(), data.data(), &size, out.data()));
    out.resize(size);
    return out;
}

std::optional<CMap> parse_embedded(std::string_view name) {
    // An unknown name and a failed parse both end in nullopt, so a caller cannot tell them apart.
    auto data = load_embedded(CMapName::from_bytes(name));
    if (!data) return std::nullopt;
    return parse::parse_inner(*data, load_embedded, 0);
}

std::size_t ready_lines(const folivane_support::log::CapturingSink& sink) {
    std::size_t n = 0;
    for (const auto& r : sink.records()) {
        // The match is on the start of the message, so rewording that log line makes the count 0
        // and fails the test that expects one build.
        if (r.message.starts_with("embedded cmap bundle ready:")) ++n;
    }
    return n;
}

}  // namespace

TEST(EmbeddedCMaps, EveryPredefinedNameLoadsAndNamesItself) {
    for (std::size_t i = 0; i < PREDEFINED_CMAP_NAMES.size(); ++i) {
        const std::string_view name = PREDEFINED_CMAP_NAMES[i];
        // Loads by index and then checks the name stored inside the CMap, so a bundle whose
        // entries are in another order than PREDEFINED_CMAP_NAMES fails below.
        auto data = load_embedded(CMapName::predefined(i));
        ASSERT_TRUE(data) << name;
        EXPECT_EQ(as_view(data->first(6)), std::string_view("bcmap\x01", 6)) << name;
        auto map = parse::parse_inner(*data, load_embedded, 0);
        ASSERT_TRUE(map) << name;
        EXPECT_EQ(map->metadata.name, std::string(name));
        // These maps lead from CIDs to Unicode and must have bf entries; the other maps must have
        // none.
        const bool to_unicode = name.starts_with("Adobe-") && name.ends_with("-UCS2");
        EXPECT_EQ(map->bf_entries.empty(), !to_unicode) << name;
    }
    EXPECT_FALSE(load_embedded(CMapName::from_bytes("Identity-UTF16-H")));
}

TEST(EmbeddedCMaps, BundleLayout) {
    const Bundle& b = bcmap::embedded::bundle();
    ASSERT_EQ(b.entries.size(), PREDEFINED_CMAP_NAMES.size());
    // The bytes are widened before the shift; as an int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    const std::size_t huffman_size =
        std::size_t{b.data[0]} << 24 | std::size_t{b.data[1]} << 16 | std::size_t{b.data[2]} << 8 | b.data[3];
    // Entries are pairs of start and end offsets into data. They must follow one another without
    // gaps, from the end of the Huffman block to the last byte.
    EXPECT_EQ(b.entries.front().first, 4 + huffman_size);
    for (std::size_t i = 1; i < b.entries.size(); ++i) EXPECT_EQ(b.entries[i].first, b.entries[i - 1].second);
    EXPECT_EQ(b.entries.back().second, b.data.size());
    // A table without symbols still has its root node, so more than one node means that there are
    // codes in it.
    EXPECT_GT(b.delta_table.size(), 1u);
    EXPECT_GT(b.length_table.size(), 1u);
    // The same bytes on every call: nothing is copied.
    EXPECT_EQ(load_embedded(CMapName::predefined(0))->data(), load_embedded(CMapName::predefined(0))->data());
}

TEST(EmbeddedCMaps, IdentityVUsesIdentityH) {
    auto map = parse_embedded("Identity-V");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->metadata.writing_mode, WritingMode::Vertical);
    ASSERT_TRUE(map->parent);
    EXPECT_EQ(map->parent->metadata.name, "Identity-H");
    EXPECT_EQ(map->lookup_cid_code(0x1234, 2), 0x1234u);
    EXPECT_EQ(map->lookup_cid_code(0xFFFF, 2), 0xFFFFu);
    // The mapped codes are two bytes long, so a one-byte code must find nothing in the child or in
    // its parent.
    EXPECT_FALSE(map->lookup_cid_code(0x12, 1));
}

TEST(EmbeddedCMaps, KnownAnswers) {
    struct Case {
        std::string_view cmap;
        std::uint32_t code;
        std::uint8_t length;
        std::uint32_t cid;
    };
    // Hiragana A in Shift-JIS, EUC-JP and UCS-2; a half-width Latin letter; a
    // vertical variant; an ideograph in each of the other collections.
    const Case cases[] = {
        {"90ms-RKSJ-H", 0x82A0, 2, 843},   {"EUC-H", 0xA4A2, 2, 843},         {"UniJIS-UCS2-H", 0x3042, 2, 843},
        {"90ms-RKSJ-H", 0x41, 1, 264},     {"UniJIS-UCS2-V", 0x3042, 2, 843}, {"ETenms-B5-V", 0xA440, 2, 595},
        {"UniGB-UCS2-H", 0x4E00, 2, 4162}, {"UniKS-UCS2-H", 0xAC00, 2, 1086},
    };
    for (const Case& c : cases) {
        auto map = parse_embedded(c.cmap);
        ASSERT_TRUE(map) << c.cmap;
        EXPECT_EQ(map->lookup_cid_code(c.code, c.length), c.cid) << c.cmap;
    }
    // The opposite direction: CID 843, reached from 0x3042 above, leads back to that character.
    auto ucs2 = parse_embedded("Adobe-Japan1-UCS2");
    ASSERT_TRUE(ucs2);
    EXPECT_EQ(ucs2->lookup_bf_string_inner(843, true), BfString{U'\u3042'});
}

TEST(EmbeddedCMapsDeathTest, BuiltOnceEvenWhenTwoThreadsAsk) {
    // The threadsafe style runs the test binary again for the child, so a bundle built by an
    // earlier test is not inherited. Exit codes 2 to 5 tell which step failed. The capture has to
    // be in place before the first load, or the ready line could be missed, and the latch holds
    // both threads until both have arrived.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process: a custom name does not build the bundle; two threads
    // that then ask at once share one build and get the same bytes.
    EXPECT_EXIT(
        {
            folivane_support::log::ScopedCapture capture(folivane_support::log::Level::Debug);
            if (load_embedded(CMapName::from_bytes("Not-A-Predefined-Name"))) std::_Exit(2);
            if (ready_lines(capture.sink()) != 0) std::_Exit(3);
            std::latch start(2);
            std::optional<std::span<const std::uint8_t>> results[2];
            std::thread threads[2];
            for (int i = 0; i < 2; ++i) {
                // i is captured by value because the loop changes it while the thread may still be
                // starting. Each thread writes its own slot and the slots are read after join, so
                // they need no lock.
                threads[i] = std::thread([&, i] {
                    start.arrive_and_wait();
                    results[i] = load_embedded(CMapName::from_bytes("UniJIS-UCS2-H"));
                });
            }
            for (auto& t : threads) t.join();
            if (!results[0] || !results[1] || results[0]->data() != results[1]->data()) std::_Exit(4);
            if (ready_lines(capture.sink()) != 1) std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EmbeddedCMaps, BrokenBundlesAreNamed) {
    // A Huffman block of 6 bytes: two tables of 3 bytes each, both without symbols. With the 4
    // size bytes in front, the first entry starts at offset 10.
    const Bytes good_tables{0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    const auto with = [&](Bytes tail) {
        Bytes data = good_tables;
        data.insert(data.end(), tail.begin(), tail.end());
        return compress(data);
    };
    // Half of a valid Brotli stream, which ends before the data is complete.
    Bytes truncated = compress(Bytes(1000, 'x'));
    truncated.resize(truncated.size() / 2);
    // The smallest entry: a header alone, whose total of 10 is its own size.
    const Bytes entry{'b', 'c', 'm', 'a', 'p', 1, 0, 0, 0, 10};

    struct Case {
        Bytes compressed;
        std::string_view message;
    };
    // The cases follow the order in which the layout is read. Five bytes are too few for the six
    // of magic and version, and 0, 0 is half of file_len. A file_len of 9 is shorter than the
    // header it stands in, and 11 runs one byte past the end.
    const Case cases[] = {
        {{}, "embedded cmap bundle decompression failed"},
        {truncated, "embedded cmap bundle decompression failed"},
        {compress({1, 2, 3}), "embedded cmap bundle: missing huffman size"},
        {compress({0, 0, 0, 100, 1, 2}), "embedded cmap bundle: truncated huffman data"},
        {compress({0, 0, 0, 2, 0, 5}), "embedded cmap bundle: corrupt huffman tables"},
        {with({1, 2, 3, 4, 5}), "embedded cmap bundle: truncated entry header"},
        {with({'b', 'c', 'm', 'a', 'p', 1, 0, 0}), "embedded cmap bundle: missing file_len"},
        {with({'b', 'c', 'm', 'a', 'p', 1, 0, 0, 0, 9}), "embedded cmap bundle: truncated entry data"},
        {with({'b', 'c', 'm', 'a', 'p', 1, 0, 0, 0, 11}), "embedded cmap bundle: truncated entry data"},
    };
    for (const Case& c : cases) {
        auto bundle = Bundle::decode(c.compressed);
        ASSERT_FALSE(bundle) << c.message;
        EXPECT_EQ(bundle.error(), c.message);
    }

    Bytes two = entry;
    two.insert(two.end(), entry.begin(), entry.end());
    auto ok = Bundle::decode(with(two));
    ASSERT_TRUE(ok);
    // Two entries of 10 bytes each, as half-open ranges that start behind the 10 bytes of size and
    // tables.
    EXPECT_EQ(ok->entries, (std::vector<std::pair<std::size_t, std::size_t>>{{10, 20}, {20, 30}}));
    auto built_in = Bundle::decode(bcmap::embedded::compressed_bundle());
    ASSERT_TRUE(built_in);
    EXPECT_EQ(built_in->data, bcmap::embedded::bundle().data);
}

TEST(EmbeddedCMapsDeathTest, ABrokenBuiltInBundleEndsTheProgramWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH wants a nonzero exit and the text on stderr, so the message has to be written
    // there before the process ends.
    EXPECT_DEATH(Bundle::decode_or_exit(compress({0, 0, 0, 100, 1, 2})),
                 "embedded cmap bundle: truncated huffman data");
    EXPECT_DEATH(Bundle::decode_or_exit({}), "embedded cmap bundle decompression failed");
}

// Every predefined CMap read from the bundle answers every code of its ranges
// (and the codes just outside them) exactly as the published text CMap does.
class EmbeddedVersusText : public ::testing::TestWithParam<std::size_t> {
protected:
    // Looks in the root first, then one level down, and returns the first match. With ec a missing
    // root gives an empty iteration instead of an exception, which leads to nullopt and a skipped
    // test.
    static std::optional<std::filesystem::path> find(std::string_view name) {
        const std::filesystem::path root = FOLIVANE_CMAP_DIR;
        if (std::filesystem::is_regular_file(root / name)) return root / name;
        std::error_code ec;
        for (const auto& dir : std::filesystem::directory_iterator(root, ec)) {
            if (dir.is_directory() && std::filesystem::is_regular_file(dir.path() / name)) return dir.path() / name;
        }
        return std::nullopt;
    }

    // Reads a file on its first request and keeps it. The pointer stays valid while more files are
    // added, since std::map does not move its nodes; the spans given out by the resolver below
    // depend on that. A missing file gives nullptr and is looked for again next time.
    const std::vector<std::uint8_t>* source(std::string_view name) {
        auto it = sources_.find(std::string(name));
        if (it != sources_.end()) return &it->second;
        auto path = find(name);
        if (!path) return nullptr;
        std::ifstream in(*path, std::ios::binary);
        Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return &sources_.emplace(std::string(name), std::move(data)).first->second;
    }

    std::map<std::string, Bytes> sources_;
};

TEST_P(EmbeddedVersusText, SameAnswersForEveryCode) {
    const std::string_view name = PREDEFINED_CMAP_NAMES[GetParam()];
    const Bytes* text_source = source(name);
    // The macro has to expand to a string literal, as it is joined to the literal before it.
    if (text_source == nullptr) GTEST_SKIP() << "no published CMap file for " << name << " under " FOLIVANE_CMAP_DIR;
    const CMapResolver text_resolver = [this](CMapName n) -> std::optional<std::span<const std::uint8_t>> {
        const Bytes* s = source(n.bytes());
        if (s == nullptr) return std::nullopt;
        return std::span<const std::uint8_t>(*s);
    };
    auto text = parse::parse_inner(*text_source, text_resolver, 0);
    ASSERT_TRUE(text) << name;
    auto binary = parse_embedded(name);
    ASSERT_TRUE(binary) << name;

    const CMap* t = &*text;
    const CMap* b = &*binary;
    // Walks both parent chains in step and stops at the end of the shorter one, so the check after
    // the loop must confirm that both have ended.
    for (; t != nullptr && b != nullptr; t = t->parent.get(), b = b->parent.get()) {
        EXPECT_EQ(t->metadata, b->metadata);
        EXPECT_EQ(t->codespace_ranges, b->codespace_ranges);
    }
    EXPECT_EQ(t == nullptr, b == nullptr) << "parent chains differ in length";

    std::array<std::vector<std::uint32_t>, 5> codes;  // by code length; index 0 for bf codes
    // Adds the range and one code on either side: 0x20 to 0x22 adds 0x1F to 0x23. The conditions
    // keep those neighbours from wrapping around, and the 64-bit counter lets the loop end when
    // high is 0xFFFFFFFF. ASSERT_LE leaves just the lambda, not the test; as the difference is
    // unsigned, a low above high can trip it too.
    const auto add = [&](std::size_t slot, std::uint32_t low, std::uint32_t high) {
        ASSERT_LE(high - low, 1u << 20);
        if (low > 0) codes[slot].push_back(low - 1);
        for (std::uint64_t c = low; c <= high; ++c) codes[slot].push_back(static_cast<std::uint32_t>(c));
        if (high < 0xFFFFFFFF) codes[slot].push_back(high + 1);
    };
    // Ranges of the parents are included, because a lookup on the child can be answered by them.
    for (const CMap* m = &*text; m != nullptr; m = m->parent.get()) {
        for (std::uint8_t length = 1; length <= 4; ++length) {
            for (const CidRange& r : m->cid_ranges.ranges(length)) add(length, r.low, r.high);
            for (const CidRange& r : m->notdef_ranges.ranges(length)) add(length, r.low, r.high);
        }
        for (const BfRange& r : m->bf_entries.entries()) add(0, r.low, r.high);
    }
    std::size_t compared = 0;
    std::size_t mismatches = 0;
    for (std::uint8_t length = 1; length <= 4; ++length) {
        auto& list = codes[length];
        // Adjoining ranges add the same codes twice: 0x20-0x22 and 0x23-0x25 both add 0x22 and
        // 0x23. unique drops just adjacent duplicates, hence the sort.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (std::uint32_t code : list) {
            ++compared;
            const auto want = text->lookup_cid_code(code, length);
            const auto got = binary->lookup_cid_code(code, length);
            // ++mismatches runs when the answers differ and not otherwise, so all differences are
            // counted but five at most are reported. The count carries over into the bf loop.
            if (want != got && ++mismatches <= 5) {
                ADD_FAILURE() << name << ": code " << std::hex << code << " of length " << int(length);
            }
        }
    }
    auto& bf = codes[0];
    std::sort(bf.begin(), bf.end());
    bf.erase(std::unique(bf.begin(), bf.end()), bf.end());
    for (std::uint32_t code : bf) {
        ++compared;
        const bool same = text->lookup_bf_string_inner(code, true) == binary->lookup_bf_string_inner(code, true) &&
                          text->lookup_cid_code(code, 2) == binary->lookup_cid_code(code, 2);
        if (!same && ++mismatches <= 5) ADD_FAILURE() << name << ": bf code " << std::hex << code;
    }
    EXPECT_EQ(mismatches, 0u) << name << " after " << compared << " codes";
    // Without this, a text CMap that yields no ranges would pass with nothing compared.
    EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(All, EmbeddedVersusText, ::testing::Range<std::size_t>(0, PREDEFINED_CMAP_NAMES.size()),
                         [](const auto& info) {
                             std::string n(PREDEFINED_CMAP_NAMES[info.param]);
                             // GoogleTest does not accept hyphens in parameter names, so
                             // 90ms-RKSJ-H becomes 90ms_RKSJ_H.
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace cmap_embedded_test
