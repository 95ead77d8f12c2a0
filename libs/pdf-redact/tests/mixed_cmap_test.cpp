// A composite font whose embedded CMap mixes one- and two-byte codes on a
// line, as the Shift-JIS and EUC encodings do: search finds each word, the
// page's text reads as pdftotext reads it, and redacting one word takes that
// word's glyphs and nothing else, under a box that covers their ink.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/text.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_redact/search_and_redact.hpp"

namespace mixed_cmap_test {
namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_test::PdfBuilder;
using folivane_test::Pnm;
using folivane_test::TempDir;

constexpr const char* SERIF = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// A line whose Å stands above the ascent the font declares (683, Times'
// own), its ring past any box drawn to it.
constexpr std::string_view ACCENTS =
    "\xc3\x85sa \xc3\x89"
    "cole \xc3\x85ngstr\xc3\xb6m jog";

// How the CMap lays out its codes. Like Shift-JIS: one byte from <00> to
// <80> (ASCII consonants and the space here), two from <8140> to <9FFC>
// (vowels and accented letters). Or the other way round: two bytes below
// <8000>, a range whose codes are their CIDs, and one byte from <80> for
// the accented letters, where a code's value alone is no guide (<81> is Å,
// <0081> another glyph).
enum class Layout { ShiftJisLike, HighHalfOneByte };

struct MixedCase {
    const char* name;
    Layout layout;
    // The lines, 40 pt apart from the top one, and the word redacted.
    std::vector<std::string_view> lines;
    std::string_view redacted;
    // Codes given instead of the next free one of their length.
    std::map<char32_t, std::uint32_t> chosen = {};
};

void PrintTo(const MixedCase& k, std::ostream* out) { *out << k.name; }

std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string hex_code(std::uint32_t code, int bytes) { return fmt::format("{:0{}X}", code, 2 * bytes); }

// The one-page PDF showing the case's lines at 14 pt in Liberation Serif,
// embedded whole as a CIDFontType2 font (CIDs are glyph indices) under an
// embedded CMap of its layout, each line one string; empty when the font
// cannot be read.
std::string line_page(const MixedCase& k) {
    const Layout layout = k.layout;
    const std::string serif = file_bytes(SERIF);
    const auto face =
        pdf_font::sfnt::Face::parse(std::span(reinterpret_cast<const std::uint8_t*>(serif.data()), serif.size()));
    if (!face) return {};
    std::set<char32_t> chars;
    for (const std::string_view line : k.lines)
        for (std::string_view rest = line; !rest.empty();)
            chars.insert(folivane_support::text::next_utf8(rest).value_or(U'?'));
    // Each character's code (value and length) and glyph.
    struct Code {
        std::uint32_t value;
        int length;
        std::uint32_t glyph;
    };
    std::map<char32_t, Code> codes;
    // The one-byte codes are chosen so that the two-byte codes of the same
    // values draw glyphs of no height above the ascent.
    constexpr std::array<std::uint32_t, 3> ONE_BYTE{0x81, 0xA8, 0xA9};
    std::uint32_t next_two = 0x8140;
    std::size_t next_one = 0;
    for (const char32_t c : chars) {
        const auto glyph = face->unicode_glyph(c);
        if (!glyph || *glyph >= 0x8000) return {};
        const bool ascii = c < 0x80;
        const bool vowel = std::u32string_view(U"aeiou").find(c) != std::u32string_view::npos;
        if (const auto chosen = k.chosen.find(c); chosen != k.chosen.end())
            codes[c] = Code{chosen->second, chosen->second > 0xFF ? 2 : 1, *glyph};
        else if (layout == Layout::ShiftJisLike)
            codes[c] = ascii && !vowel ? Code{c, 1, *glyph} : Code{next_two++, 2, *glyph};
        else
            codes[c] = ascii ? Code{*glyph, 2, *glyph} : Code{ONE_BYTE.at(next_one++), 1, *glyph};
    }
    std::string cids, unicode, widths;
    for (const auto& [c, code] : codes) {
        if (layout == Layout::ShiftJisLike || code.length == 1)
            cids += fmt::format("<{}> {}\n", hex_code(code.value, code.length), code.glyph);
        unicode += fmt::format("<{}> <{:04X}>\n", hex_code(code.value, code.length), static_cast<std::uint32_t>(c));
        widths +=
            fmt::format(" {} [{}]", code.glyph, face->advance(code.glyph).value_or(0) * 1000 / face->units_per_em());
    }
    const std::string ranges = layout == Layout::ShiftJisLike
                                   ? "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange"
                                   : "2 begincodespacerange <0000> <7FFF> <80> <FF> endcodespacerange";
    const std::string identity_half =
        layout == Layout::HighHalfOneByte ? "1 begincidrange <0000> <7FFF> 0 endcidrange\n" : "";
    std::string content;
    double y = 160;
    for (const std::string_view line : k.lines) {
        std::string shown;
        for (std::string_view rest = line; !rest.empty();) {
            const Code& code = codes.at(folivane_support::text::next_utf8(rest).value_or(U'?'));
            shown += hex_code(code.value, code.length);
        }
        content += fmt::format("BT /F1 14 Tf 20 {} Td <{}> Tj ET\n", y, shown);
        y -= 40;
    }

    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto encoding = b.add_stream(
        "/Type /CMap /CMapName /Mixed-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>",
        fmt::format("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> def /CMapName /Mixed-H def /CMapType 1 def {}\n{}{} "
                    "begincidchar\n{}endcidchar endcmap CMapName currentdict /CMap defineresource pop end end",
                    ranges, identity_half, std::count(cids.begin(), cids.end(), '\n'), cids));
    const auto to_unicode = b.add_stream(
        "", fmt::format("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry "
                        "(Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Mixed-UCS def /CMapType 2 def {}\n{} "
                        "beginbfchar\n{}endbfchar endcmap CMapName currentdict /CMap defineresource pop end end",
                        ranges, codes.size(), unicode));
    const std::string packed = folivane_test::flate(serif);
    const auto file = b.add_stream(fmt::format("/Filter /FlateDecode /Length1 {}", serif.size()), packed);
    const auto descriptor = b.add(fmt::format(
        "<< /Type /FontDescriptor /FontName /Mixed /Flags 6 /FontBBox [-177 -303 1007 981] /Ascent 683 /Descent -217 "
        "/CapHeight 662 /ItalicAngle 0 /StemV 80 /FontFile2 {} >>",
        PdfBuilder::ref(file)));
    const auto descendant = b.add(fmt::format(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mixed /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor {} /CIDToGIDMap /Identity /DW 1000 /W [{}] >>",
        PdfBuilder::ref(descriptor), widths));
    const auto font = b.add(fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Mixed /Encoding {} /DescendantFonts [{}] /ToUnicode {} >>",
        PdfBuilder::ref(encoding), PdfBuilder::ref(descendant), PdfBuilder::ref(to_unicode)));
    const auto stream = b.add_stream("", content);
    const auto leaf = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 240 200] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(font), PdfBuilder::ref(stream)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(leaf)));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

std::string saved(Document doc) {
    Bytes bytes;
    folivane_objkit::writer::VecSink sink(bytes);
    EXPECT_TRUE(doc.save_internal(sink).has_value());
    return std::string(bytes.begin(), bytes.end());
}

std::string peer_output(const TempDir& dir, const std::string& name, const std::string& pdf,
                        const std::string& command) {
    const auto file = dir.file(name + ".pdf");
    folivane_test::write_file(file, pdf);
    return folivane_test::run_tool(fmt::format(fmt::runtime(command), file.string()), folivane_test::Stderr::Merge)
        .output;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// A word of `pdftotext -bbox`: its text, left and right edge and the top of
// its line (from the page's top).
struct PlacedWord {
    std::string text;
    double x0, x1, y;
};

std::vector<PlacedWord> peer_words(const std::string& html) {
    static const std::regex WORD(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="[-\d.]+">([^<]*)</word>)re");
    std::vector<PlacedWord> out;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), WORD); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        out.push_back({m[4].str(), std::stod(m[1].str()), std::stod(m[3].str()), std::stod(m[2].str())});
    }
    return out;
}

// Four pixels a point.
constexpr int PX = 4;

Pnm drawn(const TempDir& dir, const std::string& name, const std::string& pdf) {
    const auto file = dir.file(name + ".pdf");
    folivane_test::write_file(file, pdf);
    const auto base = dir.file(name);
    const auto run = folivane_test::run_tool(
        fmt::format("pdftoppm -r {} -gray -singlefile '{}' '{}'", 72 * PX, file.string(), base.string()),
        folivane_test::Stderr::Discard);
    EXPECT_EQ(run.status, 0);
    return folivane_test::read_pnm(base.string() + ".pgm");
}

class MixedCodeLine : public ::testing::TestWithParam<MixedCase> {};

TEST_P(MixedCodeLine, ReadsSearchesAndRedactsWordByWord) {
    for (const char* tool : {"pdftotext", "pdftoppm", "qpdf"})
        if (!folivane_test::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    if (file_bytes(SERIF).empty()) GTEST_SKIP() << SERIF << " is missing";
    const MixedCase& k = GetParam();
    std::string all_lines;
    for (const std::string_view line : k.lines) all_lines += std::string(line) + "\n";
    const std::string whole = line_page(k);
    ASSERT_FALSE(whole.empty()) << "the fixture's font could not be read";
    TempDir dir("mixed-cmap");

    // The page reads as pdftotext reads it.
    const std::string peer_text = peer_output(dir, "whole", whole, "pdftotext '{}' -");
    ASSERT_EQ(words_of(peer_text), words_of(all_lines)) << peer_text;
    Document doc = redact_test::load(whole);
    std::string ours;
    for (const auto& block : folivane_extract::text::extract_text(doc)) ours += block.text + "\n";
    EXPECT_EQ(words_of(ours), words_of(peer_text)) << ours;

    // Each word is found once, its box over the word as pdftotext places
    // it and clear of the words beside it on its line.
    const auto placed = peer_words(peer_output(dir, "boxes", whole, "pdftotext -bbox '{}' -"));
    ASSERT_EQ(placed.size(), words_of(all_lines).size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const PlacedWord& word = placed[i];
        auto found = pdf_redact::search_redact::find_matches(doc, word.text, {});
        ASSERT_TRUE(found.has_value()) << found.error().to_string();
        ASSERT_EQ(found->size(), 1U) << word.text;
        EXPECT_EQ((*found)[0].text, word.text);
        ASSERT_EQ((*found)[0].boxes.size(), 1U) << word.text;
        const auto& box = (*found)[0].boxes[0];
        EXPECT_LE(box[0], word.x0 + 0.5) << word.text;
        EXPECT_GE(box[2], word.x1 - 0.5) << word.text;
        if (i > 0 && placed[i - 1].y == word.y) {
            EXPECT_GT(box[0], placed[i - 1].x1 - 0.5) << word.text;
        }
        if (i + 1 < placed.size() && placed[i + 1].y == word.y) {
            EXPECT_LT(box[2], placed[i + 1].x0 + 0.5) << word.text;
        }
    }

    auto report = pdf_redact::search_redact::search_and_redact(doc, k.redacted, {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1U);
    ASSERT_EQ(report->boxes.size(), 1U);
    const auto box = report->boxes[0].rect;
    const std::string redacted = saved(std::move(doc));

    // The word is gone, every other word stays.
    std::vector<std::string> kept = words_of(all_lines);
    std::erase(kept, std::string(k.redacted));
    EXPECT_EQ(words_of(peer_output(dir, "redacted-text", redacted, "pdftotext '{}' -")), kept);
    folivane_test::write_file(dir.file("checked.pdf"), redacted);
    const auto check = folivane_test::run_tool(fmt::format("qpdf --check '{}'", dir.file("checked.pdf").string()),
                                               folivane_test::Stderr::Merge);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    // Outside the box every pixel is as it was; inside it the word's ink is
    // painted over.
    const Pnm before = drawn(dir, "before", whole);
    const Pnm after = drawn(dir, "after", redacted);
    ASSERT_GT(before.width, 0);
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    constexpr double SLACK = 1.0 / PX;
    int changed = 0, covered = 0;
    for (int y = 0; y < before.height; ++y) {
        for (int x = 0; x < before.width; ++x) {
            const double u = (x + 0.5) / PX, v = 200.0 - (y + 0.5) / PX;
            const bool inside =
                u >= box[0] - SLACK && u <= box[2] + SLACK && v >= box[1] - SLACK && v <= box[3] + SLACK;
            if (!inside && std::abs(before.at(x, y) - after.at(x, y)) > 2) ++changed;
            if (inside && before.at(x, y) < 128 && after.at(x, y) < 16) ++covered;
        }
    }
    EXPECT_EQ(changed, 0) << "pixels changed outside the box";
    EXPECT_GT(covered, 300) << "the word's ink is not under the box";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixedCodeLine,
    ::testing::Values(MixedCase{"ShiftJisLike", Layout::ShiftJisLike, {ACCENTS}, "\xc3\x85ngstr\xc3\xb6m"},
                      MixedCase{"HighHalfOneByte", Layout::HighHalfOneByte, {ACCENTS}, "\xc3\x85ngstr\xc3\xb6m"},
                      // The second byte of é's code <8170> is p: byte by byte,
                      // the second line spells the word redacted on the first.
                      MixedCase{"ASecondByteSpellingTheWord",
                                Layout::ShiftJisLike,
                                {"Secret psst here", "\xc3\xa9sst and more"},
                                "psst",
                                {{U'\u00e9', 0x8170}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mixed_cmap_test
