/*
 * Reorders text holding right-to-left or Arabic-number characters between the order it is seen in
 * and the order it is read in. The text is decoded and classified, marks are joined to the
 * character before them, each such unit gets an embedding level, and runs of units are reversed by
 * level. The result is written back as UTF-8, with brackets swapped where they ended up in a
 * right-to-left run. Text without such characters gives no value, so callers keep what they passed
 * in.
 */
#include "folivane_support/bidi.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "folivane_support/text.hpp"

namespace folivane_support::bidi {
namespace {

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_isUAlphabetic(static_cast<UChar32>(c));
}

struct Range {
    char32_t lo;
    char32_t hi;
};

// Both ends of a range belong to it. These tables must stay ascending and disjoint, or the binary
// search in `in` misses characters.
constexpr Range NSM_RANGES[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3},
    {0x07FD, 0x07FD}, {0x0816, 0x0819}, {0x081B, 0x0823}, {0x0825, 0x0827}, {0x0829, 0x082D}, {0x0859, 0x085B},
    {0x08D3, 0x08E1}, {0x08E3, 0x08FF}, {0x20D0, 0x20F0}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

constexpr Range AN_RANGES[] = {
    {0x0600, 0x0605}, {0x0660, 0x0669}, {0x066B, 0x066C}, {0x06DD, 0x06DD}, {0x08E2, 0x08E2}, {0x10D30, 0x10D39},
};

constexpr Range EN_RANGES[] = {{0x0030, 0x0039}, {0x06F0, 0x06F9}};

// The gaps inside the Hebrew and Arabic blocks are the marks and digits that the tables above
// hold.
constexpr Range R_RANGES[] = {
    {0x0590, 0x0590},   {0x05BE, 0x05BE},   {0x05C0, 0x05C0},   {0x05C3, 0x05C3}, {0x05C6, 0x05C6}, {0x05C8, 0x05FF},
    {0x0606, 0x060F},   {0x061B, 0x064A},   {0x066A, 0x066A},   {0x066D, 0x066F}, {0x0671, 0x06D5}, {0x06DE, 0x06DE},
    {0x06E5, 0x06E6},   {0x06E9, 0x06E9},   {0x06EE, 0x06EF},   {0x06FA, 0x0710}, {0x0712, 0x072F}, {0x074B, 0x07A5},
    {0x07B1, 0x07EA},   {0x07F4, 0x07FC},   {0x07FE, 0x0815},   {0x081A, 0x081A}, {0x0824, 0x0824}, {0x0828, 0x0828},
    {0x082E, 0x0858},   {0x085C, 0x08D2},   {0x200F, 0x200F},   {0xFB1D, 0xFB1D}, {0xFB1F, 0xFDFF}, {0xFE70, 0xFEFF},
    {0x10800, 0x10D2F}, {0x10D3A, 0x10FFF}, {0x1E800, 0x1EFFF},
};

template <std::size_t N>
constexpr bool ascending_and_disjoint(const Range (&ranges)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (ranges[i].lo > ranges[i].hi) return false;
        // Ranges that share even one end fail here, so a bad edit to a table stops the build.
        if (i + 1 < N && ranges[i].hi >= ranges[i + 1].lo) return false;
    }
    return true;
}
static_assert(ascending_and_disjoint(NSM_RANGES) && ascending_and_disjoint(AN_RANGES) &&
              ascending_and_disjoint(EN_RANGES) && ascending_and_disjoint(R_RANGES));

// Every character of a text that may run right to left is classified, most
// of them outside all ranges (CJK among them): a binary search over the
// sorted ranges instead of a walk through all of them.
template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t c) {
    // Finds the first range that starts past c, so only the one before it can hold c. For U+05BF
    // in R_RANGES that is U+05BE alone, which ends too early, and the answer is no.
    const Range* after =
        std::upper_bound(std::begin(ranges), std::end(ranges), c, [](char32_t v, const Range& r) { return v < r.lo; });
    return after != std::begin(ranges) && c <= std::prev(after)->hi;
}

// Characters inside the right-to-left blocks that are not letters: the byte
// order mark, the ornate parentheses and the noncharacters. Taking them as
// right-to-left would reverse text around them.
bool neutral_in_rtl_block(char32_t c) {
    return c == 0xFEFF || c == 0xFD3E || c == 0xFD3F || (c >= 0xFDD0 && c <= 0xFDEF);
}

// Each pair is looked up from either side, so a bracket needs one entry only.
constexpr std::pair<char32_t, char32_t> MIRROR_PAIRS[] = {
    {0x0028, 0x0029}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x003C, 0x003E}, {0x00AB, 0x00BB}, {0x2039, 0x203A},
    {0x2045, 0x2046}, {0x207D, 0x207E}, {0x208D, 0x208E}, {0x2308, 0x2309}, {0x230A, 0x230B}, {0x2329, 0x232A},
    {0x27E6, 0x27E7}, {0x27E8, 0x27E9}, {0x3008, 0x3009}, {0x300A, 0x300B}, {0x300C, 0x300D}, {0x300E, 0x300F},
    {0x3010, 0x3011}, {0x3014, 0x3015}, {0x3016, 0x3017}, {0x3018, 0x3019}, {0x301A, 0x301B}, {0xFF08, 0xFF09},
    {0xFF1C, 0xFF1E}, {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF5D}, {0xFF5F, 0xFF60}, {0xFF62, 0xFF63},
};

// The piece that reordering moves: one character and the marks that follow it, with the class of
// the first.
struct Unit {
    std::size_t start = 0;  // character indices [start, end)
    std::size_t end = 0;
    BidiClass cls = BidiClass::ON;
    // Stays empty for neutrals until their neighbours decide it.
    std::optional<Direction> dir;
    // Set for digits that keep their left-to-right order inside right-to-left text.
    bool number = false;
    std::uint8_t level = 0;
};

// Gives every unit a direction and then a level, in passes that depend on each other: strong
// characters and digits first, neutrals from their neighbours next, levels last.
void resolve_levels(std::vector<Unit>& units) {
    const auto count = [&](BidiClass k) {
        return std::count_if(units.begin(), units.end(), [k](const Unit& u) { return u.cls == k; });
    };
    // Only letters vote, digits do not, and a tie goes to left-to-right.
    const Direction para = count(BidiClass::R) > count(BidiClass::L) ? Direction::Rtl : Direction::Ltr;

    // Digits before the first letter follow the paragraph's direction.
    Direction last_strong = para;
    for (Unit& u : units) {
        switch (u.cls) {
            case BidiClass::L:
                u.dir = Direction::Ltr;
                last_strong = Direction::Ltr;
                break;
            case BidiClass::R:
                u.dir = Direction::Rtl;
                last_strong = Direction::Rtl;
                break;
            case BidiClass::EN:
                u.dir = Direction::Rtl;
                // European digits after a right-to-left letter are a number within that text;
                // after a left-to-right letter they simply continue it.
                u.number = last_strong == Direction::Rtl;
                break;
            case BidiClass::AN:
                u.dir = Direction::Rtl;
                u.number = true;
                break;
            case BidiClass::NSM:
            case BidiClass::ON:
                break;
        }
    }
    // Has to come before the neutrals are resolved, since those read the direction of the digits
    // beside them.
    for (Unit& u : units)
        if (u.cls == BidiClass::EN && !u.number) u.dir = Direction::Ltr;

    // Neutrals between two equal directions take that direction, others the
    // paragraph's.
    for (std::size_t i = 0; i < units.size();) {
        if (units[i].dir) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < units.size() && !units[j].dir) ++j;
        // The unit before i always has a direction by now: it had its own or was filled in by an
        // earlier round. The text's edges count as the paragraph.
        const Direction before = i > 0 ? *units[i - 1].dir : para;
        const Direction after = j < units.size() ? *units[j].dir : para;
        const Direction d = before == after ? before : para;
        for (std::size_t k = i; k < j; ++k) units[k].dir = d;
        i = j;
    }

    // Odd levels read right to left, even ones left to right. In a left-to-right paragraph Latin
    // letters get 0, Hebrew letters 1 and numbers within Hebrew 2; in a right-to-left one Latin
    // letters get 2, so that they are turned twice and keep their order.
    for (Unit& u : units) {
        if (u.number)
            u.level = 2;
        else if (u.dir == Direction::Rtl)
            u.level = 1;
        else
            u.level = para == Direction::Rtl ? 2 : 0;
    }
}

}  // namespace

BidiClass class_of(char32_t c) {
    if (in(NSM_RANGES, c)) return BidiClass::NSM;
    if (in(AN_RANGES, c)) return BidiClass::AN;
    if (in(EN_RANGES, c)) return BidiClass::EN;
    // A neutral inside these blocks is not settled here but falls through to the tests below.
    if (in(R_RANGES, c) && !neutral_in_rtl_block(c)) return BidiClass::R;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return BidiClass::L;
    // U+00AA is the first alphabetic character past ASCII, so what is left below it needs no ICU
    // lookup.
    if (c < 0xAA) return BidiClass::ON;
    return is_alphabetic(c) ? BidiClass::L : BidiClass::ON;
}

std::optional<char32_t> mirror_of(char32_t c) {
    for (const auto& [a, b] : MIRROR_PAIRS) {
        if (c == a) return b;
        if (c == b) return a;
    }
    return std::nullopt;
}

namespace {

// A visual text's characters, the byte where each starts (and one entry for
// the end), and its units in logical order.
struct Reordering {
    // `offsets` is one longer than `chars`, so character k covers the bytes from offsets[k] to
    // offsets[k + 1].
    std::vector<char32_t> chars;
    std::vector<std::size_t> offsets;
    std::vector<Unit> units;
};

std::optional<Reordering> reorder(std::string_view visual) {
    // Right-to-left and Arabic-number characters all lie from U+0590 on:
    // the text is read character by character as decode reads it, and
    // only those characters are classified, before anything is copied. Most
    // text asked (a curly quote or a dash is enough to ask) holds none. A
    // byte that starts no well-formed sequence reads as U+FFFD.
    bool may_reorder = false;
    for (std::size_t pos = 0; pos < visual.size() && !may_reorder;) {
        if (static_cast<unsigned char>(visual[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::string_view rest = visual.substr(pos);
        const std::optional<char32_t> c = text::next_utf8(rest);
        if (c && *c >= 0x0590) {
            const BidiClass k = class_of(*c);
            may_reorder = k == BidiClass::R || k == BidiClass::AN;
        }
        // The decoder takes what it read off the front of `rest`; the length left tells where the
        // next character starts.
        pos = visual.size() - rest.size();
    }
    if (!may_reorder) return std::nullopt;
    Reordering out;
    out.chars.reserve(visual.size());
    out.offsets.reserve(visual.size() + 1);
    for (std::string_view rest = visual; !rest.empty();) {
        out.offsets.push_back(visual.size() - rest.size());
        // A malformed byte stays one character here but is written out as the three bytes of
        // U+FFFD, so the result can be longer than the input.
        out.chars.push_back(text::next_utf8(rest).value_or(U'\uFFFD'));
    }
    out.offsets.push_back(visual.size());
    const std::vector<char32_t>& cs = out.chars;
    std::vector<BidiClass> classes;
    classes.reserve(cs.size());
    bool any_rtl = false;
    for (char32_t c : cs) {
        const BidiClass k = class_of(c);
        any_rtl = any_rtl || k == BidiClass::R || k == BidiClass::AN;
        classes.push_back(k);
    }
    if (!any_rtl) return std::nullopt;

    std::vector<Unit>& units = out.units;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        // Joining a mark to the unit before it keeps it behind its base character when the run is
        // reversed.
        if (classes[i] == BidiClass::NSM && !units.empty()) {
            units.back().end = i + 1;
            continue;
        }
        // A mark with nothing before it stands alone as a neutral.
        const BidiClass k = classes[i] == BidiClass::NSM ? BidiClass::ON : classes[i];
        units.push_back(Unit{i, i + 1, k, std::nullopt, false, 0});
    }
    resolve_levels(units);

    std::uint8_t max_level = 0;
    // Stays empty when all levels are even, as for a lone Arabic number; then nothing moves, yet a
    // result is still returned.
    std::optional<std::uint8_t> lowest_odd;
    for (const Unit& u : units) {
        max_level = std::max(max_level, u.level);
        if (u.level % 2 == 1 && (!lowest_odd || u.level < *lowest_odd)) lowest_odd = u.level;
    }
    if (lowest_odd && max_level >= *lowest_odd) {
        // Reverses each run at level v or above, from the highest level down to the lowest odd
        // one. Units a b 1 2 c with levels 1 1 2 2 1 become a b 2 1 c at v = 2 and c 1 2 b a at v
        // = 1: the letters are turned, the number reads as before. Levels move with their units,
        // so the later pass still finds its runs.
        for (int v = max_level; v >= *lowest_odd; --v) {
            for (std::size_t i = 0; i < units.size();) {
                if (units[i].level < v) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < units.size() && units[j].level >= v) ++j;
                std::reverse(units.begin() + static_cast<std::ptrdiff_t>(i),
                             units.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
            }
        }
    }
    return out;
}

// The text of the units in their order; with `sources`, for each byte
// written the visual bytes of its character.
std::string reordered_text(const Reordering& r, std::vector<std::pair<std::size_t, std::size_t>>* sources) {
    std::string out;
    out.reserve(r.offsets.back());
    const auto put = [&](char32_t c, std::size_t k) {
        const std::size_t before = out.size();
        text::append_utf8(out, c);
        // Adds one equal entry per byte just written, counted from the output, because a replaced
        // character may differ in length from its source bytes.
        if (sources) sources->insert(sources->end(), out.size() - before, {r.offsets[k], r.offsets[k + 1]});
    };
    for (const Unit& u : r.units) {
        char32_t first = r.chars[u.start];
        // Only a neutral that ended at an odd level is swapped: "(" becomes ")" among Hebrew
        // letters but stays as it is in a left-to-right run.
        if (u.cls == BidiClass::ON && u.level % 2 == 1)
            if (const auto m = mirror_of(first)) first = *m;
        put(first, u.start);
        // The rest of a unit are marks, written in their given order even where the units around
        // them were reversed.
        for (std::size_t k = u.start + 1; k < u.end; ++k) put(r.chars[k], k);
    }
    return out;
}

}  // namespace

std::optional<std::string> logical_order(std::string_view visual) {
    const auto r = reorder(visual);
    if (!r) return std::nullopt;
    return reordered_text(*r, nullptr);
}

// For two Hebrew letters of two bytes each, the text holds the second letter first and the sources
// are {2, 4}, {2, 4}, {0, 2}, {0, 2}.
std::optional<ReorderedText> logical_order_with_sources(std::string_view visual) {
    const auto r = reorder(visual);
    if (!r) return std::nullopt;
    ReorderedText out;
    out.source.reserve(visual.size());
    out.text = reordered_text(*r, &out.source);
    return out;
}

// Uses the same reordering for the opposite direction. Unlike `logical_order` it also gives no
// value when the order comes out unchanged, as for a single Hebrew letter.
std::optional<std::string> visual_order(std::string_view logical) {
    auto visual = logical_order(logical);
    if (!visual || *visual == logical) return std::nullopt;
    return visual;
}

}  // namespace folivane_support::bidi
