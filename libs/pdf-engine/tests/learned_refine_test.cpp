// The learned refinement entry: document facts, the page loop with its
// failure and limit rules, the shared sorts and medians, the table records
// and the table rebuild's trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "learned/features.hpp"
#include "learned/limits.hpp"
#include "learned/support.hpp"
#include "pdf_engine/learned/refine.hpp"
#include "pdf_engine/learned/tables.hpp"
#include "text/char_props.hpp"

namespace learned_refine_test {

namespace {

namespace learned = pdf_engine::learned;
namespace features = pdf_engine::learned::features;
namespace tables = pdf_engine::learned::tables;
using pdf_engine::blocks::Block;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Block block(std::size_t page, std::string text, std::optional<std::string> face = std::nullopt) {
    Block b;
    b.page = page;
    b.text = std::move(text);
    if (face) {
        pdf_engine::text::TextSpan s;
        s.text = b.text;
        s.font_name = *face;
        b.spans.push_back(std::move(s));
    }
    return b;
}

std::vector<std::pair<double, double>> sizes(std::size_t pages) { return {pages, {612.0, 792.0}}; }

// Runs the entry with every stage off, with `hook` as the page seam.
std::vector<Block> refine(std::vector<Block> blocks, std::size_t pages, learned::testing::PageHook hook = {},
                          std::vector<std::vector<pdf_engine::text::Ruling>> rulings = {}) {
    learned::testing::set_page_hook(std::move(hook));
    auto out = learned::refine_with_tatr(std::move(blocks), sizes(pages), {}, rulings, {}, learned::StageSwitches{},
                                         std::nullopt, false);
    learned::testing::set_page_hook({});
    return out;
}

std::vector<std::string> texts(const std::vector<Block>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.text);
    return out;
}

TEST(LearnedEntry, DocumentFactsAndPageLists) {
    // Page lists.
    EXPECT_TRUE(features::pages_of({}, 10).empty());
    const std::vector<Block> on_three = {block(3, "a"), block(3, "b")};
    const auto lists = features::pages_of(on_three, 10);
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_TRUE(lists[0].empty() && lists[1].empty() && lists[2].empty());
    EXPECT_EQ(lists[3], (std::vector<std::size_t>{0, 1}));
    // A corrupt page number grows nothing: the count stops at the page count.
    const std::vector<Block> corrupt = {block(0, "a"), block(4'000'000'000u, "b")};
    EXPECT_EQ(features::pages_of(corrupt, 2).size(), 1u);

    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::string face;
        std::vector<std::pair<std::string, std::uint32_t>> repeats;
    };
    const Case cases[] = {
        {"case and space runs count once a page; pages 0 and 2 give 2",
         {block(0, "Annual  Report", "F"), block(0, "annual report", "F"), block(2, "ANNUAL\tREPORT", "F"),
          block(1, "other", "F")},
         "F",
         {{"annual report", 2}, {"Other", 1}, {"never seen", 0}, {"   ", 0}}},
        {"no named span: the empty face", {block(0, "text"), block(1, "more text")}, "", {{"text", 1}}},
        {"equal weights: the face met first", {block(0, "ab", "A"), block(0, "cd", "B")}, "A", {}},
        {"an empty text weighs 1", {block(0, "ab", "A"), block(0, "", "B"), block(1, "cd", "B")}, "B", {}},
        {"a later face wins only when strictly heavier", {block(0, "abc", "A"), block(0, "abcd", "B")}, "B", {}},
    };
    for (const auto& c : cases) {
        const auto facts = features::document_facts(c.blocks, features::pages_of(c.blocks, 10));
        ASSERT_TRUE(facts.dominant_face) << c.name;
        EXPECT_EQ(*facts.dominant_face, c.face) << c.name;
        for (const auto& [text, count] : c.repeats) EXPECT_EQ(facts.repeats(text), count) << c.name << ": " << text;
    }
    EXPECT_FALSE(features::DocumentFacts{}.dominant_face);
    EXPECT_EQ(features::DocumentFacts{}.repeats("anything"), 0u);
}

TEST(LearnedEntry, NormaliseLowersFullyAndJoinsOnWhiteSpace) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Total   Assets\n", "total assets"},
        {"", ""},
        {" \t\n", ""},
        // No-break space and ideographic space are White_Space too.
        {"A\u00a0B\u3000C", "a b c"},
        // Full mapping: dotted capital I keeps its dot, a word-final sigma is
        // the final form.
        {"\u0130STANBUL", "i\u0307stanbul"},
        {"\u039F\u0394\u039F\u03A3 X", "\u03BF\u03B4\u03BF\u03C2 x"},
        {"STRA\u00DFE", "stra\u00DFe"},
        // U+001F is no White_Space, with or without other non-ASCII text.
        {"X\x1fY  Z", "x\x1fy z"},
        {"X\x1fY \u00c9", "x\x1fy \u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(features::normalise(c.in), c.out) << c.in;
}

// normalise lower-cases most texts a character at a time; whole-text ICU
// lower-casing is the reference. Every scalar value is tried at the start of
// a word, inside one and alone, after a capital and after a space; then the
// malformed and truncated sequences and a buffer reused across texts.
TEST(LearnedEntry, NormaliseAsIcuOnEveryCharacter) {
    std::string key;
    std::size_t mismatches = 0;
    const auto check = [&](const std::string& text) {
        const std::string want = features::normalise_with_icu(text);
        features::normalise_into(text, key);
        if ((features::normalise(text) != want || key != want) && ++mismatches <= 10)
            ADD_FAILURE() << "text of " << text.size() << " bytes: " << text;
    };
    for (char32_t first = 0; first <= 0x10FFFF; first += 64) {
        std::string text;
        for (char32_t c = first; c < first + 64 && c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            text += "A";
            pdf_engine::text::chars::append(text, c);
            text += "b";
            pdf_engine::text::chars::append(text, c);
            text += " ";
            pdf_engine::text::chars::append(text, c);
            text += " \u00C9";
        }
        check(text);
    }
    for (const char* text :
         {"\xC3", "A\xC3 B", "\xE2\x82", "x\xE2\x82y", "\xF0\x9F\x98", "\xFF\xFE", "\xC0\xAF", "\xED\xA0\x80",
          "\xF4\x90\x80\x80", "\u00C9\xE2\x82\u00C9", "A\u03A3 \u03A3A", "\u0130\u00C9", "  \u00C9  ", "\u00A0"})
        check(text);
    EXPECT_EQ(mismatches, 0u);
}

TEST(LearnedEntry, PageLoopKeepsDocumentOrderAndRenumbers) {
    // An empty document never reaches the page pipeline.
    std::vector<std::size_t> seen;
    const auto record = [&](std::size_t page, std::vector<Block>&) -> std::optional<std::vector<std::size_t>> {
        seen.push_back(page);
        return std::nullopt;
    };
    EXPECT_TRUE(refine({}, 3, record).empty());
    EXPECT_TRUE(seen.empty());

    // Blocks only on page 3: pages 0 to 2 are refined as empty pages.
    EXPECT_EQ(refine({block(3, "x")}, 5, record).size(), 1u);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));

    // The second block of page 0 split into three stands between the
    // blocks of the first and the third; a block of page 1 between them in
    // the input stays where it was.
    const auto split = [](std::size_t page, std::vector<Block>& list) -> std::optional<std::vector<std::size_t>> {
        if (page != 0) return std::nullopt;
        Block b = list[1];
        std::vector<Block> out = {list[0]};
        for (const char* part : {"b1", "b2", "b3"}) {
            b.text = part;
            out.push_back(b);
        }
        out.push_back(list[2]);
        list = std::move(out);
        return std::vector<std::size_t>{0, 1, 1, 1, 2};
    };
    std::vector<Block> doc = {block(0, "a"), block(1, "x"), block(0, "b"), block(0, "c")};
    doc[0].reading_index = 7;
    doc[1].reading_index = 3;
    // Weakness records: kept on a table cell only.
    doc[0].table_measures = pdf_engine::blocks::TableMeasures{1, 2, 3, 4, 5};
    doc[3].kind = pdf_engine::blocks::TableCell{};
    doc[3].table_measures = pdf_engine::blocks::TableMeasures{5, 4, 3, 2, 1};
    const auto got = refine(doc, 2, split);
    EXPECT_EQ(texts(got), (std::vector<std::string>{"a", "x", "b1", "b2", "b3", "c"}));
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].reading_index, k);
    EXPECT_FALSE(got[0].table_measures);
    EXPECT_TRUE(got[5].table_measures);

    // A block absorbed into the one before it leaves no trace of its own.
    const auto absorb = [](std::size_t, std::vector<Block>& list) -> std::optional<std::vector<std::size_t>> {
        if (list.size() < 2) return std::nullopt;
        list[0].text += " " + list[1].text;
        list.erase(list.begin() + 1);
        return std::vector<std::size_t>(list.size(), 0);
    };
    EXPECT_EQ(texts(refine({block(0, "a"), block(0, "b"), block(1, "c")}, 2, absorb)),
              (std::vector<std::string>{"a b", "c"}));

    // With every stage off and no seam the blocks pass as they are, but
    // renumbered.
    const auto plain =
        learned::refine_with_tatr(doc, sizes(2), {}, {}, {}, learned::StageSwitches{}, std::nullopt, false);
    EXPECT_EQ(texts(plain), (std::vector<std::string>{"a", "x", "b", "c"}));
    EXPECT_EQ(plain[1].reading_index, 1u);
}

TEST(LearnedEntry, AFailingPageComesBackUnrefinedAndTheOthersGoOn) {
    const auto mark = [](std::size_t page, std::vector<Block>& list) -> std::optional<std::vector<std::size_t>> {
        for (auto& b : list) b.text += " (refined)";
        if (page == 1) throw learned::PageFailure("on purpose");
        if (page == 2) list.at(99);  // a stage's own out-of-range access
        return std::nullopt;
    };
    const std::vector<Block> doc = {block(0, "one"), block(1, "two"), block(2, "three"), block(3, "four")};
    EXPECT_EQ(texts(refine(doc, 4, mark)),
              (std::vector<std::string>{"one (refined)", "two", "three", "four (refined)"}));

    // A block on a page beyond the page count stays in its place unrefined.
    const std::vector<Block> corrupt = {block(0, "one"), block(999'999'999, "lost"), block(1, "two")};
    EXPECT_EQ(texts(refine(corrupt, 2, mark)), (std::vector<std::string>{"one (refined)", "lost", "two"}));
}

TEST(LearnedEntry, PagesOverALimitPassUnrefined) {
    std::vector<std::size_t> seen;
    const auto record = [&](std::size_t page, std::vector<Block>&) -> std::optional<std::vector<std::size_t>> {
        seen.push_back(page);
        return std::nullopt;
    };
    std::string many;
    for (std::size_t i = 0; i <= learned::limits::MAX_WORDS_PER_BLOCK; ++i) many += "w ";
    std::vector<std::vector<pdf_engine::text::Ruling>> rulings(3);
    rulings[0].resize(learned::limits::MAX_RULINGS + 1);
    const auto got = refine({block(0, "ruled"), block(1, many), block(2, "fine")}, 3, record, rulings);
    EXPECT_EQ(seen, (std::vector<std::size_t>{2}));
    EXPECT_EQ(got.size(), 3u);
}

TEST(LearnedEntry, SwitchDefaultsAndOverride) {
    for (const std::uint8_t strategy : {0, 1, 2}) {
        const auto d = learned::default_switches(strategy);
        for (std::size_t i = 0; i < d.size(); ++i)
            EXPECT_EQ(d[i], learned::enabled_by_default()[i] ? learned::stage_switches(strategy)[i] : 0) << i;
    }
    pdf_engine::blocks::ExtractOptions o;
    EXPECT_EQ(learned::switches_for(o), learned::default_switches(o.table_strategy));
    learned::StageSwitches only3{};
    only3[3] = 1;
    o.stages = only3;
    EXPECT_EQ(learned::switches_for(o), only3);
}

TEST(LearnedSupport, TolerantSortAndMedians) {
    // Equal to std::stable_sort under a consistent comparison, equal keys in
    // their order.
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> items(1000);
    for (int i = 0; i < 1000; ++i) items[i] = {static_cast<int>(rng() % 50), i};
    auto expected = items;
    const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(expected.begin(), expected.end(), by_key);
    learned::tolerant_stable_sort(items, by_key);
    EXPECT_EQ(items, expected);

    // NaN compares equal to everything: no strict weak order, still a
    // permutation of the input, and a run without NaN comes out ordered.
    std::vector<double> values(500);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = i % 7 == 0 ? NaN : static_cast<double>(rng() % 100);
    auto sorted = values;
    learned::tolerant_stable_sort(sorted, [](double a, double b) { return a < b; });
    const auto bits = [](std::vector<double> v) {
        std::sort(v.begin(), v.end(), learned::total_order_less);
        std::vector<std::uint64_t> out;
        for (double d : v) out.push_back(std::bit_cast<std::uint64_t>(d));
        return out;
    };
    EXPECT_EQ(bits(sorted), bits(values));
    // A comparator that answers at random cannot make it read out of range.
    std::vector<int> noise(300);
    std::iota(noise.begin(), noise.end(), 0);
    learned::tolerant_stable_sort(noise, [&](int, int) { return rng() % 2 == 0; });
    std::sort(noise.begin(), noise.end());
    for (int i = 0; i < 300; ++i) EXPECT_EQ(noise[i], i);

    EXPECT_EQ(features::median({3, 1, 2, 4}), 3.0);
    EXPECT_EQ(features::median({}), 0.0);
    // The median selects the element a whole total-order sort puts in the
    // middle, bit for bit: signed zeros and NaN included.
    EXPECT_FALSE(std::signbit(features::median({0.0, -0.0, NaN, -0.0})));
    EXPECT_TRUE(std::signbit(features::median({0.0, -0.0, -0.0})));
    EXPECT_TRUE(std::isnan(features::median({NaN, 1.0, NaN})));
    for (int round = 0; round < 50; ++round) {
        std::vector<double> v(1 + rng() % 40);
        for (double& d : v) d = rng() % 7 == 0 ? NaN : static_cast<double>(rng() % 5) - 2.0;
        auto sorted_copy = v;
        std::stable_sort(sorted_copy.begin(), sorted_copy.end(), learned::total_order_less);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(features::median(v)),
                  std::bit_cast<std::uint64_t>(sorted_copy[sorted_copy.size() / 2]));
    }
    EXPECT_EQ(learned::middle_mean({3, 1, 2, 4}), 2.5);
    EXPECT_EQ(learned::middle_mean({3, 1, 2}), 2.0);
    EXPECT_EQ(learned::middle_mean({}), 0.0);
    EXPECT_TRUE(learned::total_order_less(-0.0, 0.0));
    EXPECT_TRUE(learned::total_order_less(1.0, NaN));
    EXPECT_EQ(learned::nan_min(NaN, 2.0), 2.0);
    EXPECT_EQ(learned::nan_max(3.0, NaN), 3.0);
    EXPECT_EQ(learned::min_of(std::vector<double>{}), std::numeric_limits<double>::infinity());
    EXPECT_EQ(learned::max_of(std::vector<double>{NaN}), -std::numeric_limits<double>::infinity());
    std::vector<int> three = {1, 2, 3};
    EXPECT_EQ(learned::checked_at(three, 2, "test"), 3);
    EXPECT_THROW((void)learned::checked_at(three, 3, "test"), learned::PageFailure);
}

TEST(LearnedTables, RecordsAndWeaknessLookup) {
    EXPECT_EQ(tables::TableSplit::of(true, true).bits, 3);
    EXPECT_EQ(tables::TableSplit::of(true, false).bits, 2);
    EXPECT_EQ(tables::TableSplit::of(false, true).bits, 1);
    EXPECT_TRUE(tables::TableSplit{3}.several_tables() && tables::TableSplit{3}.trimmed());

    std::vector<Block> page = {block(0, "a"), block(0, "b"), block(0, "c")};
    page[1].table_measures = pdf_engine::blocks::TableMeasures{0.1, 0.2, 0.3, 4, 5};
    page[2].table_measures = pdf_engine::blocks::TableMeasures{9, 9, 9, 9, 9};
    const std::vector<std::size_t> positions = {0, 1, 2};
    EXPECT_EQ(tables::weakness_of(positions, page), page[1].table_measures);
    EXPECT_FALSE(tables::weakness_of(std::vector<std::size_t>{0}, page));
    EXPECT_THROW((void)tables::weakness_of(std::vector<std::size_t>{3}, page), learned::PageFailure);

    tables::JudgedRegions r;
    r.judged = {std::size_t{0}, tables::JudgedRegions::NOT_JUDGED, std::nullopt};
    EXPECT_EQ(r.table_of(0), std::optional<std::size_t>(0));
    EXPECT_FALSE(r.table_of(1));
    EXPECT_FALSE(r.table_of(2));
    EXPECT_FALSE(r.table_of(3));

    pdf_engine::blocks::TatrOptions o;
    EXPECT_TRUE(std::holds_alternative<tables::NoDetector>(tables::tatr_context(o).outcome));
    o.test_cells = std::vector<pdf_engine::blocks::TatrTestCell>{{{0}, {1}, {2}, true}};
    o.detector_regions_only = true;
    const auto c = tables::tatr_context(o);
    ASSERT_TRUE(std::holds_alternative<std::vector<pdf_engine::blocks::TatrTestCell>>(c.outcome));
    EXPECT_EQ(std::get<std::vector<pdf_engine::blocks::TatrTestCell>>(c.outcome), *o.test_cells);
    EXPECT_TRUE(c.detector_regions_only);
}

TEST(LearnedTrace, LineShapes) {
    using std::chrono::steady_clock;
    const auto t0 = steady_clock::time_point{} + std::chrono::seconds(10);
    EXPECT_EQ(tables::tatr_trace_line(3, {72, 100.26, 540, 400}, "no-model", t0, t0 + std::chrono::microseconds(1040)),
              "TATR page=3 region=[72.0 100.3 540.0 400.0] fallback(no-model) ms=1.0\n");
    EXPECT_EQ(tables::tatr_trace_line(0, {0, 0, 1, 1}, std::nullopt, t0, t0 + std::chrono::milliseconds(2500)),
              "TATR page=0 region=[0.0 0.0 1.0 1.0] tatr ms=2500.0\n");
    // A clock read earlier than the start.
    EXPECT_EQ(tables::tatr_trace_line(1, {0.05, 0.15, 0.25, 0.35}, "x", t0, t0 - std::chrono::seconds(1)),
              "TATR page=1 region=[0.1 0.1 0.2 0.3] fallback(x) ms=0.0\n");
    EXPECT_EQ(tables::lattice_refused_line(1, 4), "LATTICE refused after rebuild: columns=1 cells=4\n");
}

// Each test runs in a process of its own, so the once-read switch is first
// read here.
TEST(LearnedTrace, TatrSwitchIsReadOnceEvenWhenEmpty) {
    ::setenv("FOLIVANE_TATR_TRACE", "", 1);
    testing::internal::CaptureStderr();
    tables::tatr_trace(2, {1, 2, 3, 4}, "no-model", std::chrono::steady_clock::now());
    ::unsetenv("FOLIVANE_TATR_TRACE");
    tables::tatr_trace(5, {1, 2, 3, 4}, std::nullopt, std::chrono::steady_clock::now());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("TATR page=2 region=[1.0 2.0 3.0 4.0] fallback(no-model) ms="), std::string::npos) << err;
    EXPECT_NE(err.find("TATR page=5 region=[1.0 2.0 3.0 4.0] tatr ms="), std::string::npos) << err;
    EXPECT_TRUE(tables::tatr_tracing());
}

TEST(LearnedTrace, TableTraceIsReadAnewEachTime) {
    ::unsetenv("FOLIVANE_TABLE_TRACE");
    testing::internal::CaptureStderr();
    tables::lattice_refused_trace(1, 4);
    ::setenv("FOLIVANE_TABLE_TRACE", "", 1);
    tables::lattice_refused_trace(2, 6);
    ::unsetenv("FOLIVANE_TABLE_TRACE");
    tables::lattice_refused_trace(3, 9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LATTICE refused after rebuild: columns=2 cells=6\n");
}

}  // namespace
}  // namespace learned_refine_test
