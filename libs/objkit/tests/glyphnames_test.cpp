// The glyph-name table against the glyph list as fontTools reads it, with
// the table's exceptions applied here on their own, and against the standard
// fonts' copy of the list it reads; its misses; and that a lookup never
// allocates.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_set>

#include "folivane_objkit/encodings/glyphnames.hpp"
#include "folivane_test/counting_allocator.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace glyphnames_test {

namespace {

using folivane_objkit::encodings::glyphnames::Glyph;
using Table = std::map<std::string, std::uint16_t, std::less<>>;

constexpr const char* PYTHON = "/usr/bin/python3";

struct Changes {
    std::vector<std::string> removed;
    std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> changed;  // name: new, old
    Table added;
};

// The exceptions as removals, changes and additions, as the tests below
// state them of the list.
Changes read_changes() {
    Changes changes;
    for (const auto& e : folivane_objkit::encodings::glyphnames::exceptions()) {
        const std::string name(e.name);
        if (!e.value) {
            changes.removed.push_back(name);
        } else if (e.list_value) {
            changes.changed[name] = {*e.value, *e.list_value};
        } else {
            changes.added[name] = *e.value;
        }
    }
    return changes;
}

// The glyph list as fontTools parses it: each name with its first code point.
std::optional<Table> fonttools_list() {
    const auto r = folivane_test::run_tool(
        fmt::format("{} -c \"\nfrom fontTools import agl\nfor n, u in agl.LEGACY_AGL2UV.items():\n  print(n, "
                    "u[0])\"",
                    PYTHON),
        folivane_test::Stderr::Discard);
    if (r.status != 0) return std::nullopt;
    Table list;
    std::istringstream in(r.output);
    std::string name;
    long cp = 0;
    while (in >> name >> cp) list[name] = static_cast<std::uint16_t>(cp);
    return list;
}

// The list and the table it becomes, read once per run.
struct Expected {
    Table list;
    Table table;
    Changes changes;
};

const Expected* expected() {
    static const std::optional<Expected> made = []() -> std::optional<Expected> {
        auto list = fonttools_list();
        if (!list) return std::nullopt;
        Expected e{*list, *list, read_changes()};
        for (const auto& name : e.changes.removed) e.table.erase(name);
        for (const auto& [name, values] : e.changes.changed) e.table[name] = values.first;
        for (const auto& [name, value] : e.changes.added) e.table[name] = value;
        return e;
    }();
    return made ? &*made : nullptr;
}

#define REQUIRE_FONTTOOLS()                                                         \
    const Expected* data = expected();                                              \
    if (!data) GTEST_SKIP() << "no python3-fonttools (fontTools.agl) to list from"; \
    static_cast<void>(data)

std::optional<std::uint16_t> in_table(const Table& table, std::string_view name) {
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

TEST(GlyphNames, EdgeCases) {
    using V = std::optional<std::uint16_t>;
    const std::vector<std::pair<std::string, V>> cases = {
        {"A", 0x0041},
        {"z", 0x007A},
        {"[", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {std::string(1, '\0'), std::nullopt},
        {"\xC3", std::nullopt},
        {"AE", 0x00C6},
        {"ae", 0x00E6},
        {"Alpha", 0x0391},
        {"ALPHA", std::nullopt},
        {"Ohm", 0x2126},
        {"Omega", 0x2126},
        {"Omegagreek", 0x03A9},
        {"afii10017", 0x0410},
        {"dalethatafpatah", 0x05D3},
        {"lammeemjeeminitialarabic", 0xFEDF},
        {"rehyehaleflamarabic", 0x0631},
        {"phi", 0x03C6},
        {"phi1", std::nullopt},
        {"phi2", 0x03D5},
        {"heart", 0x2661},
        {"heart2", 0x2665},
        {"diamond", 0x2662},
        {"diamond2", 0x2666},
        {"dotlessj", 0x0237},
        {"dotlessj2", 0xF6BE},
        {"arrowvertex", 0x2195},
        {"braceex2", 0xF8F4},
        {"slash", 0x002F},
        {"slashBig", 0x2215},
        {"parenleftbigg", 0x0028},
        {"ffi", 0xFB03},
        {"f_f_i", 0xFB03},
        {"f_f_f", std::nullopt},
        {"hyphen_alt", 0x2010},
        {"emptyslot", 0xD801},
        {"ascendercompwordmark", 0xD80A},
        {"twelveudash", 0xF6DE},
        {"A.sc", std::nullopt},
        {"space ", std::nullopt},
        {"space", 0x0020},
        {"uni0041", std::nullopt},
        {"u0041", std::nullopt},
        {"a1", std::nullopt},
        {"a191", std::nullopt},
        {"whitediamondcontainingblacksmalldiamond", 0x25C8},
        {"whitediamondcontainingblacksmalldiamondx", std::nullopt},
        {std::string(40, 'a'), std::nullopt},
        {std::string(1000, 'a'), std::nullopt},
        // TeX's values for these five, not the curly signs, the reversed
        // triangles or a placeholder code.
        {"triangleleft", 0x25C1},
        {"triangleright", 0x25B7},
        {"precedesequal", 0x2AAF},
        {"followsequal", 0x2AB0},
        {"interrobangdown", 0x2E18},
        // Lossy on purpose: one "S" for the sharp s, and the small capitals
        // that stand for no character.
        {"Germandbls", 0x0053},
        {"SS", 0x0053},
        {"Germandbls2", 0x1E9E},
        {"Germandblssmall", 0xD803},
        {"FFLsmall", 0xD808},
        {"contintegral", std::nullopt},
        {"contintegraltext", 0x222E},
        {"coproduct", 0x2A3F},
        {"coproductdisplay", 0x2210},
        {"intersection", 0x2229},
        {"intersectiondisplay", 0x22C2},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(Glyph::from_name(name), value) << "'" << name << "'";
}

TEST(GlyphNames, EveryNameAgreesWithFontToolsAndTheChanges) {
    REQUIRE_FONTTOOLS();
    const auto& [list, table, changes] = *data;
    EXPECT_EQ(list.size(), 4281u);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& e) { return e.first.size() == 1; }), 52);
    // What the changes file states of the list holds in fontTools' copy.
    EXPECT_EQ(changes.removed, std::vector<std::string>{"phi1"});
    EXPECT_EQ(list.at("phi1"), 0x03D5);
    EXPECT_EQ(changes.changed.size(), 9u);
    for (const auto& [name, values] : changes.changed) EXPECT_EQ(list.at(name), values.second) << name;
    EXPECT_EQ(changes.added.size(), 215u);
    for (const auto& [name, value] : changes.added) EXPECT_FALSE(list.contains(name)) << name;
    EXPECT_EQ(table.size(), 4495u);
    for (const auto& [name, value] : table) ASSERT_EQ(Glyph::from_name(name), value) << name;
    EXPECT_EQ(Glyph::from_name("phi1"), std::nullopt);
}

TEST(GlyphNames, ListNamesAgreeWithTheStandardFontsTable) {
    REQUIRE_FONTTOOLS();
    std::size_t compared = 0;
    for (const auto& [name, value] : data->list) {
        if (name == "phi1" || data->changes.changed.contains(name)) continue;
        const auto* entry = pdf_standard_fonts::generated::glyph_names::lookup(name);
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_EQ(Glyph::from_name(name), static_cast<std::uint16_t>(entry->code_points[0])) << name;
        ++compared;
    }
    EXPECT_EQ(compared, 4281u - 1 - 9);
}

// Names of 1 to 40 bytes over the letters, digits, "_" and "."; the same
// seed each run.
template <class F>
void random_names(std::size_t count, F&& each) {
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
    std::mt19937_64 random(47101);
    std::array<char, 40> name{};
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = 1 + random() % 40;
        for (std::size_t k = 0; k < length; ++k) name[k] = ALPHABET[random() % ALPHABET.size()];
        each(std::string_view(name.data(), length));
    }
}

TEST(GlyphNames, Misses) {
    REQUIRE_FONTTOOLS();
    const auto& table = data->table;
    std::unordered_set<std::string_view> names;
    for (const auto& [name, value] : table) names.insert(name);
    std::size_t misses = 0, wrong = 0;
    std::string first_wrong;
    random_names(1'000'000, [&](std::string_view name) {
        const auto found = Glyph::from_name(name);
        const bool is_name = names.contains(name);
        if (!is_name) ++misses;
        if (is_name ? found != in_table(table, name) : found.has_value()) {
            if (wrong++ == 0) first_wrong = name;
        }
    });
    EXPECT_EQ(wrong, 0u) << "first: " << first_wrong;
    // About 2 % are one-letter names, which hit.
    EXPECT_GT(misses, 970'000u);
    // Near spellings of every name miss unless they are names themselves.
    for (const auto& [name, value] : table) {
        for (const std::string& near : {name + ".sc", name + " ", " " + name, name.substr(0, name.size() - 1)}) {
            ASSERT_EQ(Glyph::from_name(near), in_table(table, near)) << "'" << near << "'";
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string flipped = name;
            const char c = flipped[i];
            if (c >= 'a' && c <= 'z') {
                flipped[i] = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                flipped[i] = static_cast<char>(c - 'A' + 'a');
            } else {
                continue;
            }
            ASSERT_EQ(Glyph::from_name(flipped), in_table(table, flipped)) << flipped;
        }
    }
}

TEST(GlyphNames, LookupsNeverAllocate) {
    REQUIRE_FONTTOOLS();
    std::vector<std::string_view> names;
    for (const auto& [name, value] : data->table) names.emplace_back(name);
    std::size_t found = 0;
    EXPECT_EQ(folivane_test::allocations_of([&] {
                  for (const auto name : names) found += Glyph::from_name(name).has_value();
                  random_names(1'000'000, [&](std::string_view name) { found += Glyph::from_name(name).has_value(); });
              }),
              0u);
    EXPECT_GE(found, 4495u);
}

// Each exception says what the standard fonts' list (the one the table
// reads) gives for its name, each name comes once, and every other list name
// reads as the list says: so an exception that no longer departs, or a list
// name that an exception shadows by mistake, fails here.
TEST(GlyphNames, ExceptionsStateTheListTheTableReads) {
    namespace list = pdf_standard_fonts::generated::glyph_names;
    std::set<std::string_view> seen;
    for (const auto& e : folivane_objkit::encodings::glyphnames::exceptions()) {
        EXPECT_TRUE(seen.insert(e.name).second) << e.name << " twice";
        const auto* entry = list::lookup(e.name);
        if (e.list_value) {
            ASSERT_NE(entry, nullptr) << e.name;
            EXPECT_EQ(entry->code_points[0], *e.list_value) << e.name;
            EXPECT_NE(e.value, e.list_value) << e.name << " departs from nothing";
        } else {
            EXPECT_EQ(entry, nullptr) << e.name << " is in the list";
            EXPECT_TRUE(e.value.has_value()) << e.name;
        }
        EXPECT_EQ(Glyph::from_name(e.name), e.value) << e.name;
    }
    EXPECT_EQ(seen.size(), 225u);
    std::size_t listed = 0;
    for (std::size_t i = 0; i < list::size(); ++i) {
        const auto& entry = list::entry(i);
        if (seen.contains(entry.name())) continue;
        ASSERT_EQ(Glyph::from_name(entry.name()), static_cast<std::uint16_t>(entry.code_points[0])) << entry.name();
        ++listed;
    }
    EXPECT_EQ(listed, 4281u - 10);
}

}  // namespace

}  // namespace glyphnames_test
