/*
 * Feeds small CMap texts to parse_inner and checks the CMap that comes out, or that none does. A
 * text passes through bytes() into the parser together with a CMapResolver, the callback by which
 * usecmap turns a name into the source of a parent map. NO_RESOLVER knows no names, Sources serves
 * them from a map, and some tests pass lambdas of their own. The third argument is the nesting
 * depth, which starts at 0 except where the limit itself is checked. A refusal is an empty
 * optional, so a map is tested before it is read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"

namespace cmap_parse_test {

using namespace pdf_font::cmap;
using parse::parse_inner;

namespace {

// The span borrows the characters without copying them, so the text must outlive the parse that
// reads it.
std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Serves CMap texts by name; the strings live as long as the resolver's map.
struct Sources {
    // The transparent comparator std::less<> lets find() take the bytes of a CMapName directly,
    // without building a std::string for each lookup.
    std::map<std::string, std::string, std::less<>> texts;

    // The lambda captures this, so the Sources object must stay alive and in place for as long as
    // the returned resolver is used. A name that is not in the map gives nullopt, which makes the
    // usecmap that asked for it fail.
    CMapResolver resolver() const {
        return [this](CMapName name) -> std::optional<std::span<const std::uint8_t>> {
            auto it = texts.find(name.bytes());
            if (it == texts.end()) return std::nullopt;
            return bytes(it->second);
        };
    }
};

const CMapResolver NO_RESOLVER = [](CMapName) -> std::optional<std::span<const std::uint8_t>> { return std::nullopt; };

std::optional<CMap> parse_text(std::string_view text, const CMapResolver& resolver = NO_RESOLVER) {
    return parse_inner(bytes(text), resolver, 0);
}

}  // namespace

// One text goes through the metadata and the section kinds together, so that an answer can also
// show which section takes precedence when several hold the same code.
TEST(TextCMap, ReadsAWholeCMap) {
    const std::string_view text = R"(%!PS-Adobe-3.0 Resource-CMap
/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo 3 dict dup begin
  /Registry (Adobe) def
  /Ordering (Japan1) def
  /Supplement 6 def
end def
/CMapName /Test#2dH def
/CMapType 1 def
/XUID [1 10 25404 9991] def
/WMode 0 def
2 begincodespacerange
  <00> <80>
  <8140> <9FFC>
endcodespacerange
2 begincidrange
<20> <7e> 1
<8140> <817e> 633
endcidrange
1 begincidchar
<8150> 7
endcidchar
1 beginnotdefrange
<00> <1f> 231
endnotdefrange
1 beginbfchar
<01> <0041>
endbfchar
2 beginbfrange
<02> <04> <0061>
<05> <06> [<0078> (Y)]
endbfrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
)";
    auto map = parse_text(text);
    ASSERT_TRUE(map);
    // The escape #2d in the name stands for the hyphen, byte 0x2D, and is decoded before the name
    // is stored.
    EXPECT_EQ(map->metadata.name, "Test-H");
    EXPECT_EQ(map->metadata.writing_mode, WritingMode::Horizontal);
    ASSERT_TRUE(map->metadata.character_collection);
    EXPECT_EQ(map->metadata.character_collection->family.kind, CidFamily::Kind::AdobeJapan1);
    EXPECT_EQ(map->metadata.character_collection->supplement, 6);
    // The third number of a range is the code length in bytes, taken from the hex strings: <00>
    // has one byte, <8140> has two.
    EXPECT_EQ(map->codespace_ranges, (std::vector<CodespaceRange>{{0x00, 0x80, 1}, {0x8140, 0x9FFC, 2}}));
    // A CID range adds the offset into the range to its first CID: 0x21 - 0x20 + 1 = 2, and below
    // 0x8141 - 0x8140 + 633 = 634.
    EXPECT_EQ(map->lookup_cid_code(0x21, 1), 2u);
    EXPECT_EQ(map->lookup_cid_code(0x8141, 2), 634u);
    // The range from 0x8140 also covers this code and would give 633 + 16 = 649; the single entry
    // overrides it. The next code, 0x8151, is back in the range: 633 + 17 = 650.
    EXPECT_EQ(map->lookup_cid_code(0x8150, 2), 7u);
    EXPECT_EQ(map->lookup_cid_code(0x8151, 2), 650u);
    // A notdef range gives the same CID for its whole span, so code 5 yields 231 and not 236. It
    // also comes before the bf entry that this code has.
    EXPECT_EQ(map->lookup_cid_code(0x05, 1), 231u);
    EXPECT_EQ(map->lookup_bf_string_inner(0x01, true), BfString{U'A'});
    // The destination grows with the code: 0x61 + (0x04 - 0x02) = 0x63, the letter c.
    EXPECT_EQ(map->lookup_bf_string_inner(0x04, true), BfString{U'c'});
    // With an array, each code takes its own string: 0x05 the first and 0x06 the second, which may
    // be a literal string instead of a hex one.
    EXPECT_EQ(map->lookup_bf_string_inner(0x05, true), BfString{U'x'});
    EXPECT_EQ(map->lookup_bf_string_inner(0x06, true), BfString{U'Y'});
    EXPECT_FALSE(map->parent);
}

// Code spaces of two lengths make <41> and <0041> two codes; a lookup
// without a length, or of a length no entry has, answers by value.
TEST(TextCMap, MixedCodeSpacesKeyTextByCodeLength) {
    const auto map = parse_text(
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
        "1 beginbfchar <41> <0041> endbfchar 1 beginbfrange <0041> <0042> <0058> endbfrange");
    ASSERT_TRUE(map);
    // Two code lengths in the code spaces switch the bf entries to being keyed by length as well
    // as by value.
    EXPECT_TRUE(map->bf_entries.by_length());
    // The first three cases find an entry of their own length. Code 0x42 has no one-byte entry, so
    // the two-byte one answers with Y. For lengths 0 and 3 the value 0x41 fits both entries, and
    // the two-byte one gives X.
    const struct {
        std::uint32_t code;
        std::uint8_t length;
        char32_t text;
    } cases[] = {{0x41, 1, U'A'}, {0x41, 2, U'X'}, {0x42, 2, U'Y'}, {0x42, 1, U'Y'}, {0x41, 0, U'X'}, {0x41, 3, U'X'}};
    for (const auto& c : cases)
        EXPECT_EQ(map->lookup_bf_string_inner(c.code, c.length, false), BfString{c.text})
            << c.code << " of " << int{c.length};
    const auto single =
        parse_text("1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0041> <0061> endbfchar");
    ASSERT_TRUE(single);
    // With code spaces of one length the length plays no part, so asking for 0x41 as a one-byte
    // code still finds <0041>.
    EXPECT_FALSE(single->bf_entries.by_length());
    EXPECT_EQ(single->lookup_bf_string_inner(0x41, 1, false), BfString{U'a'});
}

// One bad entry refuses the whole parse; no partly filled CMap is returned.
TEST(TextCMap, RefusedInputs) {
    struct Case {
        std::string_view why;
        std::string_view text;
    };
    // The reasons name the rule each text breaks. For example, <00> <02> spans three codes, so an
    // array of two strings is too short, while a longer array is accepted in the next test.
    const Case cases[] = {
        {"usecmap without a name", "usecmap"},
        {"usecmap of an unknown name", "/Nowhere usecmap"},
        {"negative CID", "1 begincidrange <00> <10> -1 endcidrange"},
        {"CID not a number", "1 begincidchar <00> (x) endcidchar"},
        {"too few array strings", "1 beginbfrange <00> <02> [<0041> <0042>] endbfrange"},
        {"bfrange destination neither string nor array", "1 beginbfrange <00> <02> 5 endbfrange"},
        {"empty bfchar destination", "1 beginbfchar <00> <> endbfchar"},
        {"bfchar destination not a string", "1 beginbfchar <00> /A endbfchar"},
        {"codespace lengths differ", "1 begincodespacerange <00> <0080> endcodespacerange"},
        {"data end inside a section", "1 begincidchar <20> 1"},
        {"number where an entry begins", "1 begincidchar 5 endcidchar"},
        {"other keyword where an entry begins", "1 begincidchar endcidrange"},
        {"empty code", "1 begincidchar <> 1 endcidchar"},
        {"code of five bytes", "1 begincidchar <0102030405> 1 endcidchar"},
        {"undecodable code", "1 begincidchar <4G> 1 endcidchar"},
        {"procedure inside a section", "1 begincidchar {x} endcidchar"},
    };
    for (const Case& c : cases) EXPECT_FALSE(parse_text(c.text)) << c.why;
}

TEST(TextCMap, AcceptedEdgeCases) {
    // A CID of 3.7 is stored as 3.
    auto real = parse_text("1 begincidrange <00> <10> 3.7 endcidrange");
    ASSERT_TRUE(real);
    EXPECT_EQ(real->lookup_cid_code(0x00, 1), 3u);

    // Strings beyond the codes of a bfrange array are ignored; low above high adds nothing.
    auto extra = parse_text("2 beginbfrange <00> <01> [<41> <42> <43>] <05> <04> [] endbfrange");
    ASSERT_TRUE(extra);
    // Codes 0 and 1 take <41> and <42>, and <43> is left over. The second range is inverted and
    // spans no codes, so its empty array is not too short and adds no entry.
    EXPECT_EQ(extra->bf_entries.size(), 2u);
    EXPECT_EQ(extra->lookup_bf_string_inner(0x01, true), BfString{U'B'});

    // Odd-length destinations read as if a zero byte stood in front.
    auto odd = parse_text("2 beginbfchar <01> <41> <02> <004142> endbfchar");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->lookup_bf_string_inner(0x01, true), BfString{U'A'});
    // With the zero byte in front, <004142> becomes 00 00 41 42, the units U+0000 and U+4142. In
    // UTF-8 that is one zero byte and E4 85 82; the explicit size of 4 keeps the zero from ending
    // the string.
    EXPECT_EQ(odd->lookup_bf_string_inner(0x02, true), BfString{std::string("\0\xE4\x85\x82", 4)});

    // The range takes the low code's length; the high code's length is not checked.
    auto mixed = parse_text("1 begincidrange <10> <0020> 0 endcidrange");
    ASSERT_TRUE(mixed);
    // The entry is filed under one byte, the length of <10>, although <0020> has two.
    EXPECT_EQ(mixed->cid_ranges.ranges(1).size(), 1u);
    // 0x1F - 0x10 + 0 = 0x0F.
    EXPECT_EQ(mixed->lookup_cid_code(0x1F, 1), 0x0Fu);

    // Operators inside comments are never read; unreadable tokens are skipped.
    auto noisy = parse_text("% 1 begincidchar <00> 1\n) } { ] >\n1 begincidchar <00> 9 endcidchar\n(unterminated");
    ASSERT_TRUE(noisy);
    EXPECT_EQ(noisy->lookup_cid_code(0x00, 1), 9u);
    // A single range shows that the entry in the comment was not added and then overridden. The
    // unterminated string at the end stands outside a section, where it does not refuse the parse.
    EXPECT_EQ(noisy->cid_ranges.ranges(1).size(), 1u);

    // An empty source is an empty CMap.
    auto empty = parse_text("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->metadata.name);
}

TEST(TextCMap, Metadata) {
    // Parses a text and returns its character collection. It uses EXPECT_TRUE because the fatal
    // ASSERT macros need a function returning void; after a failed parse it returns nullopt.
    const auto collection = [](std::string_view text) {
        auto map = parse_text(text);
        EXPECT_TRUE(map) << text;
        return map ? map->metadata.character_collection : std::nullopt;
    };
    const auto dict = collection("/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> def");
    const auto ops = collection(
        "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (GB1) def /Supplement 2 def end def");
    ASSERT_TRUE(dict);
    // The dictionary form and the begin/def form must yield the same collection.
    EXPECT_EQ(dict, ops);
    EXPECT_EQ(dict->family.kind, CidFamily::Kind::AdobeGB1);
    EXPECT_EQ(dict->supplement, 2);

    // A collection needs all three entries. Without a numeric supplement there is none, yet the
    // parse itself still succeeds.
    EXPECT_FALSE(collection("/Registry (Adobe) /Ordering (Japan1)"));
    EXPECT_FALSE(collection("/Registry (Adobe) /Ordering (Japan1) /Supplement (x)"));
    // Registry and ordering may be names or strings: #20 decodes to a space and <4F7264> to "Ord".
    // The supplement 1.9 is cut to 1.
    const auto names = collection("/Registry /My#20Reg /Ordering <4F7264> /Supplement 1.9");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->family, (CidFamily{CidFamily::Kind::Custom, "My Reg", "Ord"}));
    EXPECT_EQ(names->supplement, 1);

    struct Mode {
        std::string_view text;
        std::optional<WritingMode> mode;
    };
    // Only the numbers 0 and 1 set a mode. The last case shows that a later bad value clears an
    // earlier good one instead of leaving it in force.
    for (const Mode& m : {Mode{"/WMode 1", WritingMode::Vertical}, Mode{"/WMode 1.0", WritingMode::Vertical},
                          Mode{"/WMode 0", WritingMode::Horizontal}, Mode{"/WMode 2", std::nullopt},
                          Mode{"/WMode (1)", std::nullopt}, Mode{"/WMode 1 /WMode 7", std::nullopt}}) {
        auto map = parse_text(m.text);
        ASSERT_TRUE(map) << m.text;
        EXPECT_EQ(map->metadata.writing_mode, m.mode) << m.text;
    }

    // A CMapName given as a string instead of a literal name is ignored, and the parse goes on.
    auto bad_name = parse_text("/CMapName (NotAName) def");
    ASSERT_TRUE(bad_name);
    EXPECT_FALSE(bad_name->metadata.name);
}

TEST(TextCMap, BinarySourcesNeverReadAsText) {
    // Starts with the binary magic: the binary reader refuses it, even though
    // the rest would be fine CMap text.
    EXPECT_FALSE(parse_text("bcmap 1 begincidchar <00> 1 endcidchar"));
    // The five magic bytes alone are enough to choose the binary reader, which refuses them for
    // want of content.
    EXPECT_FALSE(parse_text("bcmap"));
    // Shorter than the magic: text.
    EXPECT_TRUE(parse_text("bcma"));
}

TEST(TextCMap, UsecmapChainsStopAfterSixteenLevels) {
    // L0 uses L1, ..., each adding one code; the last level has no parent.
    const auto chain = [](int levels) {
        Sources sources;
        // Level i maps the one-byte code i to CID 100 + i, so a CID tells which level answered.
        for (int i = 0; i < levels; ++i) {
            std::string text = fmt::format("1 begincidchar <{:02x}> {} endcidchar\n", i, 100 + i);
            if (i + 1 < levels) text += fmt::format("/L{} usecmap\n", i + 1);
            sources.texts[fmt::format("L{}", i)] = text;
        }
        return sources;
    };
    const Sources sixteen = chain(16);
    auto ok = parse_inner(bytes(sixteen.texts.at("L0")), sixteen.resolver(), 0);
    ASSERT_TRUE(ok);
    // Code 0x0F is defined only in L15, so the lookup must pass through fifteen parents to reach
    // 100 + 15 = 115.
    EXPECT_EQ(ok->lookup_cid_code(0x0F, 1), 115u);
    EXPECT_EQ(ok->lookup_cid_code(0x00, 1), 100u);

    const Sources seventeen = chain(17);
    // L0 is parsed at depth 0 and L15 at depth 15; L16 would be one level too deep, and its
    // refusal carries up to L0.
    EXPECT_FALSE(parse_inner(bytes(seventeen.texts.at("L0")), seventeen.resolver(), 0));
    // A map that names itself runs into the same limit instead of looping.
    Sources self;
    self.texts["Self"] = "/Self usecmap";
    EXPECT_FALSE(parse_inner(bytes(self.texts.at("Self")), self.resolver(), 0));
    // The depth is checked on entry too: this text has no usecmap and would parse at depth 0.
    EXPECT_FALSE(parse_inner(bytes("1 begincidchar <00> 1 endcidchar"), NO_RESOLVER, parse::MAX_DEPTH + 1));
}

TEST(TextCMap, UsecmapUsesTheLastLiteralNameAndTheLastParentWins) {
    Sources sources;
    sources.texts["A"] = "1 begincidchar <01> 11 endcidchar";
    sources.texts["B"] = "1 begincidchar <01> 22 endcidchar";
    sources.texts["Broken"] = "1 begincidchar <01> -5 endcidchar";
    // The first usecmap takes A and the second takes B. The /WMode key between B and its usecmap
    // does not replace the remembered name, unlike /CMapType below.
    auto map = parse_inner(bytes("/A usecmap /B /WMode 1 def usecmap"), sources.resolver(), 0);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->parent);
    EXPECT_EQ(map->lookup_cid_code(0x01, 1), 22u);
    // A parent that resolves but does not parse, here for its negative CID, refuses the child as
    // well.
    EXPECT_FALSE(parse_inner(bytes("/Broken usecmap"), sources.resolver(), 0));
    // Any other literal name becomes the name that usecmap uses.
    EXPECT_FALSE(parse_inner(bytes("/A /CMapType 1 def usecmap"), sources.resolver(), 0));
    // A name that cannot be decoded clears the last name.
    EXPECT_FALSE(parse_inner(bytes("/A /Bad#G1 usecmap"), sources.resolver(), 0));
}

TEST(TextCMap, UsecmapOfABuiltInCMap) {
    const CMapResolver resolver = bcmap::embedded::load_embedded;
    auto map = parse_inner(bytes("/UniJIS-UCS2-H usecmap 1 begincidchar <0041> 1 endcidchar"), resolver, 0);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->parent);
    EXPECT_EQ(map->parent->metadata.name, "UniJIS-UCS2-H");
    // The child's own entry comes before whatever the built-in parent has for the same code.
    EXPECT_EQ(map->lookup_cid_code(0x0041, 2), 1u);
    // U+3042 HIRAGANA LETTER A is CID 843 in Adobe-Japan1.
    EXPECT_EQ(map->lookup_cid_code(0x3042, 2), 843u);
}

// Repeated usecmaps, and sources that name themselves, must not multiply the
// work at every level: each named parent is parsed once per level at most.
TEST(TextCMap, RepeatedUsecmapsParseEachParentOnce) {
    std::string self_text;
    // A hundred references in every text: parsing each one anew would multiply the work by a
    // hundred at each level.
    for (int i = 0; i < 50; ++i) self_text += "/Self usecmap /Other usecmap\n";
    std::map<std::string, int, std::less<>> calls;
    const CMapResolver counting = [&](CMapName name) -> std::optional<std::span<const std::uint8_t>> {
        ++calls[std::string(name.bytes())];
        return bytes(self_text);
    };
    // Endless self-reference: refused at the depth limit after one parse per name and level.
    EXPECT_FALSE(parse_inner(bytes(self_text), counting, 0));
    // Sixteen levels with one parse per name give at most sixteen calls for each name.
    EXPECT_LE(calls["Self"], 16);
    EXPECT_LE(calls["Other"], 16);

    std::string repeated;
    for (int i = 0; i < 1000; ++i) repeated += "/Leaf usecmap ";
    repeated += "1 begincidchar <01> 5 endcidchar";
    calls.clear();
    const std::string leaf = "1 begincidchar <02> 6 endcidchar";
    const CMapResolver to_leaf = [&](CMapName name) -> std::optional<std::span<const std::uint8_t>> {
        ++calls[std::string(name.bytes())];
        return bytes(leaf);
    };
    auto map = parse_inner(bytes(repeated), to_leaf, 0);
    ASSERT_TRUE(map);
    // The resolver is asked once for a thousand uses of the same name, and the parent is still
    // attached, as code 2 shows below.
    EXPECT_EQ(calls["Leaf"], 1);
    EXPECT_EQ(map->lookup_cid_code(0x01, 1), 5u);
    EXPECT_EQ(map->lookup_cid_code(0x02, 1), 6u);
    // A later failing usecmap still refuses the whole parse.
    EXPECT_FALSE(parse_inner(
        bytes(repeated + " /Missing usecmap"),
        [&](CMapName name) -> std::optional<std::span<const std::uint8_t>> {
            if (name.bytes() == "Missing") return std::nullopt;
            return bytes(leaf);
        },
        0));
}

}  // namespace cmap_parse_test
