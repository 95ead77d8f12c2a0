// Line decisions applied to blocks: the markers and levels, the block parts,
// the decision step with models injected through its seam, and the page
// pipeline's rules for applying a decision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "learned/decide.hpp"
#include "learned/heading_lines.hpp"
#include "learned/joins.hpp"
#include "learned/judge.hpp"
#include "learned/line_gnn.hpp"
#include "learned/markers.hpp"
#include "learned/parts.hpp"
#include "learned/pipeline.hpp"
#include "learned/support.hpp"
#include "learned/vectors.hpp"
#include "pdf_engine/learned/refine.hpp"
#include "text/char_props.hpp"

namespace learned_decisions_test {

namespace {

namespace learned = pdf_engine::learned;
namespace blocks = pdf_engine::blocks;
using learned::Decision;
using learned::DecisionModel;
using learned::ItemVerdict;
using learned::RowPlace;
using pdf_engine::blocks::Block;
using pdf_engine::text::TextSpan;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A span at (x, y) whose characters are 5 wide and `size` high, one box per
// character.
TextSpan span(std::string text, double x, double y, double size = 10) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.height = size;
    s.font_size = size;
    s.font_name = "Serif";
    const auto n = pdf_engine::text::chars::count(s.text);
    s.width = 5.0 * static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k)
        s.char_bounds.push_back({x + 5.0 * static_cast<double>(k), y, x + 5.0 * static_cast<double>(k + 1), y + size});
    return s;
}

// One span per line, 14 apart, the block's text their join.
Block block_of_lines(const std::vector<std::string>& lines, blocks::BlockKind kind = blocks::Paragraph{}, double x = 72,
                     double top = 700) {
    Block b;
    b.kind = kind;
    for (std::size_t k = 0; k < lines.size(); ++k)
        b.spans.push_back(span(lines[k], x, top - 14.0 * static_cast<double>(k)));
    b.text = blocks::join_lines(lines);
    blocks::recompute_bbox(b);
    return b;
}

// A margin whose sigmoid is exactly p, when one exists near the logit.
double margin_for(double p) {
    double s = std::log(p / (1.0 - p));
    double up = s, down = s;
    for (int i = 0; i < 256; ++i) {
        if (learned::sigmoid(up) == p) return up;
        if (learned::sigmoid(down) == p) return down;
        up = std::nextafter(up, 1e9);
        down = std::nextafter(down, -1e9);
    }
    ADD_FAILURE() << "no margin gives exactly " << p;
    return s;
}

// The smallest margin whose sigmoid reaches p: the threshold's own edge.
double lowest_margin_reaching(double p) {
    double s = std::log(p / (1.0 - p));
    while (learned::sigmoid(s) < p) s = std::nextafter(s, 1e9);
    while (learned::sigmoid(std::nextafter(s, -1e9)) >= p) s = std::nextafter(s, -1e9);
    return s;
}

// Models answering from functions of the row's place; a missing function
// makes its model unavailable.
struct FnModels final : learned::DecisionModels {
    std::function<double(const RowPlace&)> item, opens, heading, caption;
    std::function<std::array<double, 4>(const RowPlace&)> classes;
    bool available(DecisionModel m) const override {
        switch (m) {
            case DecisionModel::list_item:
                return static_cast<bool>(item);
            case DecisionModel::list_opens:
                return static_cast<bool>(opens);
            case DecisionModel::line_classes:
                return static_cast<bool>(classes);
            case DecisionModel::heading_lines:
                return static_cast<bool>(heading);
            case DecisionModel::caption_lines:
                return static_cast<bool>(caption);
        }
        return false;
    }
    double list_item(const learned::ListItemRow&, const RowPlace& at) const override { return item(at); }
    double list_opens(const learned::lines::LineVector&, const RowPlace& at) const override { return opens(at); }
    std::array<double, 4> line_classes(const learned::heading_lines::LineRow&, const RowPlace& at) const override {
        return classes(at);
    }
    double heading_lines(const learned::heading_lines::LineRow&, const RowPlace& at) const override {
        return heading(at);
    }
    double caption_lines(const learned::captions::CaptionRow&, const RowPlace& at) const override {
        return caption(at);
    }
    const learned::line_gnn::LineNetwork* network = nullptr;
    const learned::line_gnn::LineNetwork* line_network(learned::line_gnn::Version) const override { return network; }
};

learned::StageSwitches flags(std::initializer_list<int> on) {
    learned::StageSwitches s{};
    for (const int f : on) s[static_cast<std::size_t>(f)] = 1;
    return s;
}

// ---- markers -------------------------------------------------------------

TEST(LeadingMarker, TheWholeList) {
    const struct {
        const char* text;
        bool marker;
        std::optional<std::uint32_t> number;
        const char* after;
    } cases[] = {
        {"  1. First", true, 1, "First"},
        {"1 First", false, std::nullopt, ""},
        {"(12) Twelve", true, 12, "Twelve"},
        {"+3) Three", true, 3, "Three"},
        {"a) Alpha", true, 1, "Alpha"},
        {"(A) Alpha", true, 1, "Alpha"},
        {"(i) Nine", true, 9, "Nine"},
        {"ii. Two", true, 2, "Two"},
        {"iv) Four", true, 4, "Four"},
        {"viii. Eight", false, std::nullopt, ""},
        {"e.g. this", true, std::nullopt, "this"},
        {"J. R. Smith", false, std::nullopt, ""},
        {"(J) R. Smith", true, 10, "R. Smith"},
        {"\u2022 Item", true, std::nullopt, "Item"},
        {"\u2013 Item", true, std::nullopt, "Item"},
        {"\u2014 Item", true, std::nullopt, "Item"},
        {"- Item", true, std::nullopt, "Item"},
        {"* Item", true, std::nullopt, "Item"},
        {"\u2022a Item", true, std::nullopt, "Item"},
        {"\u2022\u2022a Item", false, std::nullopt, ""},
        {"> Item text", true, std::nullopt, "Item text"},
        {"\uF0B7 Item text", true, std::nullopt, "Item text"},
        {"Plain words", false, std::nullopt, ""},
        {"", false, std::nullopt, ""},
        {"   ", false, std::nullopt, ""},
        // A combining mark on the bullet: the end still falls between
        // characters.
        {"\u2022\u0301 Item", true, std::nullopt, "Item"},
        // A bracketed marker set without its space before a capital.
        {"(iii)Less said", true, 3, "Less said"},
        {"[2]Second", true, 2, "Second"},
        {"(a)The first", true, 1, "The first"},
        {"(i)A word", true, 9, "A word"},
        {"(iii)less said", false, std::nullopt, ""},
        {"(ab)Cd x", false, std::nullopt, ""},
        {"(viii)Eight", false, std::nullopt, ""},
        {"2)Two", false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto m = learned::leading_marker(c.text);
        ASSERT_EQ(m.has_value(), c.marker) << c.text;
        if (!m) continue;
        EXPECT_EQ(m->number, c.number) << c.text;
        const std::string_view t = c.text;
        ASSERT_LE(m->end, t.size()) << c.text;
        EXPECT_EQ(t.substr(m->end), c.after) << c.text;
    }
    // Every one of the seventeen bullets, alone and with one more character.
    for (const char32_t b : learned::BULLETS) {
        std::string one;
        pdf_engine::text::chars::append(one, b);
        EXPECT_TRUE(learned::leading_marker(one + " x").has_value()) << one;
        EXPECT_TRUE(learned::leading_marker(one + "x y").has_value()) << one;
        EXPECT_FALSE(learned::leading_marker(one + one + "x y").has_value()) << one;
    }
    EXPECT_EQ(learned::BULLETS.size(), 17u);
}

TEST(LeadingMarker, LoneRomanLetters) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> roman;
    } cases[] = {
        {"(i) One", 1},
        {"v. Five", 5},
        {"(X) Ten", 10},
        {"(v)Five", 5},
        {"(ii) Two", std::nullopt},
        {"(a) One", std::nullopt},
        {"9. Nine", std::nullopt},
        {"\u2022 Item", std::nullopt},
        {"Plain", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(learned::lone_roman_letter(c.text), c.roman) << c.text;
}

TEST(PromotedLevel, IndentsAgainstTheOverlappingItems) {
    // 40 characters, 200 wide: every item overlaps every other.
    const auto item_at = [](double x) {
        return block_of_lines({"An item whose text runs over forty chars"}, blocks::ListItem{}, x);
    };
    const Block lone = item_at(72);
    EXPECT_EQ(learned::promoted_level(lone, {}), 0);

    const Block a = item_at(72), b = item_at(90), deep = item_at(91), top = item_at(72);
    const std::vector<const Block*> others{&a, &b};
    EXPECT_EQ(learned::promoted_level(deep, others), 1);
    EXPECT_EQ(learned::promoted_level(top, others), 0);

    // Indents at 72, 90, 108, 126, 144 and 162: the fifth is 4, deeper stays 4.
    std::vector<Block> ladder;
    for (int k = 0; k < 6; ++k) ladder.push_back(item_at(72 + 18.0 * k));
    std::vector<const Block*> refs;
    for (const auto& l : ladder) refs.push_back(&l);
    EXPECT_EQ(learned::promoted_level(item_at(144), refs), 4);
    EXPECT_EQ(learned::promoted_level(item_at(162), refs), 4);

    // Items on another page, or beside the block, do not count.
    Block elsewhere = item_at(90);
    elsewhere.page = 1;
    Block beside = item_at(400);
    const std::vector<const Block*> far{&elsewhere, &beside};
    EXPECT_EQ(learned::promoted_level(item_at(91), far), 0);
}

TEST(PromotedLevel, AllAtOnceAsOneByOne) {
    // Random pages of items and paragraphs, with repeated edges, signed
    // zeros, NaN edges, two pages and items beside each other: the levels
    // made from one sort of the edges equal promoted_level's for each. The
    // later rounds keep to one page and numbers, with few right edges, so
    // that many items share a left edge and the widest of them ties.
    std::uint32_t seed = 2027;
    const auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const double edges[] = {72, 72, 90, 90.5, 108, 126, 0.0, -0.0, 300, 400, std::numeric_limits<double>::quiet_NaN()};
    for (int round = 0; round < 400; ++round) {
        const bool plain = round >= 200;
        std::vector<Block> page;
        const std::size_t n = 1 + next(plain ? 30 : 14);
        for (std::size_t k = 0; k < n; ++k) {
            Block b = next(4) == 0 ? block_of_lines({"A plain paragraph line"}, blocks::Paragraph{}, 72)
                                   : block_of_lines({"An item of some words"}, blocks::ListItem{}, 72);
            const double x = edges[next(std::size(edges) - (plain ? 1 : 0))];
            b.bbox[0] = x;
            b.bbox[2] = plain ? 60.0 + 50.0 * static_cast<double>(next(4)) : x + 20.0 + static_cast<double>(next(200));
            b.page = !plain && next(5) == 0 ? 1 : 0;
            if (next(6) == 0) b.spans.front().font_size = 4.0 + static_cast<double>(next(20));
            if (next(9) == 0) b.spans.clear();
            page.push_back(std::move(b));
        }
        std::vector<std::size_t> candidates;
        for (std::size_t k = 0; k < n; ++k)
            if (std::holds_alternative<blocks::ListItem>(page[k].kind) && next(2) == 0) candidates.push_back(k);
        const auto levels = learned::promoted_levels(page, candidates);
        ASSERT_EQ(levels.size(), candidates.size());
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            std::vector<const Block*> others;
            for (std::size_t k = 0; k < n; ++k)
                if (k != candidates[c] && std::holds_alternative<blocks::ListItem>(page[k].kind))
                    others.push_back(&page[k]);
            EXPECT_EQ(levels[c], learned::promoted_level(page[candidates[c]], others)) << round << " " << c;
        }
    }
}

// ---- block parts ---------------------------------------------------------

TEST(BlockParts, CutsFollowSpans) {
    Block b = block_of_lines({"First line", "Second line", "Third line"});
    b.continues_previous = true;
    const std::vector<std::size_t> at2{2};
    const auto parts = learned::parts_of(b, at2);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "First line Second line");
    EXPECT_EQ(parts[1].text, "Third line");
    EXPECT_TRUE(parts[0].continues_previous);
    EXPECT_FALSE(parts[1].continues_previous);
    EXPECT_DOUBLE_EQ(parts[1].bbox[3], 700 - 28 + 10);

    // One span covering lines 1 and 2 stays whole with line 1: no block for
    // the second part.
    Block shared;
    shared.spans = {span("First line", 72, 700), span("Second", 72, 686)};
    auto wide = span("Third", 72, 672);
    shared.spans[1].text = "Second Third";
    shared.spans[1].width = 5 * 12;
    shared.spans[1].char_bounds.clear();
    for (int k = 0; k < 6; ++k) shared.spans[1].char_bounds.push_back({72.0 + 5 * k, 686, 77.0 + 5 * k, 696});
    shared.spans[1].char_bounds.push_back({102, 686, 107, 696});
    for (const auto& box : wide.char_bounds) shared.spans[1].char_bounds.push_back(box);
    shared.text = "First line Second Third";
    blocks::recompute_bbox(shared);
    const auto lines = learned::lines_of_words(learned::words_of_block(shared.spans));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(learned::parts_of(shared, at2).size(), 1u);

    // Unsorted, repeated and out-of-range cuts.
    const std::vector<std::size_t> messy{2, 0, 2, 9};
    EXPECT_EQ(learned::parts_of(b, messy).size(), 2u);
}

TEST(BlockParts, EveryPartMustKeepText) {
    const Block b = block_of_lines({"\u2022", "Words here"});
    const std::vector<std::size_t> at1{1};
    EXPECT_FALSE(learned::every_part_has_text(b.spans, at1));
    const Block c = block_of_lines({"\u2022 One", "\u2022 Two"});
    EXPECT_TRUE(learned::every_part_has_text(c.spans, at1));
    EXPECT_TRUE(learned::every_part_has_text(std::span<const TextSpan>{}, at1));
    // A line of two words or more keeps text past its marker, which ends
    // where the second word starts at the latest; a line of one word may be
    // a marker alone.
    const struct {
        std::vector<std::string> lines;
        bool kept;
    } cases[] = {
        {{"1. First", "2."}, false},        {{"a)", "b) Second"}, false}, {{"(a) x", "b) y"}, true},
        {{"\u2022 \u2022", "iv. v"}, true}, {{"- -", "Words"}, true},     {{"[3]", "[4]"}, false},
    };
    for (const auto& c : cases) {
        const Block cut = block_of_lines(c.lines);
        EXPECT_EQ(learned::every_part_has_text(cut.spans, at1), c.kept) << c.lines[0] << " / " << c.lines[1];
    }
}

TEST(BlockParts, BoxesTextsAndItems) {
    TextSpan plain;
    plain.text = "x";
    plain.x = 10, plain.y = 20, plain.width = 30, plain.height = 5;
    TextSpan other = plain;
    other.x = NaN;
    other.y = 40;
    const std::vector<TextSpan> two{plain, other};
    const auto box = learned::bbox_of(two);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, (pdf_engine::text::Box{10, 20, 40, 45}));
    EXPECT_FALSE(learned::bbox_of({}));

    // Half the larger size against the distance of the baselines.
    const std::vector<TextSpan> near{span("One", 72, 700, 10), span("two", 100, 695, 12)};
    EXPECT_EQ(learned::text_of_spans(near), "One two");
    const std::vector<TextSpan> apart{span("One", 72, 700, 10), span("two", 100, 693, 12)};
    EXPECT_EQ(learned::text_of_spans(apart), "One two");  // two lines, joined with one space
    EXPECT_EQ(learned::text_of_spans(std::vector<TextSpan>{span("re-", 72, 700), span("port", 72, 688)}),
              blocks::join_lines(std::vector<std::string>{"re-", "port"}));

    Block b = block_of_lines({"No marker here"});
    const auto item = learned::as_item(b, "  No marker here  ");
    EXPECT_EQ(item.text, "No marker here");
    EXPECT_EQ(std::get<blocks::ListItem>(item.kind), (blocks::ListItem{.level = 0, .number = std::nullopt}));
    const auto numbered = learned::as_item(b, "3. Third");
    EXPECT_EQ(numbered.text, "Third");
    EXPECT_EQ(std::get<blocks::ListItem>(numbered.kind).number, 3u);
    // A marker followed by a combining mark: the cut falls between
    // characters, so the text stays valid.
    const auto combining = learned::as_item(b, "\u2022\u0301 Item");
    EXPECT_EQ(combining.text, "Item");
}

// ---- the decision step -----------------------------------------------------

learned::BlockVectors vectors_of(std::string_view kind, std::size_t lines) {
    learned::BlockVectors v;
    v.kind = kind;
    v.lines.assign(lines, learned::lines::LineVector{});
    v.boxes.assign(lines, {pdf_engine::text::Box{0, 0, 100, 10}, 10.0});
    v.block_vector.fill(0.0);
    return v;
}

TEST(DecideFromParts, ThresholdsAreInclusive) {
    std::vector<learned::BlockVectors> v;
    v.push_back(vectors_of("paragraph", 2));
    v.push_back(vectors_of("heading", 1));
    std::vector<std::vector<learned::heading_lines::LineRow>> rows(2);
    rows[0].resize(2);
    rows[1].resize(1);
    std::vector<std::vector<learned::captions::CaptionRow>> caption_rows(2);
    caption_rows[0].resize(2);
    caption_rows[1].resize(1);
    FnModels m;
    m.item = [](const RowPlace&) { return margin_for(0.4); };
    m.caption = [](const RowPlace& at) { return margin_for(at.line == 0u ? 0.4 : 0.39); };
    m.opens = [](const RowPlace& at) { return margin_for(at.line == 1u ? 0.3 : 0.29); };
    // No double margin gives exactly 0.45: the lowest one reaching it.
    m.heading = [](const RowPlace&) { return lowest_margin_reaching(0.45); };
    const auto d = learned::decide_from_parts(v, {.rows = rows, .classes = {}, .caption_rows = caption_rows},
                                              flags({0, 5, 6, 7}), m);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].item_verdict, ItemVerdict::yes);
    EXPECT_EQ(d[0].caption_flags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(d[0].opens_list);
    EXPECT_EQ(d[0].opening_lines, (std::vector<std::size_t>{1}));
    EXPECT_EQ(d[0].later_opening_probabilities.size(), 1u);
    EXPECT_EQ(d[0].heading_flags, (std::vector<bool>{true, true}));
    // A heading block gets heading lines but no caption, opening or item
    // values.
    EXPECT_TRUE(d[1].caption_flags.empty());
    EXPECT_FALSE(d[1].item_probability);
    EXPECT_FALSE(d[1].opening_probability);
    EXPECT_EQ(d[1].heading_flags, (std::vector<bool>{true}));

    // Just under each threshold.
    m.item = [](const RowPlace&) { return margin_for(0.39); };
    m.heading = [](const RowPlace&) { return std::nextafter(lowest_margin_reaching(0.45), -1e9); };
    const auto under =
        learned::decide_from_parts(v, {.rows = rows, .classes = {}, .caption_rows = caption_rows}, flags({0, 6}), m);
    EXPECT_EQ(under[0].item_verdict, ItemVerdict::unset);
    EXPECT_TRUE(under[0].item_probability);
    EXPECT_EQ(under[0].heading_flags, (std::vector<bool>{false, false}));
    // Flag 7 off: no caption values even with caption rows.
    EXPECT_TRUE(under[0].caption_flags.empty());
}

TEST(DecideFromParts, FlagCombinations) {
    std::vector<learned::BlockVectors> v;
    v.push_back(vectors_of("paragraph", 1));
    std::vector<std::vector<learned::heading_lines::LineRow>> rows(1);
    rows[0].resize(1);
    FnModels m;
    m.item = m.opens = m.heading = m.caption = [](const RowPlace&) { return 5.0; };
    m.classes = [](const RowPlace&) { return std::array<double, 4>{0, 0, 1, 0}; };
    std::vector<std::vector<learned::heading_lines::ClassProbabilities>> classes{
        {learned::heading_lines::softmax({0, 0, 1, 0})}};
    const learned::PageRowsOf of{.rows = rows, .classes = classes, .caption_rows = {}};
    // Flag 6 with the network (flag 8) on: the heading model alone is not
    // used, and without the network's verdicts no heading line is judged.
    const auto with_net = learned::decide_from_parts(v, of, flags({6, 8}), m);
    EXPECT_TRUE(with_net[0].heading_flags.empty());
    EXPECT_TRUE(with_net[0].line_classes.empty());
    const auto alone = learned::decide_from_parts(v, of, flags({6}), m);
    EXPECT_EQ(alone[0].line_classes.size(), 1u);
    EXPECT_EQ(alone[0].heading_flags.size(), 1u);
    // A model that is not available leaves its values empty.
    FnModels none;
    const auto off =
        learned::decide_from_parts(v, {.rows = rows, .classes = {}, .caption_rows = {}}, flags({0, 5, 6, 7}), none);
    EXPECT_EQ(off[0], Decision{});
    // Nothing deciding on: defaults.
    EXPECT_FALSE(learned::decides(flags({1, 2, 3, 4})));
    EXPECT_TRUE(learned::decides(flags({7})));
}

TEST(ListSignal, ItemOrRunningOpening) {
    std::vector<learned::BlockVectors> v{vectors_of("paragraph", 3), vectors_of("heading", 1),
                                         vectors_of("list_item", 1)};
    FnModels m;
    m.item = [](const RowPlace&) { return 0.0; };  // 0.5
    m.opens = [](const RowPlace& at) { return at.line == 1u ? 3.0 : -3.0; };
    const std::vector<std::vector<learned::heading_lines::ClassProbabilities>> classes(2);
    const auto s = learned::list_signal(v, classes, m);
    // Only the blocks that have class lists: 3 + 1 lines.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[1], static_cast<float>(learned::sigmoid(3.0)));
    EXPECT_FLOAT_EQ(s[2], static_cast<float>(learned::sigmoid(3.0)));  // the running maximum holds
    EXPECT_TRUE(std::isnan(s[3]));
}

TEST(ListItemVector, FiftyValues) {
    auto v = vectors_of("paragraph", 2);
    for (std::size_t k = 0; k < 30; ++k) v.block_vector[k] = static_cast<double>(k);
    v.lines[0].fill(7.0);
    const std::vector<learned::heading_lines::ClassProbabilities> classes{{0, 0, 0.2, 0.8}, {0, 0, NaN, 1}};
    const auto row = learned::list_item_vector(v, classes);
    EXPECT_EQ(row[23], 23.0);
    EXPECT_EQ(row[24], 7.0);
    EXPECT_EQ(row[46], 7.0);
    EXPECT_TRUE(std::isnan(row[47]));  // a NaN line makes the mean NaN
    EXPECT_EQ(row[48], 0.2);
    EXPECT_EQ(row[49], 0.2);
    const auto empty = learned::list_item_vector(vectors_of("paragraph", 0), {});
    for (std::size_t k = 24; k < 50; ++k) EXPECT_TRUE(std::isnan(empty[k])) << k;
}

TEST(DemoteConfirmedRuns, NumberingAndWords) {
    const auto item = [](std::uint32_t n, std::string text) {
        Block b = block_of_lines({text}, blocks::ListItem{.level = 0, .number = n});
        return b;
    };
    const struct {
        const char* name;
        std::vector<Block> blocks;
        std::vector<double> p;
        bool demoted;
    } cases[] = {
        {"numbered 3 and 4 at 0.1, wordy", {item(3, "Third point"), item(4, "Fourth point")}, {0.1, 0.1}, false},
        {"the same with two-letter words", {item(3, "Third point"), item(4, "is at 42")}, {0.1, 0.1}, true},
        {"3 and 5 do not count up", {item(3, "Third point"), item(5, "Fifth point")}, {0.1, 0.1}, true},
        {"mean exactly 0.15 keeps", {item(3, "Third point"), item(5, "Fifth point")}, {0.1, 0.2}, false},
        {"a lone item is no numbered run", {item(3, "Third point")}, {0.1}, true},
    };
    for (const auto& c : cases) {
        std::vector<const Block*> refs;
        std::vector<learned::BlockVectors> v;
        std::vector<Decision> d(c.blocks.size());
        for (std::size_t k = 0; k < c.blocks.size(); ++k) {
            refs.push_back(&c.blocks[k]);
            v.push_back(vectors_of("list_item", 1));
            d[k].item_probability = c.p[k];
        }
        learned::demote_confirmed_runs(refs, v, d);
        for (const auto& x : d) EXPECT_EQ(x.item_verdict, c.demoted ? ItemVerdict::no : ItemVerdict::unset) << c.name;
    }
    // (0.1 + 0.2) / 2 is exactly 0.15 in doubles? It is 0.15000000000000002:
    // check the boundary itself.
    std::vector<Block> two{item(3, "Third point"), item(5, "Fifth point")};
    std::vector<const Block*> refs{&two[0], &two[1]};
    std::vector<learned::BlockVectors> v{vectors_of("list_item", 1), vectors_of("list_item", 1)};
    std::vector<Decision> d(2);
    d[0].item_probability = d[1].item_probability = 0.15;
    learned::demote_confirmed_runs(refs, v, d);
    EXPECT_EQ(d[0].item_verdict, ItemVerdict::unset);
}

// ---- applying decisions ----------------------------------------------------

Decision headings(std::vector<bool> flags, std::vector<double> p = {}) {
    Decision d;
    if (p.empty()) p.assign(flags.size(), 0.8);
    d.heading_flags = std::move(flags);
    d.heading_probabilities = std::move(p);
    return d;
}

std::vector<Block> apply_one(Block b, const Decision& d) {
    std::vector<Block> in;
    in.push_back(std::move(b));
    return learned::apply_traced(std::move(in), std::vector<Decision>{d}).blocks;
}

TEST(ApplyDecision, ThePagesLinesStandForTheBlocksOwn) {
    // The decisions applied with the page's text lines of each block (where
    // no glued fragment joined its words) give what they give with the
    // lines made again from the block's spans: headings, captions, list
    // openings, items and demotions, in blocks of several spans a line.
    std::vector<Block> page;
    page.push_back(block_of_lines({"Results", "The figures rose.", "They fell later."}));
    page.push_back(block_of_lines({"1. First step", "2. Second step", "3. Third one"}, blocks::Paragraph{}, 72, 640));
    page.push_back(block_of_lines({"- an item", "that goes on"}, blocks::ListItem{}, 90, 590));
    page.push_back(block_of_lines({"Figure 2 shows it", "and more text here"}, blocks::Paragraph{}, 72, 550));
    Block glued;
    glued.spans = {span("Hel", 72, 500), span("lo world", 87, 500), span("next line", 72, 486)};
    glued.text = "Hello world next line";
    blocks::recompute_bbox(glued);
    page.push_back(glued);
    Block pieces;
    pieces.spans = {span("Two", 72, 460), span("spans", 97, 460), span("a line", 72, 446), span("here", 107, 446)};
    pieces.text = "Two spans a line here";
    blocks::recompute_bbox(pieces);
    page.push_back(pieces);
    std::size_t cut_rounds = 0;
    for (int round = 0; round < 16; ++round) {
        FnModels models;
        const auto by = [round](const RowPlace& at, int salt) {
            const auto k = static_cast<int>(at.line.value_or(7));
            return ((k + static_cast<int>(at.block) + round + salt) % 3 == 0) ? 5.0 : -5.0;
        };
        models.item = [&](const RowPlace& at) { return by(at, 0); };
        models.opens = [&](const RowPlace& at) { return by(at, 1); };
        models.heading = [&](const RowPlace& at) { return by(at, round % 2); };
        models.caption = [&](const RowPlace& at) { return by(at, 2); };
        models.classes = [&](const RowPlace& at) { return std::array<double, 4>{by(at, 0), 0, by(at, 1), 0}; };
        const auto switches = round < 8 ? flags({0, 5, 6, 7}) : flags({0, 6, 7});
        std::vector<const Block*> refs;
        for (const auto& b : page) refs.push_back(&b);
        const auto shared = learned::judge_and_decide_shared(refs, {}, switches, {}, 612, 792, {}, models);
        ASSERT_TRUE(shared.page.has_value());
        EXPECT_EQ(shared.page->glued[4], 1) << "the glued block";
        std::vector<const learned::lines::BlockLines*> known;
        for (std::size_t i = 0; i < page.size(); ++i)
            known.push_back(shared.page->glued[i] ? nullptr : &shared.page->grouped[i]);
        const auto made = learned::apply_traced(page, shared.decisions);
        const auto reused = learned::apply_traced(page, shared.decisions, known);
        ASSERT_EQ(made.blocks.size(), reused.blocks.size()) << round;
        if (made.blocks.size() > page.size()) ++cut_rounds;
        EXPECT_EQ(made.origins, reused.origins) << round;
        for (std::size_t k = 0; k < made.blocks.size(); ++k) {
            EXPECT_EQ(made.blocks[k].text, reused.blocks[k].text) << round << " " << k;
            EXPECT_EQ(made.blocks[k].kind.index(), reused.blocks[k].kind.index()) << round << " " << k;
            EXPECT_EQ(made.blocks[k].spans.size(), reused.blocks[k].spans.size()) << round << " " << k;
            EXPECT_EQ(made.blocks[k].bbox, reused.blocks[k].bbox) << round << " " << k;
            EXPECT_EQ(made.blocks[k].score, reused.blocks[k].score) << round << " " << k;
        }
    }
    // Most rounds cut some block.
    EXPECT_GE(cut_rounds, 8u);
}

TEST(ApplyDecision, HeadingRule) {
    const auto para = block_of_lines({"Results", "The figures rose.", "They fell later."});
    const auto all = apply_one(para, headings({true, true, true}, {0.6, 0.8, 1.0}));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<blocks::Heading>(all[0].kind));
    EXPECT_DOUBLE_EQ(*all[0].score, 0.8);

    const auto split = apply_one(para, headings({true, false, false}, {0.9, 0.1, 0.2}));
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].text, "Results");
    EXPECT_EQ(std::get<blocks::Heading>(split[0].kind).level, 1);
    EXPECT_TRUE(std::holds_alternative<blocks::Paragraph>(split[1].kind));
    EXPECT_DOUBLE_EQ(*split[1].score, 0.15000000000000002);

    auto heading = block_of_lines({"Not a heading"}, blocks::Heading{.level = 2});
    const auto demoted = apply_one(heading, headings({false}, {0.2}));
    EXPECT_TRUE(std::holds_alternative<blocks::Paragraph>(demoted[0].kind));
    EXPECT_DOUBLE_EQ(*demoted[0].score, 0.2);
    heading.score = 0.99;
    const auto kept = apply_one(heading, headings({true}, {0.7}));
    EXPECT_EQ(std::get<blocks::Heading>(kept[0].kind).level, 2);
    EXPECT_DOUBLE_EQ(*kept[0].score, 0.99);

    // Break lines cut even without a heading flag.
    Decision breaks = headings({false, false, false});
    breaks.break_lines = {2};
    EXPECT_EQ(apply_one(para, breaks).size(), 2u);

    // Table cells: a header cell or one below row 0 never changes; a row-0
    // cell all of whose lines are heading lines becomes a heading.
    const auto cell = [](bool header, std::uint16_t row) {
        return block_of_lines({"Total", "Assets"}, blocks::TableCell{.header = header, .row = row});
    };
    EXPECT_TRUE(std::holds_alternative<blocks::TableCell>(apply_one(cell(true, 0), headings({true, true}))[0].kind));
    EXPECT_TRUE(std::holds_alternative<blocks::TableCell>(apply_one(cell(false, 3), headings({true, true}))[0].kind));
    EXPECT_TRUE(std::holds_alternative<blocks::Heading>(apply_one(cell(false, 0), headings({true, true}))[0].kind));
    EXPECT_EQ(apply_one(cell(false, 0), headings({true, false})).size(), 1u);

    // A cut whose second part would be a bare bullet is refused.
    const auto bare = block_of_lines({"Heading", "\u2022"});
    EXPECT_EQ(apply_one(bare, headings({true, false})).size(), 1u);

    // Opening lines take the decision away from the heading rule.
    Decision both = headings({true, false, false});
    both.opening_lines = {1};
    EXPECT_EQ(apply_one(para, both)[0].text, "Results");
    EXPECT_FALSE(std::holds_alternative<blocks::Heading>(apply_one(para, both)[0].kind));
}

// Lines no score makes a heading: contents entries, lines whose sentence runs
// on across the cut, and the cells of a table's first row that head columns.
TEST(ApplyDecision, LinesNoScoreMakesAHeading) {
    const auto kinds = [](const std::vector<Block>& out) {
        std::string k;
        for (const auto& b : out)
            k += std::holds_alternative<blocks::Heading>(b.kind)     ? 'H'
                 : std::holds_alternative<blocks::TableCell>(b.kind) ? 'C'
                                                                     : 'P';
        return k;
    };
    const struct {
        std::vector<std::string> lines;
        std::vector<bool> flags;
        const char* want;
    } cases[] = {
        {{"2 Goals ........................ 1"}, {true}, "P"},
        {{"4 Scalars . . . . . . . . 7", "4.1 Precision types . . . . . 8"}, {true, true}, "P"},
        {{"1 Purpose of this document ........ 1", "Some words under it."}, {true, false}, "P"},
        {{"\u2022 Support", "13"}, {true, false}, "P"},
        {{"\u25E6 Options"}, {true}, "P"},
        {{"To address these issues, we have adopted what we", "hope is a suggestive convention."}, {true, false}, "P"},
        {{"The sentence starts on this line", "and ends as a heading line."}, {false, true}, "P"},
        {{"A sentence broken at a hyph-", "Enated word."}, {true, false}, "P"},
        {{"Words in brackets (as here)", "then more words."}, {true, false}, "P"},
        // A stop, or a capital after the cut, leaves the cut as it was.
        {{"Results:", "then the words under them."}, {true, false}, "HP"},
        {{"A closing stop (as here.)", "then more words."}, {true, false}, "HP"},
        {{"Results", "The figures rose."}, {true, false}, "HP"},
        {{"Wait... then", "The figures rose."}, {true, false}, "HP"},
        // Once the run-on line is unset, the next cut is checked too.
        {{"Title", "a sentence that runs", "on and on."}, {true, true, false}, "P"},
        // A heading piece without a letter or digit: a rule, brackets, a symbol.
        {{"***"}, {true}, "P"},
        {{"} ...)"}, {true}, "P"},
        {{"The words before.", "* * *", "The words after."}, {false, true, false}, "P"},
        {{"\u2014", "The words after."}, {true, false}, "P"},
        // Within a piece with words, such a line stays in the heading.
        {{"Results", "***"}, {true, true}, "H"},
        {{"1986"}, {true}, "H"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kinds(apply_one(block_of_lines(c.lines), headings(c.flags))), c.want) << c.lines[0];

    // A block that opens with the rest of a word the paragraph before broke
    // at its hyphen, or that ends in such a word, is a line of that
    // paragraph; any other ending leaves it a heading.
    const auto in_order = [&](std::vector<std::pair<const char*, bool>> page) {
        std::vector<Block> blocks;
        std::vector<Decision> ds;
        for (std::size_t k = 0; k < page.size(); ++k) {
            blocks.push_back(block_of_lines({page[k].first}, blocks::Paragraph{}, 72, 700 - 20.0 * k));
            ds.push_back(page[k].second ? headings({true}) : Decision{});
        }
        return kinds(learned::apply_traced(blocks, ds, {}).blocks);
    };
    const struct {
        std::vector<std::pair<const char*, bool>> page;
        const char* want;
    } neighbours[] = {
        {{{"computer simulations are dominated in practi-", false}, {"tioners will make use of it", true}}, "PP"},
        {{{"Words that run on", false}, {"into this line", true}}, "PH"},
        {{{"% arara: biber: { options: [ '--wraplines' ] }", false}, {"bibtex", true}}, "PH"},
        {{{"more than 20% overhead will affect adop-", true}, {"tion by high-end users.", false}}, "PP"},
        {{{"The words before.", false}, {"results of the run", true}}, "PH"},
        {{{"Words before", false}, {"Results", true}, {"The figures rose.", false}}, "PHP"},
        {{{"Results", true}, {"and then words.", false}}, "HP"},
        {{{"Results:", true}, {"then words.", false}}, "HP"},
    };
    for (const auto& c : neighbours) EXPECT_EQ(in_order(c.page), c.want) << c.page[0].first;

    // A row-0 cell level with another row-0 cell heads a column; alone in
    // its row (a title taken into the table) it is a heading.
    const auto cell = [](const char* text, std::uint16_t row, std::uint16_t col, double x, double top) {
        return block_of_lines({text}, blocks::TableCell{.row = row, .col = col}, x, top);
    };
    const auto on_page = [&](std::vector<Block> page) {
        return kinds(learned::apply_traced(page, std::vector<Decision>(page.size(), headings({true})), {}).blocks);
    };
    EXPECT_EQ(on_page({cell("Operator", 0, 0, 72, 700), cell("Meaning", 0, 1, 200, 700), cell("x", 1, 0, 72, 686)}),
              "CCC");
    EXPECT_EQ(on_page({cell("Prices of 2026", 0, 0, 72, 700), cell("x", 1, 0, 72, 686), cell("y", 1, 1, 200, 686)}),
              "HCC");
    // Two tables, one under the other, each with a title row of one cell.
    EXPECT_EQ(on_page({cell("First", 0, 0, 72, 700), cell("x", 1, 0, 72, 686), cell("Second", 0, 0, 72, 600),
                       cell("y", 1, 0, 72, 586)}),
              "HCHC");
    // A block between two cells ends the first one's table.
    EXPECT_EQ(on_page({cell("First", 0, 0, 72, 700), block_of_lines({"Between"}, blocks::Paragraph{}, 300, 700),
                       cell("Other", 0, 1, 200, 700)}),
              "HHH");
}

// A heading made by the decisions takes the level of the document's headings
// set as it is; a heading cut apart keeps its own.
TEST(ApplyDecision, MadeHeadingsTakeTheDocumentsLevels) {
    const auto styled = [](std::vector<std::string> lines, double size, bool bold,
                           blocks::BlockKind kind = blocks::Paragraph{}) {
        auto b = block_of_lines(lines, kind);
        for (auto& s : b.spans) {
            s.font_size = size;
            s.is_bold = bold;
        }
        return b;
    };
    // Block assembly's levels: 18 pt bold level 1, 12 pt bold level 3 (most
    // of its headings), 11 pt at level 2 once.
    std::vector<Block> document{styled({"Title"}, 18, true, blocks::Heading{.level = 1}),
                                styled({"1.1 One"}, 12, true, blocks::Heading{.level = 3}),
                                styled({"1.2 Two"}, 12.04, true, blocks::Heading{.level = 3}),
                                styled({"Odd"}, 12, true, blocks::Heading{.level = 2}),
                                styled({"Body text."}, 11, false)};
    const auto facts = learned::features::document_facts(document, learned::features::pages_of(document, 1));
    ASSERT_EQ(facts.heading_styles.size(), 2u);
    EXPECT_EQ(facts.heading_styles[0], (learned::features::HeadingStyle{.size = 12, .bold = true, .level = 3}));
    EXPECT_EQ(facts.heading_styles[1], (learned::features::HeadingStyle{.size = 18, .bold = true, .level = 1}));

    const auto made = [&](const Block& b, const Decision& d) {
        return learned::apply_traced({b}, std::vector<Decision>{d}, {}, &facts).blocks;
    };
    const auto level = [](const Block& b) { return std::get<blocks::Heading>(b.kind).level; };
    const struct {
        double size;
        bool bold;
        std::uint8_t level;
    } cases[] = {
        {12.1, true, 3},  // the style of the level-3 headings
        {14, true, 2},    // below 18 pt only
        {12, false, 3},   // at 12 pt, not bold: below the 12 pt bold ones
        {11, false, 3},   // below both, at most 3
        {24, true, 1},    // above every heading
    };
    for (const auto& c : cases) {
        const auto whole = made(styled({"2.1 Made"}, c.size, c.bold), headings({true}));
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(level(whole[0]), c.level) << c.size << (c.bold ? " bold" : "");
        const auto cut = made(styled({"2.1 Made", "The text under it."}, c.size, c.bold), headings({true, false}));
        ASSERT_EQ(cut.size(), 2u);
        EXPECT_EQ(level(cut[0]), c.level) << c.size << (c.bold ? " bold" : "");
    }
    // A heading cut from the paragraph under it keeps its level.
    const auto cut =
        made(styled({"Kept", "Run on text."}, 12, true, blocks::Heading{.level = 2}), headings({true, false}));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(level(cut[0]), 2);
    // A style over spans of several sizes and weights: the upper median size,
    // bold when most characters are; blank spans count for nothing.
    auto mixed = styled({"Mostly bold words"}, 12, true);
    mixed.spans.push_back(span("x", 160, 700, 10));
    mixed.spans.push_back(span("   ", 170, 700, 30));
    EXPECT_EQ(learned::features::style_of_spans(mixed.spans),
              (learned::features::HeadingStyle{.size = 12, .bold = true, .level = 1}));
    mixed.spans[1].text = "many more plain words";
    EXPECT_FALSE(learned::features::style_of_spans(mixed.spans).bold);
    // Without the document's headings a made heading is level 1.
    EXPECT_EQ(level(apply_one(styled({"2.1 Made"}, 12, true), headings({true}))[0]), 1);
    EXPECT_EQ(learned::features::DocumentFacts{}.heading_level(styled({"x"}, 12, true).spans), 1);
}

// A lone i, v or x reads as a letter unless the items around it make it a
// roman numeral.
TEST(ApplyDecision, LoneRomanLettersByTheirNeighbours) {
    const auto numbered = [](std::uint32_t n, double top) {
        return block_of_lines({"Item"}, blocks::ListItem{.level = 0, .number = n}, 72, top);
    };
    const auto para = [](std::string text, double top) {
        return block_of_lines({std::move(text)}, blocks::Paragraph{}, 72, top);
    };
    Decision none, yes;
    yes.item_verdict = ItemVerdict::yes;
    yes.item_probability = 0.9;
    const auto number = [](const Block& b) { return std::get<blocks::ListItem>(b.kind).number; };
    // After a 4, "(v)" is five; after a 21 (u) it is the letter.
    auto out =
        learned::apply_traced({numbered(4, 700), para("(v) Fifth", 680)}, std::vector<Decision>{none, yes}).blocks;
    EXPECT_EQ(number(out[1]), 5u);
    out = learned::apply_traced({numbered(21, 700), para("(v) Vee", 680)}, std::vector<Decision>{none, yes}).blocks;
    EXPECT_EQ(number(out[1]), 22u);
    // Alone, "(v)" stays the letter and "(i)" opens a roman list.
    EXPECT_EQ(number(apply_one(para("(v) Vee", 700), yes)[0]), 22u);
    EXPECT_EQ(number(apply_one(para("(i) First", 700), yes)[0]), 1u);
    // After an h, or before a j, "(i)" is the ninth letter.
    out = learned::apply_traced({numbered(8, 700), para("(i) Ninth", 680)}, std::vector<Decision>{none, yes}).blocks;
    EXPECT_EQ(number(out[1]), 9u);
    out = learned::apply_traced({para("(i) Ninth", 700), numbered(10, 680)}, std::vector<Decision>{yes, none}).blocks;
    EXPECT_EQ(number(out[0]), 9u);
    // Items cut out of one block: "(i)", "(ii)", "(iii)Glued".
    const auto block = block_of_lines({"(i) One", "(ii) Two", "(iii)Three"});
    Decision cut;
    cut.opens_list = true;
    cut.opening_lines = {1, 2};
    out = learned::apply_traced({block}, std::vector<Decision>{cut}).blocks;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(number(out[0]), 1u);
    EXPECT_EQ(number(out[1]), 2u);
    EXPECT_EQ(number(out[2]), 3u);
    EXPECT_EQ(out[2].text, "Three");
    // A digit 9 is never re-read.
    out = learned::apply_traced({numbered(4, 700), para("9. Nine", 680)}, std::vector<Decision>{none, yes}).blocks;
    EXPECT_EQ(number(out[1]), 9u);
}

TEST(ApplyDecision, CaptionRule) {
    const auto para = block_of_lines({"Figure 2: Sales by year", "Sales rose in every year."});
    Decision d;
    d.caption_flags = {true, false};
    d.caption_probabilities = {0.9, 0.1};
    const auto out = apply_one(para, d);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<blocks::Caption>(out[0].kind));
    EXPECT_DOUBLE_EQ(*out[0].score, 0.9);
    EXPECT_TRUE(std::holds_alternative<blocks::Paragraph>(out[1].kind));
    EXPECT_FALSE(out[1].score);
    d.caption_flags = {true, true};
    const auto whole = apply_one(para, d);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_DOUBLE_EQ(*whole[0].score, 0.5);
    // A caption flag beside opening lines: the list-opening rule decides.
    d.opening_lines = {1};
    const auto listed = apply_one(para, d);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<blocks::ListItem>(listed[1].kind));
}

TEST(ApplyDecision, ListSplitAndVerdicts) {
    const auto para = block_of_lines({"Steps:", "1. Open the file", "2. Save it"});
    Decision d;
    d.opening_lines = {2, 1, 2};
    d.later_opening_probabilities = {0.7, 0.8};
    d.opening_probability = 0.1;
    auto out = learned::apply_traced({para}, std::vector<Decision>{d});
    ASSERT_EQ(out.blocks.size(), 3u);
    EXPECT_EQ(out.origins, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_TRUE(std::holds_alternative<blocks::Paragraph>(out.blocks[0].kind));
    EXPECT_FALSE(out.blocks[0].score);
    EXPECT_EQ(out.blocks[1].text, "Open the file");
    EXPECT_EQ(std::get<blocks::ListItem>(out.blocks[1].kind).number, 1u);
    EXPECT_DOUBLE_EQ(*out.blocks[1].score, 0.7);
    EXPECT_EQ(out.blocks[2].text, "Save it");
    EXPECT_DOUBLE_EQ(*out.blocks[2].score, 0.8);

    // A list item keeps its level when split; its first piece stays an item.
    auto item = block_of_lines({"\u2022 One", "\u2022 Two"}, blocks::ListItem{.level = 3, .number = std::nullopt});
    item.text = "One Two";
    Decision split;
    split.opening_lines = {1};
    split.item_probability = 0.9;
    const auto kept = learned::apply_traced({item}, std::vector<Decision>{split}).blocks;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(std::get<blocks::ListItem>(kept[0].kind).level, 3);
    EXPECT_EQ(std::get<blocks::ListItem>(kept[1].kind).level, 3);

    // A paragraph with verdict yes becomes an item with a level from its
    // page's other items.
    const auto outer = block_of_lines({"Outer item"}, blocks::ListItem{}, 72);
    const auto inner = block_of_lines({"- inner item"}, blocks::Paragraph{}, 91);
    Decision none, yes;
    yes.item_verdict = ItemVerdict::yes;
    yes.item_probability = 0.6;
    const auto levelled = learned::apply_traced({outer, inner}, std::vector<Decision>{none, yes}).blocks;
    ASSERT_EQ(levelled.size(), 2u);
    EXPECT_EQ(levelled[1].text, "inner item");
    EXPECT_EQ(std::get<blocks::ListItem>(levelled[1].kind).level, 1);
    EXPECT_DOUBLE_EQ(*levelled[1].score, 0.6);

    EXPECT_THROW((void)learned::apply_traced({outer}, {}), learned::PageFailure);
}

// An item cut out of a list item below its first line is nested where it
// stands: at the edge of an item block assembly made, it takes that item's
// level; the first piece keeps the block's own.
TEST(ApplyDecision, ItemsCutFromAnItemTakeTheLevelAtTheirEdge) {
    auto sibling = block_of_lines({"Sibling item"}, blocks::ListItem{.level = 1, .number = {}}, 90, 720);
    auto glued = block_of_lines({"Sub item text"}, blocks::ListItem{.level = 2, .number = {}}, 108, 700);
    glued.spans.push_back(span("(iii)Next sibling", 90, 686));
    glued.text = "Sub item text (iii)Next sibling";
    blocks::recompute_bbox(glued);
    Decision none, cut;
    cut.opening_lines = {1};
    cut.item_probability = 0.9;
    const auto out = learned::apply_traced({sibling, glued}, std::vector<Decision>{none, cut}).blocks;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(std::get<blocks::ListItem>(out[1].kind).level, 2);
    EXPECT_EQ(out[2].text, "Next sibling");
    EXPECT_EQ(std::get<blocks::ListItem>(out[2].kind).level, 1);
    EXPECT_EQ(std::get<blocks::ListItem>(out[2].kind).number, 3u);
    // Away from every item's edge the page's edges give the level.
    sibling.bbox[0] = 40;
    sibling.spans[0].x = 40;
    const auto apart = learned::apply_traced({sibling, glued}, std::vector<Decision>{none, cut}).blocks;
    EXPECT_EQ(std::get<blocks::ListItem>(apart[2].kind).level, 1);
}

TEST(ApplyDecision, DemotionPutsBackOnlyAMarker) {
    Decision no;
    no.item_verdict = ItemVerdict::no;
    no.item_probability = 0.05;
    // The marker that made it an item stands in the first line's spans but
    // not in its text.
    auto latin = block_of_lines({"\u2022 Item text"}, blocks::ListItem{});
    latin.text = "Item text";
    const auto back = apply_one(latin, no);
    EXPECT_EQ(back[0].text, "\u2022 Item text");
    EXPECT_TRUE(std::holds_alternative<blocks::Paragraph>(back[0].kind));
    EXPECT_DOUBLE_EQ(*back[0].score, 0.05);
    // Already there: unchanged.
    latin.text = "\u2022 Item text";
    EXPECT_EQ(apply_one(latin, no)[0].text, "\u2022 Item text");
    // Right to left: the leftmost word is the logical last one and is no
    // marker; the text must not gain it.
    Block hebrew;
    hebrew.kind = blocks::ListItem{};
    hebrew.spans = {span("\u05E2\u05D5\u05DC\u05DD", 100, 700), span("\u05E9\u05DC\u05D5\u05DD", 130, 700)};
    hebrew.text = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
    blocks::recompute_bbox(hebrew);
    EXPECT_EQ(apply_one(hebrew, no)[0].text, hebrew.text);
}

// The non-white-space characters of `texts` that `whole` does not hold as
// often.
std::string added_to(std::string_view whole, const std::vector<std::string>& texts) {
    std::map<char32_t, long> held;
    for (const char32_t c : pdf_engine::text::chars::decode(whole))
        if (!pdf_engine::text::chars::is_whitespace(c)) ++held[c];
    std::string added;
    for (const auto& t : texts)
        for (const char32_t c : pdf_engine::text::chars::decode(t))
            if (!pdf_engine::text::chars::is_whitespace(c) && --held[c] < 0) pdf_engine::text::chars::append(added, c);
    return added;
}

TEST(ApplyDecision, CutsAndSplitsAddNoCharacter) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> text;  // the block's text when not the lines' join
        blocks::BlockKind kind;
        Decision decision;
        std::vector<std::string> want;
    };
    Decision heading_at_2 = headings({true, true, false});
    Decision break_at_1 = headings({false, false});
    break_at_1.break_lines = {1};
    Decision opens_at_2;
    opens_at_2.opening_lines = {2};
    opens_at_2.item_probability = 0.9;
    Decision opens_at_1 = opens_at_2;
    opens_at_1.opening_lines = {1};
    Decision caption_at_1;
    caption_at_1.caption_flags = {true, false};
    caption_at_1.caption_probabilities = {0.9, 0.1};
    std::vector<Case> cases{
        // The join took the line-end hyphen off; the cut must not bring it back.
        // (A heading flag never cuts a hyphenated word: the network's break
        // line does.)
        {"hyphen at a heading cut",
         {"Results of the exam-", "ple runs"},
         std::nullopt,
         blocks::Paragraph{},
         break_at_1,
         {"Results of the exam", "ple runs"}},
        {"hyphen at a caption cut",
         {"Figure 2: the treat-", "ment group"},
         std::nullopt,
         blocks::Paragraph{},
         caption_at_1,
         {"Figure 2: the treat", "ment group"}},
        // Block assembly took a marker leading_marker does not know off the
        // item; the list split rebuilds the first part from its spans.
        {"prompt taken off an item",
         {"? sqrt(2)", "%1 = 1.414", "? exp(1)"},
         "sqrt(2) %1 = 1.414 ? exp(1)",
         blocks::ListItem{},
         opens_at_2,
         {"sqrt(2) %1 = 1.414", "? exp(1)"}},
        {"bullet taken off an item",
         {"\u2022 One", "\u2022 Two"},
         "One Two",
         blocks::ListItem{},
         opens_at_1,
         {"One", "Two"}},
        // A numbered list in a paragraph: the markers go into the kind.
        {"numbered list in a paragraph",
         {"Steps:", "1. Open the docu-", "ments now"},
         std::nullopt,
         blocks::Paragraph{},
         [] {
             Decision d;
             d.opening_lines = {1};
             return d;
         }(),
         {"Steps:", "Open the documents now"}},
        // A heading of two lines whose second runs on, hyphenated, into the
        // third: the heading is the first line alone, the word whole.
        {"two heading lines",
         {"Chapter One:", "Begin-", "nings of it"},
         std::nullopt,
         blocks::Paragraph{},
         heading_at_2,
         {"Chapter One:", "Beginnings of it"}},
    };
    Decision opens_at_1_no_list = opens_at_1;
    // Block assembly took the bullet off; the part's text must not lose a
    // second, numbered marker to it.
    cases.push_back({"bullet off, bracket kept",
                     {"\u2022 (1) Using the module", "\u2022 (2) Using it"},
                     "(1) Using the module \u2022 (2) Using it",
                     blocks::ListItem{},
                     opens_at_1_no_list,
                     {"(1) Using the module", "(2) Using it"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = block_of_lines(c.lines, c.kind);
        if (c.text) b.text = *c.text;
        const auto out = apply_one(b, c.decision);
        std::vector<std::string> texts;
        for (const auto& o : out) texts.push_back(o.text);
        EXPECT_EQ(texts, c.want);
        EXPECT_EQ(added_to(b.text, texts), "");
    }

    // A block whose text its spans do not rebuild in order (a glyph drawn
    // twice that block assembly merged, parts out of the text's order): the
    // parts hold no character the text does not.
    auto odd = block_of_lines({"Second", "First"});
    odd.spans[0].text = "Seccond";
    odd.text = "First Second";
    const std::vector<std::size_t> at1{1};
    const auto parts = learned::parts_of(odd, at1);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(added_to(odd.text, {parts[0].text, parts[1].text}), "");
    EXPECT_EQ(parts[1].text, "First");

    // Cells of a table row read across: the parts do not follow the block's
    // text, yet the line-end hyphen the join took off stays off.
    Block row;
    row.spans = {span("Con-", 72, 700), span("Blue", 200, 700), span("troller", 72, 686)};
    row.text = "Controller Blue";
    blocks::recompute_bbox(row);
    const auto cells = learned::parts_of(row, at1);
    std::vector<std::string> cell_texts;
    for (const auto& p : cells) cell_texts.push_back(p.text);
    EXPECT_EQ(added_to(row.text, cell_texts), "");
    EXPECT_EQ(cell_texts, (std::vector<std::string>{"Con", "Blue troller"}));
}

TEST(ApplyDecision, CutsLoseNoHyphenTheTextKept) {
    // Block assembly kept "signifi- cantly"; the spans rebuild the word
    // whole. The cut before line 1 keeps the hyphen where the text has it.
    auto b = block_of_lines({"It was the first.", "It grew signifi-", "cantly more."});
    b.text = "It was the first. It grew signifi- cantly more.";
    const auto out = apply_one(b, headings({true, false, false}));
    std::vector<std::string> texts;
    for (const auto& o : out) texts.push_back(o.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"It was the first.", "It grew signifi- cantly more."}));
    EXPECT_EQ(added_to(b.text, texts), "");
    EXPECT_EQ(added_to(texts[0] + " " + texts[1], {b.text}), "");
}

TEST(CellHint, MeanAndAllFlags) {
    EXPECT_EQ(pdf_engine::learned::tables::cell_hint(Decision{}), pdf_engine::learned::tables::CellHint{});
    const auto h = pdf_engine::learned::tables::cell_hint(headings({true, true}, {0.5, 1.0}));
    EXPECT_DOUBLE_EQ(*h.heading_probability, 0.75);
    EXPECT_TRUE(h.all_heading);
    EXPECT_FALSE(pdf_engine::learned::tables::cell_hint(headings({true, false})).all_heading);
}

// ---- the page, through the entry -----------------------------------------

struct ModelsScope {
    explicit ModelsScope(std::shared_ptr<const learned::DecisionModels> m) {
        learned::testing::set_decision_models(std::move(m));
    }
    ~ModelsScope() { learned::testing::set_decision_models(nullptr); }
};

std::vector<Block> page_of_three() {
    std::vector<Block> page;
    page.push_back(block_of_lines({"Introduction", "This report covers the year."}, blocks::Paragraph{}, 72, 700));
    page.push_back(block_of_lines({"Figure 1: Sales", "Sales grew in every quarter."}, blocks::Paragraph{}, 72, 640));
    page.push_back(block_of_lines({"A closing paragraph of text."}, blocks::Paragraph{}, 72, 580));
    for (std::size_t k = 0; k < page.size(); ++k) page[k].reading_index = k;
    return page;
}

TEST(RefinePage, HeadingAndCaptionCutThroughTheEntry) {
    auto m = std::make_shared<FnModels>();
    m->heading = [](const RowPlace& at) { return at.block == 0 && at.line == 0u ? 5.0 : -5.0; };
    m->caption = [](const RowPlace& at) { return at.block == 1 && at.line == 0u ? 5.0 : -5.0; };
    const ModelsScope scope(m);
    const std::vector<std::pair<double, double>> sizes{{612, 792}};
    const auto out = learned::refine_with_tatr(page_of_three(), sizes, {}, {}, {}, flags({6, 7}), std::nullopt, false);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].text, "Introduction");
    EXPECT_TRUE(std::holds_alternative<blocks::Heading>(out[0].kind));
    EXPECT_EQ(out[1].text, "This report covers the year.");
    EXPECT_TRUE(std::holds_alternative<blocks::Caption>(out[2].kind));
    EXPECT_EQ(out[2].text, "Figure 1: Sales");
    EXPECT_EQ(out[4].text, "A closing paragraph of text.");
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].reading_index, k);
}

TEST(RefinePage, NoDecidingStageLeavesThePageAlone) {
    auto m = std::make_shared<FnModels>();
    m->heading = m->caption = m->item = m->opens = [](const RowPlace&) { return 9.0; };
    const ModelsScope scope(m);
    const std::vector<std::pair<double, double>> sizes{{612, 792}};
    const auto in = page_of_three();
    const auto out = learned::refine_with_tatr(in, sizes, {}, {}, {}, flags({1, 2, 3, 4}), std::nullopt, false);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t k = 0; k < in.size(); ++k) {
        EXPECT_EQ(out[k].text, in[k].text);
        EXPECT_EQ(out[k].kind, in[k].kind);
        EXPECT_EQ(out[k].bbox, in[k].bbox);
        EXPECT_EQ(out[k].spans.size(), in[k].spans.size());
        EXPECT_EQ(out[k].score, in[k].score);
    }
    // The built-in models: none is trained into this build's tables yet, so
    // every stage on still changes nothing.
    learned::testing::set_decision_models(nullptr);
    if (!pdf_engine::learned::built_in_models().available(DecisionModel::heading_lines)) {
        const auto all = learned::refine_with_tatr(in, sizes, {}, {}, {}, flags({0, 5, 6, 7}), std::nullopt, false);
        ASSERT_EQ(all.size(), in.size());
        for (std::size_t k = 0; k < in.size(); ++k) EXPECT_EQ(all[k].text, in[k].text);
    }
}

TEST(RefinePage, EveryDecisionYesKeepsTheText) {
    // Every model saying yes everywhere: text is only cut between spans, and
    // only markers are taken off or put back.
    auto m = std::make_shared<FnModels>();
    m->heading = m->caption = m->item = m->opens = [](const RowPlace&) { return 9.0; };
    m->classes = [](const RowPlace&) { return std::array<double, 4>{0, 0, 9, 0}; };
    const ModelsScope scope(m);
    const std::vector<std::pair<double, double>> sizes{{612, 792}};
    const auto strip = [](const std::vector<Block>& list) {
        std::string all;
        for (const auto& b : list)
            for (const char32_t c : pdf_engine::text::chars::decode(b.text))
                if (!pdf_engine::text::chars::is_whitespace(c)) pdf_engine::text::chars::append(all, c);
        return all;
    };
    const auto in = page_of_three();
    for (const auto& on : {flags({0}), flags({5}), flags({6}), flags({7}), flags({0, 5, 6, 7})}) {
        const auto out = learned::refine_with_tatr(in, sizes, {}, {}, {}, on, std::nullopt, false);
        EXPECT_EQ(strip(out), strip(in));
    }
}

// The vectors the decision step scores are the ones learned-dump writes:
// prepare_page, the line rows and the caption rows, bit for bit.
struct RecordingModels final : learned::DecisionModels {
    mutable std::vector<learned::heading_lines::LineRow> headings;
    mutable std::vector<learned::captions::CaptionRow> captions;
    mutable std::vector<learned::lines::LineVector> opens;
    mutable std::vector<learned::ListItemRow> items;
    bool available(DecisionModel) const override { return true; }
    double list_item(const learned::ListItemRow& r, const RowPlace&) const override {
        items.push_back(r);
        return 0;
    }
    double list_opens(const learned::lines::LineVector& r, const RowPlace&) const override {
        opens.push_back(r);
        return 0;
    }
    std::array<double, 4> line_classes(const learned::heading_lines::LineRow&, const RowPlace&) const override {
        return {0, 0, 0, 0};
    }
    double heading_lines(const learned::heading_lines::LineRow& r, const RowPlace&) const override {
        headings.push_back(r);
        return 0;
    }
    double caption_lines(const learned::captions::CaptionRow& r, const RowPlace&) const override {
        captions.push_back(r);
        return 0;
    }
};

template <std::size_t N>
bool bitwise_equal(const std::array<double, N>& a, const std::array<double, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof(double) * N) == 0;
}

TEST(JudgeAndDecideShared, ScoresTheDumpedVectorsBitForBit) {
    const auto page = page_of_three();
    std::vector<const Block*> refs;
    for (const auto& b : page) refs.push_back(&b);
    const learned::features::DocumentFacts facts =
        learned::features::document_facts(page, learned::features::pages_of(page, 1));
    const std::vector<pdf_engine::text::Box> figures{{72, 720, 300, 760}};
    RecordingModels rec;
    const auto shared = learned::judge_and_decide_shared(refs, facts, flags({0, 5, 6, 7}), {}, 612, 792, figures, rec);
    EXPECT_EQ(shared.decisions.size(), 3u);
    EXPECT_FALSE(shared.judged);

    // What learned-dump builds for the same page.
    const auto prepared = learned::prepare_page(refs, facts, 612, 792);
    const auto rows = learned::heading_lines::page_rows(prepared.vectors);
    const auto caption_rows = learned::captions::page_caption_rows_on_rows(rows, prepared.vectors, figures);
    std::size_t h = 0, c = 0, o = 0;
    for (std::size_t b = 0; b < rows.size(); ++b) {
        for (const auto& r : rows[b]) {
            ASSERT_LT(h, rec.headings.size());
            EXPECT_TRUE(bitwise_equal(r, rec.headings[h++]));
        }
        for (const auto& r : caption_rows[b]) {
            ASSERT_LT(c, rec.captions.size());
            EXPECT_TRUE(bitwise_equal(r, rec.captions[c++]));
        }
        for (const auto& r : prepared.vectors[b].lines) {
            ASSERT_LT(o, rec.opens.size());
            EXPECT_TRUE(bitwise_equal(r, rec.opens[o++]));
        }
    }
    EXPECT_EQ(h, rec.headings.size());
    EXPECT_EQ(c, rec.captions.size());
    EXPECT_EQ(o, rec.opens.size());
    EXPECT_GT(h, 0u);
    ASSERT_EQ(rec.items.size(), 3u);
    for (std::size_t b = 0; b < 3; ++b) {
        const std::vector<learned::heading_lines::ClassProbabilities> classes(
            rows[b].size(), learned::heading_lines::softmax({0, 0, 0, 0}));
        EXPECT_TRUE(bitwise_equal(learned::list_item_vector(prepared.vectors[b], classes), rec.items[b])) << b;
    }

    // No blocks: no decisions; with flag 3 a judged record without trace.
    const auto empty = learned::judge_and_decide_shared({}, facts, flags({0, 3}), {}, 612, 792, {}, rec);
    EXPECT_TRUE(empty.decisions.empty());
    ASSERT_TRUE(empty.judged);
    EXPECT_FALSE(empty.judged->trace);
    EXPECT_TRUE(empty.judged->judged.empty());
}

// ---- the line network ----------------------------------------------------

namespace gnn = learned::line_gnn;

gnn::Meta node(double x0, double y0, double x1, double y1, std::size_t block = 0, double size = 10) {
    return gnn::Meta{.box = {x0, y0, x1, y1}, .block = block, .size = size};
}

TEST(LineNetwork, NeighbourSlots) {
    using Slots = std::array<std::int32_t, gnn::SLOTS>;
    EXPECT_EQ(gnn::neighbours_of(std::vector{node(72, 700, 300, 710)})[0], (Slots{-1, -1, -1, -1, -1, -1}));
    // Lines 1 and 2 lie 10 above line 0 and both overlap it: the earlier
    // wins. Line 3 lies above the page's others but overlaps none of them.
    const std::vector page{node(72, 600, 300, 610), node(72, 620, 150, 630), node(160, 620, 300, 630),
                           node(400, 700, 500, 710)};
    const auto n = gnn::neighbours_of(page);
    EXPECT_EQ(n[0], (Slots{1, -1, -1, -1, -1, 1}));
    EXPECT_EQ(n[1], (Slots{-1, 0, -1, 2, 0, 2}));
    EXPECT_EQ(n[2], (Slots{-1, 0, 1, -1, 1, 3}));
    EXPECT_EQ(n[3], (Slots{-1, -1, -1, -1, 2, -1}));
}

// A network with every weight 0, means 0 and spreads 1, for the test to set
// the few weights it needs.
struct TinyNet {
    std::vector<std::string_view> names;
    std::vector<std::string_view> extras;
    std::size_t h = 1, layers = 1, inputs = gnn::BASE_INPUTS;
    std::vector<float> node_mean, node_spread, edge_mean, edge_spread, enc_w, enc_b, classes_w, classes_b, link_w,
        link_b;
    std::array<std::vector<float>, gnn::SLOTS> edge_w, edge_b;
    std::vector<std::vector<float>> own_w, own_b, mix_w, mix_b;

    TinyNet(std::vector<std::string_view> class_names, std::vector<std::string_view> extra = {})
        : names(std::move(class_names)), extras(std::move(extra)) {
        for (const auto g : extras) inputs += g == "style" ? 5 : 0;
        node_mean.assign(inputs, 0.0f);
        node_spread.assign(inputs, 1.0f);
        edge_mean.assign(24, 0.0f);
        edge_spread.assign(24, 1.0f);
        enc_w.assign(inputs * h, 0.0f);
        enc_b.assign(h, 0.0f);
        for (std::size_t s = 0; s < gnn::SLOTS; ++s) {
            edge_w[s].assign((h + 4) * h, 0.0f);
            edge_b[s].assign(h, 0.0f);
        }
        own_w.assign(layers, std::vector<float>(h * h, 0.0f));
        own_b.assign(layers, std::vector<float>(h, 0.0f));
        mix_w.assign(layers, std::vector<float>(6 * h * h, 0.0f));
        mix_b.assign(layers, std::vector<float>(h, 0.0f));
        classes_w.assign(h * names.size(), 0.0f);
        classes_b.assign(names.size(), 0.0f);
        link_w.assign(2 * h + 4, 0.0f);
        link_b.assign(1, 0.0f);
    }
    gnn::LineNetwork view() const {
        gnn::LineNetwork n;
        n.class_names = names;
        n.extra_inputs = extras;
        n.node_mean = node_mean;
        n.node_spread = node_spread;
        n.edge_mean = edge_mean;
        n.edge_spread = edge_spread;
        n.encode_weight = enc_w;
        n.encode_bias = enc_b;
        for (std::size_t s = 0; s < gnn::SLOTS; ++s) {
            n.edge_weight[s] = edge_w[s];
            n.edge_bias[s] = edge_b[s];
        }
        for (std::size_t l = 0; l < layers; ++l) {
            n.own_weight.emplace_back(own_w[l]);
            n.own_bias.emplace_back(own_b[l]);
            n.mix_weight.emplace_back(mix_w[l]);
            n.mix_bias.emplace_back(mix_b[l]);
        }
        n.classes_weight = classes_w;
        n.classes_bias = classes_b;
        n.link_weight = link_w;
        n.link_bias = link_b;
        n.hidden = h;
        n.layers = layers;
        n.inputs = inputs;
        return n;
    }
};

// A block's vectors with the given line boxes and sizes.
learned::BlockVectors lined(std::string_view kind, std::vector<std::pair<pdf_engine::text::Box, double>> boxes,
                            std::size_t styles = 0) {
    learned::BlockVectors v;
    v.kind = kind;
    v.lines.assign(boxes.size(), learned::lines::LineVector{});
    for (auto& l : v.lines) l.fill(0.25);
    v.boxes = std::move(boxes);
    v.styles.assign(styles, learned::style::LineStyle{1, 2, 3, 4, 5});
    v.block_vector.fill(0.5);
    return v;
}

TEST(LineNetwork, GraphInputsAndEdges) {
    const TinyNet v1({"other", "heading", "list", "table", "caption"});
    // One line: every edge feature is -1; no figure gives a NaN distance.
    const std::vector one{lined("paragraph", {{{100, 700, 300, 710}, 10.0}})};
    const auto g = gnn::page_graph(one, {}, v1.view(), 200, 1000);
    ASSERT_EQ(g.inputs.size(), 1u);
    ASSERT_EQ(g.inputs[0].size(), 61u);
    EXPECT_EQ(g.inputs[0][0], 0.25f);
    EXPECT_EQ(g.inputs[0][23], 0.5f);
    EXPECT_EQ(g.inputs[0][53], -1.0f);
    EXPECT_EQ(g.inputs[0][54], 0.0f);
    EXPECT_EQ(g.inputs[0][57], 0.5f);
    EXPECT_EQ(g.inputs[0][58], 0.7f);
    for (const float e : g.edges[0]) EXPECT_EQ(e, -1.0f);
    // A page size of 0 divides by 1.
    EXPECT_EQ(gnn::page_graph(one, {}, v1.view(), 0, 0).inputs[0][57], 100.0f);

    // A line of size 0 over a line of size 10 in another block.
    const std::vector two{lined("paragraph", {{{72, 620, 150, 630}, 0.0}}),
                          lined("paragraph", {{{72, 600, 150, 610}, 10.0}})};
    const auto t = gnn::page_graph(two, {}, v1.view(), 612, 792);
    // Node 0, slot 1 (below): C = 1, gap 10, size 10, other block.
    EXPECT_EQ(t.edges[0][4], 10.0f);
    EXPECT_EQ(t.edges[0][5], 0.0f);
    EXPECT_EQ(t.edges[0][6], 10.0f);
    EXPECT_EQ(t.edges[0][7], 0.0f);
    // Node 1, slot 0 (above): C = 10, the neighbour's size 0 counts as 1.
    EXPECT_EQ(t.edges[1][0], 1.0f);
    EXPECT_EQ(t.edges[1][2], 0.1f);

    // The second network's style group: a block with two lines and one style
    // record gives its second line -1 (NaN) in the five style places.
    const TinyNet v2({"other", "heading", "list", "table", "caption", "page_header", "page_footer"}, {"style"});
    const std::vector styled{lined("paragraph", {{{72, 700, 300, 710}, 10.0}, {{72, 686, 300, 696}, 10.0}}, 1)};
    const auto s = gnn::page_graph(styled, {}, v2.view(), 612, 792);
    ASSERT_EQ(s.inputs[0].size(), 66u);
    EXPECT_EQ(std::vector<float>(s.inputs[0].begin() + 61, s.inputs[0].end()), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::vector<float>(s.inputs[1].begin() + 61, s.inputs[1].end()), (std::vector<float>(5, -1.0f)));

    // Arrays that do not fit the shape fail the page, never read past an end.
    TinyNet bad({"other", "heading"});
    bad.enc_w.pop_back();
    EXPECT_THROW((void)gnn::page_graph(one, {}, bad.view(), 612, 792), learned::PageFailure);
}

TEST(LineNetwork, ForwardAndVerdictsByHand) {
    // h = relu(x0 / W); one pass doubles it; class scores h and -h; link
    // h(i) - h(i + 1).
    TinyNet n({"other", "heading"});
    n.enc_w[57] = 1.0f;
    n.own_w[0][0] = 2.0f;
    n.classes_w = {1.0f, -1.0f};
    n.link_w[0] = 1.0f;
    n.link_w[1] = -1.0f;
    const std::vector page{lined("paragraph", {{{100, 700, 300, 710}, 10.0}, {{50, 686, 300, 696}, 10.0}})};
    const auto scores = gnn::forward(gnn::page_graph(page, {}, n.view(), 200, 1000), n.view());
    EXPECT_EQ(scores.classes[0], (std::vector<float>{1.0f, -1.0f}));
    EXPECT_EQ(scores.classes[1], (std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ(scores.links[0], 0.5f);
    EXPECT_EQ(scores.links[1], 0.5f);  // the last line's link sees zeros
    const auto v = gnn::verdicts(page, {}, n.view(), 200, 1000);
    ASSERT_EQ(v.next.size(), 2u);
    EXPECT_FLOAT_EQ(v.next[0], 1.0f / (1.0f + std::exp(-0.5f)));
    EXPECT_EQ(v.next[1], 0.0f);
    EXPECT_FLOAT_EQ(v.classes[0][0], 1.0f / (1.0f + std::exp(-2.0f)));
    EXPECT_FLOAT_EQ(v.classes[0][0] + v.classes[0][1], 1.0f);
    // No lines: no verdicts.
    const auto none = gnn::verdicts(std::vector{lined("paragraph", {})}, {}, n.view(), 200, 1000);
    EXPECT_TRUE(none.next.empty());
    EXPECT_TRUE(none.classes.empty());
}

// Verdicts with the heading class probability q and next-line probability
// `next` on every line.
gnn::LineVerdicts verdicts_of(std::size_t lines, std::size_t classes, std::size_t heading, float q,
                              std::vector<float> next = {}) {
    gnn::LineVerdicts v;
    v.classes.assign(lines, std::vector<float>(classes, 0.0f));
    for (auto& c : v.classes) c[heading] = q;
    v.next = next.empty() ? std::vector<float>(lines, 0.9f) : std::move(next);
    return v;
}

TEST(DecideWithNetwork, HeadingThresholds) {
    const std::vector<std::string_view> names5{"other", "heading", "list", "table", "caption"};
    const std::vector<std::string_view> unnamed{"a", "b", "c", "d", "e"};
    const std::vector<std::string_view> named_late{"a", "b", "c", "heading", "e"};
    const struct {
        const char* kind;
        gnn::Version version;
        double model;  // the heading model's probability
        float q;       // the network's heading class probability
        const std::vector<std::string_view>* names;
        std::size_t heading_at;
        std::optional<bool> flag;  // none: no heading values
    } cases[] = {
        {"heading", gnn::Version::v1, 0.5, 0.5f, &names5, 1, true},
        {"heading", gnn::Version::v2, 0.5, 0.5f, &names5, 1, true},
        {"paragraph", gnn::Version::v1, 0.5, 0.5f, &names5, 1, false},
        {"paragraph", gnn::Version::v1, 0.7, 0.5f, &names5, 1, true},  // exactly 0.6
        {"paragraph", gnn::Version::v2, 0.5, 0.5f, &names5, 1, true},
        {"table_cell", gnn::Version::v1, 0.5, 0.5f, &names5, 1, false},
        {"table_cell", gnn::Version::v2, 0.5, 0.5f, &names5, 1, true},
        {"paragraph", gnn::Version::v2, 0.5, 0.5f, &unnamed, 1, true},      // no "heading": class 1
        {"paragraph", gnn::Version::v2, 0.5, 0.5f, &named_late, 3, true},   // "heading" found at 3
        {"paragraph", gnn::Version::v2, 0.5, 0.5f, &named_late, 1, false},  // class 1 is not it
        {"list_item", gnn::Version::v2, 0.9, 0.9f, &names5, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(c.model));
        const std::vector v{lined(c.kind, {{{72, 700, 300, 710}, 10.0}})};
        std::vector<std::vector<learned::heading_lines::LineRow>> rows(1);
        rows[0].resize(1);
        const auto net = verdicts_of(1, c.names->size(), c.heading_at, c.q);
        FnModels m;
        const double model = c.model;
        m.heading = [model](const RowPlace&) { return margin_for(model); };
        const auto d = learned::decide_from_parts(
            v, {.rows = rows, .network = &net, .version = c.version, .network_classes = *c.names}, flags({8}), m);
        if (!c.flag) {
            EXPECT_TRUE(d[0].heading_flags.empty());
            continue;
        }
        ASSERT_EQ(d[0].heading_flags.size(), 1u);
        EXPECT_EQ(d[0].heading_flags[0], *c.flag);
    }
}

TEST(DecideWithNetwork, BreaksAndContinuation) {
    std::vector<learned::BlockVectors> v;
    // Three stacked lines, then a heading, then two lines side by side.
    v.push_back(
        lined("paragraph", {{{72, 700, 300, 710}, 10.0}, {{72, 686, 300, 696}, 10.0}, {{72, 672, 300, 682}, 10.0}}));
    v.push_back(lined("heading", {{{72, 640, 300, 650}, 10.0}}));
    v.push_back(lined("paragraph", {{{72, 600, 150, 610}, 10.0}, {{160, 600, 300, 610}, 10.0}}));
    v.push_back(lined("paragraph", {}));
    std::vector<std::vector<learned::heading_lines::LineRow>> rows(4);
    FnModels m;
    // Line 0 does not run on (a break before line 1); line 1 runs on at
    // exactly 0.5 (no break); line 4 does not run on, but line 5 is beside
    // it, not below; the page's last line gets 0.
    const auto net = verdicts_of(6, 5, 1, 0.0f, {0.4f, 0.5f, 0.8f, 0.3f, 0.1f, 0.0f});
    const auto d = learned::decide_from_parts(
        v, {.rows = rows, .network = &net, .network_classes = gnn::class_names(gnn::Version::v1)}, flags({8}), m);
    EXPECT_EQ(d[0].break_lines, (std::vector<std::size_t>{1}));
    EXPECT_EQ(d[0].continues, std::optional<double>(0.8f));
    EXPECT_TRUE(d[1].break_lines.empty());
    EXPECT_EQ(d[1].continues, std::optional<double>(0.3f));
    EXPECT_TRUE(d[2].break_lines.empty());
    EXPECT_EQ(d[2].continues, std::optional<double>(0.0));
    EXPECT_FALSE(d[3].continues);  // no lines
    // Verdicts that do not reach a block's last line leave it absent; flag 8
    // off reads no network.
    const auto short_net = verdicts_of(2, 5, 1, 0.0f, {0.4f, 0.5f});
    const auto s = learned::decide_from_parts(
        v, {.rows = rows, .network = &short_net, .network_classes = gnn::class_names(gnn::Version::v1)}, flags({8}), m);
    EXPECT_FALSE(s[0].continues);
    EXPECT_EQ(s[0].break_lines, (std::vector<std::size_t>{1}));
    const auto off = learned::decide_from_parts(v, {.rows = rows, .network = &net}, flags({6}), m);
    EXPECT_FALSE(off[0].continues);
    EXPECT_TRUE(off[0].break_lines.empty());
}

TEST(DecideWithNetwork, ThroughTheSeam) {
    const auto page = page_of_three();
    std::vector<const Block*> refs;
    for (const auto& b : page) refs.push_back(&b);
    const auto facts = learned::features::document_facts(page, learned::features::pages_of(page, 1));
    // Every line runs on at sigmoid(2) but the page's last.
    TinyNet n({"other", "heading", "list", "table", "caption"});
    n.link_b = {2.0f};
    const auto view = n.view();
    FnModels m;
    m.network = &view;
    const auto on = learned::judge_and_decide_shared(refs, facts, flags({8}), {}, 612, 792, {}, m);
    ASSERT_EQ(on.decisions.size(), 3u);
    EXPECT_FLOAT_EQ(static_cast<float>(*on.decisions[0].continues), 1.0f / (1.0f + std::exp(-2.0f)));
    EXPECT_EQ(on.decisions[2].continues, std::optional<double>(0.0));
    // No network shipped, or flag 8 off: nothing from it.
    m.network = nullptr;
    EXPECT_FALSE(learned::judge_and_decide_shared(refs, facts, flags({8}), {}, 612, 792, {}, m).decisions[0].continues);
    m.network = &view;
    EXPECT_FALSE(learned::judge_and_decide_shared(refs, facts, flags({6}), {}, 612, 792, {}, m).decisions[0].continues);
    EXPECT_EQ(gnn::built_in(gnn::Version::v1), nullptr);
}

// Verdicts answered without a network, as the label oracle would: the
// second network's class names apply under flag 10.
struct VerdictModels final : learned::DecisionModels {
    mutable std::optional<gnn::Version> asked;
    bool available(DecisionModel m) const override { return m == DecisionModel::heading_lines; }
    double list_item(const learned::ListItemRow&, const RowPlace&) const override { return 0; }
    double list_opens(const learned::lines::LineVector&, const RowPlace&) const override { return 0; }
    std::array<double, 4> line_classes(const learned::heading_lines::LineRow&, const RowPlace&) const override {
        return {};
    }
    double heading_lines(const learned::heading_lines::LineRow&, const RowPlace&) const override { return 0.0; }
    double caption_lines(const learned::captions::CaptionRow&, const RowPlace&) const override { return 0; }
    std::optional<gnn::LineVerdicts> line_verdicts(std::span<const learned::BlockVectors> vectors,
                                                   std::span<const pdf_engine::text::Box>, gnn::Version version, double,
                                                   double) const override {
        asked = version;
        std::size_t lines = 0;
        for (const auto& v : vectors) lines += v.lines.size();
        // Heading class 0.5 at position 1, the same in both networks' names.
        return verdicts_of(lines, gnn::class_names(version).size(), 1, 0.5f);
    }
};

TEST(DecideWithNetwork, VerdictsFromADouble) {
    const auto page = page_of_three();
    std::vector<const Block*> refs;
    for (const auto& b : page) refs.push_back(&b);
    const auto facts = learned::features::document_facts(page, learned::features::pages_of(page, 1));
    VerdictModels m;
    // Heading p = (0.5 + 0.5) / 2 = 0.5: a paragraph line under the second
    // network (0.5), not under the first (0.6).
    const auto v2 = learned::judge_and_decide_shared(refs, facts, flags({8, 10}), {}, 612, 792, {}, m);
    EXPECT_EQ(m.asked, gnn::Version::v2);
    EXPECT_EQ(v2.decisions[0].heading_flags, (std::vector<bool>{true, true}));
    const auto v1 = learned::judge_and_decide_shared(refs, facts, flags({8}), {}, 612, 792, {}, m);
    EXPECT_EQ(m.asked, gnn::Version::v1);
    EXPECT_EQ(v1.decisions[0].heading_flags, (std::vector<bool>{false, false}));
    EXPECT_EQ(v1.decisions[0].continues, std::optional<double>(0.9f));
}

// ---- list continuation joins ---------------------------------------------

// A bullet item: "•" at 72 and its text at 84 on one line at `top`.
Block bullet_item(std::string text, double top = 700) {
    Block b;
    b.kind = blocks::ListItem{};
    b.spans.push_back(span("\u2022", 72, top));
    b.spans.push_back(span(text, 84, top));
    b.text = std::move(text);
    blocks::recompute_bbox(b);
    return b;
}

TEST(TextLeft, WhereTheItemTextStarts) {
    EXPECT_EQ(learned::text_left(bullet_item("Item text"), 10), 84.0);
    const auto one = [](std::string text) {
        Block b;
        b.kind = blocks::ListItem{};
        b.spans.push_back(span(std::move(text), 72, 700));
        b.text = b.spans[0].text;
        blocks::recompute_bbox(b);
        return b;
    };
    EXPECT_EQ(learned::text_left(one("1. First"), 10), 87.0);   // the box after "1. "
    EXPECT_EQ(learned::text_left(one(" 1. First"), 10), 92.0);  // leading white space counts
    EXPECT_EQ(learned::text_left(one("1. First "), 10), 87.0);  // trailing white space does not
    // Characters, not bytes: a three-byte bullet, and a combining accent
    // after the marker.
    EXPECT_EQ(learned::text_left(one("\u2022 e\u0301tude"), 10), 82.0);
    EXPECT_EQ(learned::text_left(one("\u2022 \u00e9tude"), 10), 82.0);
    EXPECT_EQ(learned::text_left(one("Plain words"), 10), 72.0);  // no marker
    auto few = one("1. First");
    few.spans[0].char_bounds.resize(2);
    EXPECT_EQ(learned::text_left(few, 10), 72.0);  // fewer boxes than characters
    Block empty;
    empty.bbox = {50, 0, 60, 10};
    EXPECT_EQ(learned::text_left(empty, 10), 50.0);
}

TEST(ListContinuations, JoinRules) {
    const std::string wide(40, 'w');
    const struct {
        const char* name;
        double x;
        double top;
        double continues;
        bool was_item;
        bool wide_item;
        std::optional<std::size_t> claim;
        std::size_t page;
        bool joined;
    } cases[] = {
        {"hangs under the text", 84, 689, 0.7, false, false, std::nullopt, 0, true},
        {"within 0.3 s of the item's edge", 74, 689, 0.7, false, false, std::nullopt, 0, false},
        {"flush left under a wide item", 74, 689, 0.7, false, true, std::nullopt, 0, true},
        {"continues 0.59", 84, 689, 0.59, false, false, std::nullopt, 0, false},
        {"continues exactly 0.6", 84, 689, 0.6, false, false, std::nullopt, 0, true},
        {"opens with a marker itself", 84, 689, 0.7, true, false, std::nullopt, 0, false},
        {"gap of exactly 2.2 s", 84, 678, 0.7, false, false, std::nullopt, 0, true},
        {"gap of 0", 84, 700, 0.7, false, false, std::nullopt, 0, false},
        {"gap past 2.2 s", 84, 677, 0.7, false, false, std::nullopt, 0, false},
        {"in a judged table", 84, 689, 0.7, false, false, std::size_t{0}, 0, false},
        {"claimed but in no table", 84, 689, 0.7, false, false, learned::tables::JudgedRegions::NOT_JUDGED, 0, true},
        {"on another page", 84, 689, 0.7, false, false, std::nullopt, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Block> page{bullet_item(c.wide_item ? wide : "Item text"),
                                block_of_lines({"goes on"}, blocks::Paragraph{}, c.x, c.top)};
        page[1].page = c.page;
        std::vector<Decision> d(2);
        d[1].continues = c.continues;
        std::optional<learned::tables::JudgedRegions> judged;
        if (c.claim) {
            judged.emplace();
            judged->judged = {std::nullopt, c.claim};
        }
        const std::vector<std::size_t> origins{0, 1};
        const auto r = learned::join_continuations(page, origins, {true, c.was_item}, d, judged);
        if (!c.joined) {
            EXPECT_EQ(r.blocks.size(), 2u);
            EXPECT_EQ(r.origins, origins);
            continue;
        }
        ASSERT_EQ(r.blocks.size(), 1u);
        EXPECT_EQ(r.origins, (std::vector<std::size_t>{0}));
        EXPECT_EQ(r.blocks[0].text, (c.wide_item ? wide : std::string("Item text")) + " goes on");
        EXPECT_EQ(r.blocks[0].spans.size(), 3u);
        EXPECT_TRUE(std::holds_alternative<blocks::ListItem>(r.blocks[0].kind));
        EXPECT_EQ(r.blocks[0].bbox[1], c.top);
    }
}

TEST(ListContinuations, TheWorkingOriginMovesOn) {
    std::vector<Block> page{bullet_item("Item text"), block_of_lines({"goes on"}, blocks::Paragraph{}, 84, 689),
                            block_of_lines({"and on"}, blocks::Paragraph{}, 84, 678),
                            block_of_lines({"far on"}, blocks::Paragraph{}, 84, 667)};
    std::vector<Decision> d(4);
    for (auto& x : d) x.continues = 0.9;
    const auto r = learned::join_continuations(page, std::vector<std::size_t>{0, 1, 2, 3}, {true, false, false, false},
                                               d, std::nullopt);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].text, "Item text goes on and on far on");
    d.push_back(d.back());
    const auto gap = learned::join_continuations(page, std::vector<std::size_t>{0, 1, 3, 4},
                                                 {true, false, false, false, false}, d, std::nullopt);
    // Input block 2 came to nothing: block 3 is not the next one taken in,
    // and a paragraph takes nothing in.
    ASSERT_EQ(gap.blocks.size(), 3u);
    EXPECT_EQ(gap.origins, (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(gap.blocks[0].text, "Item text goes on");
}

TEST(RefinePage, ContinuationsJoinThroughTheEntry) {
    // The network runs every line on; the item model keeps the item and
    // makes no other. The hanging paragraph joins the item only with flags
    // 0 and 8 both on.
    TinyNet n({"other", "heading", "list", "table", "caption"});
    n.link_b = {9.0f};
    const auto view = n.view();
    auto m = std::make_shared<FnModels>();
    m->item = [](const RowPlace& at) { return at.block == 0 ? 9.0 : -9.0; };
    m->network = &view;
    const ModelsScope scope(m);
    std::vector<Block> page{bullet_item("Item text"), block_of_lines({"goes on"}, blocks::Paragraph{}, 84, 689),
                            block_of_lines({"A paragraph far below."}, blocks::Paragraph{}, 72, 600)};
    page[0].text = "\u2022 Item text";
    const std::vector<std::pair<double, double>> sizes{{612, 792}};
    const auto joined = learned::refine_with_tatr(page, sizes, {}, {}, {}, flags({0, 8}), std::nullopt, false);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].text, "\u2022 Item text goes on");
    EXPECT_EQ(joined[1].text, "A paragraph far below.");
    EXPECT_EQ(joined[1].reading_index, 1u);
    EXPECT_EQ(learned::refine_with_tatr(page, sizes, {}, {}, {}, flags({8}), std::nullopt, false).size(), 3u);
    EXPECT_EQ(learned::refine_with_tatr(page, sizes, {}, {}, {}, flags({0}), std::nullopt, false).size(), 3u);
}

// ---- the table judge's lines ---------------------------------------------

Block cell(std::uint16_t row, std::uint16_t col) {
    Block b;
    b.kind = blocks::TableCell{.row = row, .col = col};
    return b;
}

TEST(JudgeLines, BuilderTablesCountUpWithTheirCells) {
    std::vector<Block> page{cell(0, 0), cell(0, 1), cell(1, 0), cell(1, 0),
                            Block{},    cell(0, 1), cell(2, 2), cell(0, 0)};
    std::vector<const Block*> refs;
    for (const auto& b : page) refs.push_back(&b);
    const auto t = learned::judge::builder_tables(refs);
    // (1, 0) again starts a table; a paragraph ends one; (0, 0) after (2, 2)
    // starts one.
    const std::vector<std::optional<std::uint32_t>> want{0u, 0u, 0u, 1u, std::nullopt, 2u, 2u, 3u};
    EXPECT_EQ(t, want);
}

TEST(JudgeLines, OnePerNonEmptyLine) {
    using learned::features::PageWord;
    std::vector<PageWord> words{
        {.text = "Total", .bbox = {72, 700, 100, 710}}, {.text = "12.5", .bbox = {110, 700, 130, 710}},
        {.text = "Q3", .bbox = {72, 686, 90, NaN}},     {.text = "Notes", .bbox = {72, 600, 100, 610}},
        {.text = "x", .bbox = {95, 684, 100, 696}},
    };
    std::vector<Block> page{cell(0, 0), block_of_lines({"Notes"})};
    page[0].table_measures = blocks::TableMeasures{1, 2, 3, 4, 5};
    page[1].table_measures = blocks::TableMeasures{9, 9, 9, 9, 9};  // not a cell: not read
    std::vector<const Block*> refs{&page[0], &page[1]};
    std::vector<learned::lines::BlockLines> grouped(2);
    grouped[0] = {{&words[0], &words[1]}, {}, {&words[2], &words[4]}};
    grouped[1] = {{&words[3]}};
    const std::vector<float> signals{0.25f, 0.5f};
    const auto lines = learned::judge::lines_of_grouped(refs, grouped, signals);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Total 12.5");
    EXPECT_EQ(lines[0].words, 2u);
    EXPECT_EQ(lines[0].digit_words, 1u);
    EXPECT_EQ(lines[0].bbox, (blocks::Box{72, 700, 130, 710}));
    EXPECT_EQ(lines[0].table, std::optional<std::uint32_t>(0));
    EXPECT_EQ(lines[0].kind, "table_cell");
    EXPECT_EQ(lines[0].weakness_measure, 2.0);
    EXPECT_EQ(lines[0].weakness_count, 4.0);
    EXPECT_EQ(lines[0].list_signal, 0.25);
    // The empty line makes no judge line: the next takes the next signal.
    EXPECT_EQ(lines[1].list_signal, 0.5);
    // A NaN edge is skipped.
    EXPECT_EQ(lines[1].bbox, (blocks::Box{72, 684, 100, 696}));
    EXPECT_EQ(lines[2].kind, "paragraph");
    EXPECT_EQ(lines[2].block, 1u);
    EXPECT_FALSE(lines[2].table);
    EXPECT_TRUE(std::isnan(lines[2].weakness_measure));
    EXPECT_TRUE(std::isnan(lines[2].list_signal));  // past the signals' end
}

TEST(JudgeProposals, BuildersEntriesAndUnions) {
    using learned::judge::Entry;
    using learned::judge::Proposal;
    // Lines 0 and 1 are builder table 10, 3 and 4 table 2, 2 a paragraph.
    std::vector<learned::judge::Line> lines(5);
    for (const std::size_t k : {0, 1, 3, 4}) lines[k].kind = "table_cell";
    lines[2].kind = "paragraph";
    lines[0].table = lines[1].table = 10u;
    lines[3].table = lines[4].table = 2u;
    lines[2].table = 7u;  // not a cell: no builder table
    const std::vector<Entry> entries{
        {"aligned", {4, 3, 3, 99}, false},  // builder 2's lines once cleaned: dropped
        {"mystery", {2}, true},             // an unknown kind is "aligned"
        {"alignment_lines", {1, 2}, true},
        {"split", {0}, true},  // output, but in no union
        {"pair", {}, false},   // empty: dropped
        {"alignment_lines", {1, 3}, true},
    };
    using L = std::vector<std::size_t>;
    const std::vector<Proposal> want{
        {L{0, 1}, "builder", true},          // "10" sorts before "2"
        {L{3, 4}, "builder", true},          //
        {L{2}, "aligned", true},             //
        {L{1, 2}, "alignment_lines", true},  //
        {L{0}, "split", true},               //
        {L{1, 3}, "alignment_lines", true},  //
        {L{0, 1, 2}, "union", true},         // builder 10 with the first alignment
        {L{0, 1, 3}, "union", true},         // and with the second
        {L{1, 3, 4}, "union", true},         // builder 2 with the second
        {L{0, 1, 3, 4}, "union", true},      // both builders the second alignment touches
    };
    EXPECT_EQ(learned::judge::proposals(lines, entries), want);
    EXPECT_TRUE(learned::judge::proposals({}, entries).empty());

    // Region proposals become entries holding the lines their boxes hold.
    std::vector<learned::judge::Line> two(2);
    two[0].bbox = {100, 100, 200, 110};
    two[1].bbox = {100, 300, 200, 310};
    const std::vector<pdf_engine::text::TableProposal> regions{{"booktabs", 90, 90, 210, 120, true},
                                                               {"leader", 0, 0, 10, 10, false}};
    const auto e = learned::judge::region_entries(two, regions);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, "booktabs");
    EXPECT_EQ(e[0].lines, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(e[0].flag);
    EXPECT_TRUE(e[1].lines.empty());
}

TEST(JudgeLines, HeldByTheBoxCentres) {
    std::vector<learned::judge::Line> lines(4);
    lines[0].bbox = {100, 100, 200, 110};  // centre (150, 105), half height 5
    lines[1].bbox = {250, 100, 300, 110};  // centre x 275: outside
    lines[2].bbox = {100, 85, 200, 95};    // centre y 90: 10 below, within 5 of 95? no
    lines[3].bbox = {100, 90, 200, 100};   // centre y 95 = 100 − 5: the bound itself
    EXPECT_EQ(learned::judge::held_by(lines, {150, 100, 250, 200}), (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(learned::judge::held_by(lines, {0, 0, 0, 0}), (std::vector<std::size_t>{}));
}

}  // namespace

}  // namespace learned_decisions_test
