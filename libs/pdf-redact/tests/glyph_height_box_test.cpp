// The box a mark over one line of text leaves, as other readers draw it: a
// mark from the font's descent to its ascent (a little past both, as a text
// selection makes it, and as search redaction makes its own) takes the
// line's words whole, its black box covers
// every pixel of their ink (the tails of g, p, q and y included), and the
// lines above and below keep every word and every pixel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/text.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "helpers.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_manip/pdfa_subset.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/search_and_redact.hpp"

namespace {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_test::PdfBuilder;
using folivane_test::Pnm;
using folivane_test::TempDir;
using pdf_redact::redact::RedactionArea;
using pdf_redact::redact::Redactor;

// A 300 x 200 page of 12 pt Helvetica: the lines given, each at x 20 on its
// baseline.
std::string page(const std::vector<std::pair<double, std::string>>& lines) {
    std::string content;
    for (const auto& [y, text] : lines) content += fmt::format("BT /F1 12 Tf 20 {} Td ({}) Tj ET\n", y, text);
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto stream = b.add_stream("", content);
    const auto leaf = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 300 200] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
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

// 288 dpi, four pixels a point: the box's edge and the lowest ink of a tail
// fall in different rows.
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

std::string text_of(const TempDir& dir, const std::string& name, const std::string& pdf, bool raw = false) {
    const auto file = dir.file(name + "-text.pdf");
    folivane_test::write_file(file, pdf);
    return folivane_test::run_tool(fmt::format("pdftotext {}'{}' -", raw ? "-raw " : "", file.string()),
                                   folivane_test::Stderr::Discard)
        .output;
}

// The pixels and text of `redacted`, the page `whole` with its line at
// `baseline` (drawn alone in `alone`) redacted under `box`: the line's words
// are gone and its ink lies under the black box, while the lines beside it
// (`neighbours`, a page that never had the line) keep their words and every
// pixel, none under the box.
void expect_box_covers_only_the_line(const std::string& whole, const std::string& neighbours, const std::string& alone,
                                     const std::string& redacted, const std::array<double, 4>& box, double baseline) {
    const double BASELINE = baseline;
    TempDir dir("glyph-height-box");
    // The words of the line are gone, those of the lines beside it read as
    // they do on a page that never had the line.
    EXPECT_NE(text_of(dir, "whole", whole).find("Bygone"), std::string::npos);
    EXPECT_EQ(text_of(dir, "redacted", redacted), text_of(dir, "neighbours", neighbours));

    const Pnm after = drawn(dir, "redacted", redacted);
    const Pnm others = drawn(dir, "neighbours", neighbours);
    const Pnm ink = drawn(dir, "alone", alone);
    ASSERT_GT(after.width, 0);
    ASSERT_EQ(after.width, others.width);
    ASSERT_EQ(after.width, ink.width);
    ASSERT_EQ(after.height, ink.height);
    // The box in pixel rows and columns, and the rows of the tails: a
    // tenth of the size and more below the baseline.
    const double page_height = 200.0;
    const auto row = [&](double y) { return (page_height - y) * PX; };
    const auto inside = [&](int x, int y, double slack) {
        return x >= box[0] * PX - slack && x < box[2] * PX + slack && y >= row(box[3]) - slack &&
               y < row(box[1]) + slack;
    };
    int line_ink = 0, tail_ink = 0, uncovered = 0, painted_over = 0, changed = 0;
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            if (ink.at(x, y) < 250) {
                ++line_ink;
                if (y > row(BASELINE - 1.2)) ++tail_ink;
                if (after.at(x, y) > 16) ++uncovered;
            }
            if (inside(x, y, 1.0)) {
                if (others.at(x, y) < 250) ++painted_over;
            } else if (std::abs(after.at(x, y) - others.at(x, y)) > 2) {
                ++changed;
            }
        }
    }
    EXPECT_GT(line_ink, 1000);
    EXPECT_GT(tail_ink, 100) << "the line has no descenders to cover";
    EXPECT_EQ(uncovered, 0) << "pixels of the removed words outside the black box";
    EXPECT_EQ(painted_over, 0) << "pixels of the lines beside it under the box";
    EXPECT_EQ(changed, 0) << "pixels changed outside the box";
}

struct Spacing {
    const char* name;
    double leading;
    // The mark's bottom and top from the middle line's baseline, as the
    // text layer makes them for 12 pt Helvetica (ascent 718, descent -207,
    // a twentieth of the size past each, halfway where the lines' ink meets).
    double bottom;
    double top;
};

class MarkOverOneLine : public ::testing::TestWithParam<Spacing> {};

TEST_P(MarkOverOneLine, CoversItsInkWholeAndLeavesTheLinesBesideIt) {
    if (!folivane_test::have_tool("pdftoppm") || !folivane_test::have_tool("pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed";
    const Spacing& s = GetParam();
    constexpr double BASELINE = 100.0;
    // Tails below the baseline on every line, capitals and ascenders at the
    // top of the line below.
    const std::pair<double, std::string> above{BASELINE + s.leading, "happy puppy gyms"};
    const std::pair<double, std::string> middle{BASELINE, "Bygone query jig"};
    const std::pair<double, std::string> below{BASELINE - s.leading, "Tall Jolly Kites"};
    const std::string whole = page({above, middle, below});
    const std::string neighbours = page({above, below});
    const std::string alone = page({middle});

    const std::array<double, 4> box{15.0, BASELINE + s.bottom, 285.0, BASELINE + s.top};
    Document doc = redact_test::load(whole);
    auto report = Redactor{{RedactionArea{1, box, {0, 0, 0}, std::nullopt, std::nullopt}}}.apply(doc);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->removed_texts, (std::vector<std::string>{"Bygone query jig"}));
    const std::string redacted = saved(std::move(doc));

    expect_box_covers_only_the_line(whole, neighbours, alone, redacted, box, BASELINE);
}

// A search redaction's box over the same line: the found glyphs' descent to
// their ascent, as the text layer's mark, not their 1-em box plus a point.
class SearchBoxOverOneLine : public ::testing::TestWithParam<Spacing> {};

TEST_P(SearchBoxOverOneLine, CoversItsInkWholeAndLeavesTheLinesBesideIt) {
    if (!folivane_test::have_tool("pdftoppm") || !folivane_test::have_tool("pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed";
    const Spacing& s = GetParam();
    constexpr double BASELINE = 100.0;
    const std::pair<double, std::string> above{BASELINE + s.leading, "happy puppy gyms"};
    const std::pair<double, std::string> middle{BASELINE, "Bygone query jig"};
    const std::pair<double, std::string> below{BASELINE - s.leading, "Tall Jolly Kites"};
    const std::string whole = page({above, middle, below});

    Document doc = redact_test::load(whole);
    auto report = pdf_redact::search_redact::search_and_redact(doc, "Bygone query jig", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1U);
    ASSERT_EQ(report->boxes.size(), 1U);
    const std::array<double, 4> box = report->boxes[0].rect;
    EXPECT_NEAR(box[1], BASELINE + s.bottom, 1e-6);
    EXPECT_NEAR(box[3], BASELINE + s.top, 1e-6);
    expect_box_covers_only_the_line(whole, page({above, below}), page({middle}), saved(std::move(doc)), box, BASELINE);
}

const auto SPACINGS = ::testing::Values(
    // 12 pt on 13.4: the box's full height, 0.257 and 0.768 of the size.
    Spacing{"SetWide", 13.4, -3.084, 9.216},
    // 12 on 12: the tails above reach 8.916 over this baseline, this
    // line's ascent 9.216, so the box stops halfway, at 9.066; the line
    // below reaches 9.216 over its own baseline, 2.784 under this one,
    // and the box stops halfway there too.
    Spacing{"SetSolid", 12.0, -2.934, 9.066});

INSTANTIATE_TEST_SUITE_P(Lines, MarkOverOneLine, SPACINGS,
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Lines, SearchBoxOverOneLine, SPACINGS,
                         [](const auto& info) { return std::string(info.param.name); });

// Helvetica named without a program; a Type 3 font of bars, 0.3 em below
// the baseline to 0.9 em above it, and blocks; Liberation Serif embedded
// whole as a composite font by glyph index, declaring an ascent below its
// accents as many producers write it (683, Times' own). The fonts whose
// glyphs are found only through their codes, each declaring that ascent
// too: a subset of Liberation Serif as a simple TrueType font whose glyphs
// have no names and whose only cmap maps its codes (1, 2, ... in the order
// of the glyphs); a Type 1C subset of Nimbus Roman's outlines whose glyphs
// bear names no glyph list knows, drawn by codes of its own encoding from
// 128; and Liberation Serif as a composite font under an embedded CMap (codes
// from <2100> to CIDs from 500 in steps of three, a CIDToGIDMap to the
// glyphs) or under the predefined UniJIS-UCS2-H (Unicode codes to
// Adobe-Japan1 CIDs).
enum class InkFont {
    Helvetica,
    Type3,
    CompositeTrueType,
    TrueTypeByCode,
    Type1CByCode,
    CompositeEmbeddedCMap,
    CompositePredefinedCMap
};

constexpr const char* SERIF = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
constexpr const char* NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";

std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::span<const std::uint8_t> span_of(const std::string& bytes) {
    return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

std::uint32_t read_be(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// The sfnt `font` with `replaced` tables in place of its own (checksums
// left at zero: readers do not check them).
std::string with_tables(const std::string& font, const std::map<std::string, std::string>& replaced) {
    std::map<std::string, std::string> tables;
    const std::uint32_t count = read_be(font, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = 12 + 16 * std::size_t{i};
        tables[font.substr(record, 4)] = font.substr(read_be(font, record + 8, 4), read_be(font, record + 12, 4));
    }
    for (const auto& [tag, bytes] : replaced) tables[tag] = bytes;
    std::string out;
    put32(out, 0x00010000);
    const auto n = static_cast<std::uint32_t>(tables.size());
    std::uint32_t selector = 0;
    while ((2U << selector) <= n) ++selector;
    put16(out, n);
    put16(out, 16U << selector);
    put16(out, selector);
    put16(out, n * 16 - (16U << selector));
    std::uint32_t offset = 12 + 16 * n;
    for (const auto& [tag, bytes] : tables) {
        out += tag;
        put32(out, 0);
        put32(out, offset);
        put32(out, static_cast<std::uint32_t>(bytes.size()));
        offset += static_cast<std::uint32_t>((bytes.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, bytes] : tables) {
        out += bytes;
        out.append((4 - bytes.size() % 4) % 4, '\0');
    }
    return out;
}

// A cmap of one (3, 1) format 4 table mapping each code to its glyph.
std::string code_cmap(const std::map<std::uint16_t, std::uint16_t>& glyphs) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> segments(glyphs.begin(), glyphs.end());
    segments.emplace_back(0xFFFF, 0);
    const auto count = static_cast<std::uint32_t>(segments.size());
    std::uint32_t selector = 0;
    while ((2U << selector) <= count) ++selector;
    std::string table;
    put16(table, 4);
    put16(table, 16 + 8 * count);
    put16(table, 0);
    put16(table, count * 2);
    put16(table, 2U << selector);
    put16(table, selector);
    put16(table, count * 2 - (2U << selector));
    for (const auto& [code, glyph] : segments) put16(table, code);
    put16(table, 0);
    for (const auto& [code, glyph] : segments) put16(table, code);
    for (const auto& [code, glyph] : segments) put16(table, code == 0xFFFF ? 1 : (glyph - code) & 0xFFFF);
    for (std::uint32_t i = 0; i < count; ++i) put16(table, 0);
    std::string cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 12);
    return cmap + table;
}

// A post table of version 3: no glyph names.
std::string nameless_post() {
    std::string post;
    put32(post, 0x00030000);
    post.append(28, '\0');
    return post;
}

// Liberation Serif cut to the glyphs of `glyphs` (ids kept), as the
// redaction's own subsets are cut.
std::string serif_subset(const std::string& serif, const std::vector<std::uint16_t>& glyphs) {
    auto kept = pdf_manip::pdfa_subset::empty_glyph_set();
    for (const std::uint16_t glyph : glyphs) kept[glyph] = true;
    auto cut = pdf_manip::pdfa_subset::retain_glyphs(span_of(serif), kept);
    const auto* out = std::get_if<folivane_objkit::object::Bytes>(&cut);
    return out ? std::string(out->begin(), out->end()) : std::string();
}

// A glyph's outline written again as a Type 2 charstring, its advance first.
class Charstrings final : public pdf_font::font::OutlineBuilder {
public:
    explicit Charstrings(double width) : width_(width) {}
    void move_to(float x, float y) override {
        if (width_) {
            cs_.n(*width_);
            width_.reset();
        }
        cs_.ns({x - x_, y - y_}).op(21);
        x_ = x, y_ = y;
    }
    void line_to(float x, float y) override {
        cs_.ns({x - x_, y - y_}).op(5);
        x_ = x, y_ = y;
    }
    void quad_to(float x1, float y1, float x, float y) override {
        curve_to(x_ + (x1 - x_) * 2 / 3, y_ + (y1 - y_) * 2 / 3, x + (x1 - x) * 2 / 3, y + (y1 - y) * 2 / 3, x, y);
    }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
        cs_.ns({x1 - x_, y1 - y_, x2 - x1, y2 - y1, x - x2, y - y2}).op(8);
        x_ = x, y_ = y;
    }
    void close() override {}
    folivane_font_test::Bytes finish() {
        if (width_) cs_.n(*width_);
        return cs_.op(14).bytes();
    }

private:
    std::optional<double> width_;
    folivane_font_test::Charstring cs_;
    float x_ = 0, y_ = 0;
};

// An embedded font for the characters of `texts`, with the way each text is
// shown in it, built for the font kinds that carry a program.
struct EmbeddedFont {
    std::string dictionary;
    std::map<char32_t, std::uint32_t> codes;
    bool two_bytes = false;

    std::string shown(std::string_view text) const {
        std::string out = "<";
        while (!text.empty()) {
            const std::uint32_t code = codes.at(folivane_support::text::next_utf8(text).value_or(U'?'));
            out += two_bytes ? fmt::format("{:04X}", code) : fmt::format("{:02X}", code);
        }
        return out + ">";
    }
};

std::string to_unicode_stream(PdfBuilder& b, const std::map<char32_t, std::uint32_t>& codes, bool two_bytes) {
    std::string entries;
    for (const auto& [c, code] : codes)
        entries += two_bytes ? fmt::format("<{:04X}> <{:04X}>\n", code, static_cast<std::uint32_t>(c))
                             : fmt::format("<{:02X}> <{:04X}>\n", code, static_cast<std::uint32_t>(c));
    return PdfBuilder::ref(b.add_stream(
        "", fmt::format("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fixture-UTF16 def "
                        "/CMapType 2 def 1 begincodespacerange {} endcodespacerange {} beginbfchar\n{}"
                        "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end",
                        two_bytes ? "<0000> <FFFF>" : "<00> <FF>", codes.size(), entries)));
}

constexpr const char* LOW_ASCENT = "/Ascent 683 /Descent -217 /CapHeight 662 /ItalicAngle 0 /StemV 80";

std::optional<EmbeddedFont> embedded_font(PdfBuilder& b, InkFont kind, const std::vector<std::string_view>& texts) {
    std::set<char32_t> chars;
    for (std::string_view text : texts)
        while (!text.empty()) chars.insert(folivane_support::text::next_utf8(text).value_or(U'?'));
    EmbeddedFont out;
    if (kind == InkFont::Type1CByCode) {
        const std::string otf = file_bytes(NIMBUS);
        const auto face = pdf_font::sfnt::Face::parse(span_of(otf));
        const auto cff_table = pdf_font::sfnt::find_table(span_of(otf), "CFF ");
        if (!face || !cff_table) return std::nullopt;
        const auto source = pdf_font::font::cff::Table::parse(*cff_table);
        if (!source) return std::nullopt;
        folivane_font_test::CffSpec spec;
        spec.charstrings.push_back(folivane_font_test::Charstring().ns({250}).op(14));
        folivane_font_test::Bytes charset{0}, encoding{0, static_cast<std::uint8_t>(chars.size())};
        std::string widths;
        std::uint32_t code = 0x80;
        for (const char32_t c : chars) {
            const auto glyph = face->unicode_glyph(c);
            if (!glyph) return std::nullopt;
            const double width = source->glyph_width(*glyph).value_or(500);
            Charstrings outline(width);
            // The space draws nothing.
            if (auto drawn = source->outline(*glyph, outline);
                !drawn && drawn.error() != cff_parser::type2::CharstringError::EmptyOutline)
                return std::nullopt;
            spec.charstrings.push_back(outline.finish());
            const auto sid = static_cast<std::uint16_t>(391 + spec.strings.size());
            spec.strings.push_back(fmt::format("glyph{}", spec.strings.size() + 1));
            charset.push_back(static_cast<std::uint8_t>(sid >> 8));
            charset.push_back(static_cast<std::uint8_t>(sid));
            encoding.push_back(static_cast<std::uint8_t>(code));
            widths += fmt::format(" {}", width);
            out.codes[c] = code++;
        }
        spec.charset = charset;
        spec.encoding = encoding;
        const auto program = folivane_font_test::build_cff(spec);
        const auto file = b.add_stream("/Subtype /Type1C", std::string(program.begin(), program.end()));
        const auto descriptor =
            b.add(fmt::format("<< /Type /FontDescriptor /FontName /QWERTY+Nimbus /Flags 4 /FontBBox [-168 -281 1000 "
                              "924] {} /FontFile3 {} >>",
                              LOW_ASCENT, PdfBuilder::ref(file)));
        out.dictionary = fmt::format(
            "<< /Type /Font /Subtype /Type1 /BaseFont /QWERTY+Nimbus /FirstChar 128 /LastChar {} /Widths [{}] "
            "/FontDescriptor {} /ToUnicode {} >>",
            code - 1, widths, PdfBuilder::ref(descriptor), to_unicode_stream(b, out.codes, false));
        return out;
    }
    const std::string serif = file_bytes(SERIF);
    const auto face = pdf_font::sfnt::Face::parse(span_of(serif));
    if (!face) return std::nullopt;
    std::map<std::uint16_t, char32_t> by_glyph;
    for (const char32_t c : chars) {
        const auto glyph = face->unicode_glyph(c);
        if (!glyph) return std::nullopt;
        by_glyph[*glyph] = c;
    }
    std::vector<std::uint16_t> glyphs;
    for (const auto& [glyph, c] : by_glyph) glyphs.push_back(glyph);
    const auto advance = [&](std::uint16_t glyph) {
        return face->advance(glyph).value_or(0) * 1000 / face->units_per_em();
    };
    if (kind == InkFont::TrueTypeByCode) {
        std::map<std::uint16_t, std::uint16_t> cmap;
        std::string widths;
        std::uint16_t code = 1;
        for (const auto& [glyph, c] : by_glyph) {
            cmap[code] = glyph;
            out.codes[c] = code++;
            widths += fmt::format(" {}", advance(glyph));
        }
        const std::string cut = serif_subset(serif, glyphs);
        if (cut.empty()) return std::nullopt;
        const std::string program = with_tables(cut, {{"cmap", code_cmap(cmap)}, {"post", nameless_post()}});
        const auto file = b.add_stream(fmt::format("/Length1 {}", program.size()), program);
        const auto descriptor = b.add(
            fmt::format("<< /Type /FontDescriptor /FontName /ASDFGH+Serif /Flags 4 /FontBBox [-177 -303 1007 981] "
                        "{} /FontFile2 {} >>",
                        LOW_ASCENT, PdfBuilder::ref(file)));
        out.dictionary = fmt::format(
            "<< /Type /Font /Subtype /TrueType /BaseFont /ASDFGH+Serif /FirstChar 1 /LastChar {} /Widths [{}] "
            "/FontDescriptor {} /ToUnicode {} >>",
            code - 1, widths, PdfBuilder::ref(descriptor), to_unicode_stream(b, out.codes, false));
        return out;
    }
    // The composite fonts: each code's CID, the CIDs' glyphs.
    out.two_bytes = true;
    std::map<std::uint32_t, std::uint16_t> cid_glyphs;
    std::string encoding, ordering = "(Identity) /Supplement 0";
    if (kind == InkFont::CompositeEmbeddedCMap) {
        std::string entries;
        std::uint32_t i = 0;
        for (const auto& [glyph, c] : by_glyph) {
            const std::uint32_t code = 0x2100 + i, cid = 500 + 3 * i;
            ++i;
            out.codes[c] = code;
            cid_glyphs[cid] = glyph;
            entries += fmt::format("<{:04X}> {}\n", code, cid);
        }
        encoding = PdfBuilder::ref(b.add_stream(
            "/Type /CMap /CMapName /Fixture-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
            ">>",
            fmt::format("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry "
                        "(Adobe) /Ordering (Identity) /Supplement 0 >> def /CMapName /Fixture-H def /CMapType 1 def "
                        "1 begincodespacerange <0000> <FFFF> endcodespacerange {} begincidchar\n{}endcidchar endcmap "
                        "CMapName currentdict /CMap defineresource pop end end",
                        by_glyph.size(), entries)));
    } else {
        const auto cmap = pdf_manip::text_run::builtin_predefined_cmap("UniJIS-UCS2-H");
        if (!cmap) return std::nullopt;
        for (const auto& [glyph, c] : by_glyph) {
            const auto cid = cmap->lookup_cid_code(static_cast<std::uint32_t>(c), 2);
            if (!cid) return std::nullopt;
            out.codes[c] = static_cast<std::uint32_t>(c);
            cid_glyphs[*cid] = glyph;
        }
        encoding = "/UniJIS-UCS2-H";
        ordering = "(Japan1) /Supplement 6";
    }
    std::string map(2 * (cid_glyphs.rbegin()->first + 1), '\0'), widths;
    for (const auto& [cid, glyph] : cid_glyphs) {
        map[2 * cid] = static_cast<char>(glyph >> 8);
        map[2 * cid + 1] = static_cast<char>(glyph & 0xFF);
        widths += fmt::format(" {} [{}]", cid, advance(glyph));
    }
    const std::string cut = serif_subset(serif, glyphs);
    if (cut.empty()) return std::nullopt;
    const auto file = b.add_stream(fmt::format("/Length1 {}", cut.size()), cut);
    const auto descriptor =
        b.add(fmt::format("<< /Type /FontDescriptor /FontName /ZXCVBN+Serif /Flags 4 /FontBBox [-177 -303 1007 981] {} "
                          "/FontFile2 {} >>",
                          LOW_ASCENT, PdfBuilder::ref(file)));
    const auto descendant = b.add(fmt::format(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ZXCVBN+Serif /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "{} >> /FontDescriptor {} /CIDToGIDMap {} /DW 1000 /W [{}] >>",
        ordering, PdfBuilder::ref(descriptor), PdfBuilder::ref(b.add_stream("", map)), widths));
    out.dictionary = fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /ZXCVBN+Serif /Encoding {} /DescendantFonts [{}] /ToUnicode {} >>",
        encoding, PdfBuilder::ref(descendant), to_unicode_stream(b, out.codes, true));
    return out;
}

bool by_code(InkFont font) {
    return font == InkFont::TrueTypeByCode || font == InkFont::Type1CByCode || font == InkFont::CompositeEmbeddedCMap ||
           font == InkFont::CompositePredefinedCMap;
}

// The box of a search redaction over a line however it is set: turned by
// its text matrix or by the page's /Rotate, on a slant, its glyphs skewed,
// its capitals carrying accents above the font's ascent, or in a Type 3
// font. The box runs from the glyphs' descent to their ascent (or their own
// top) across their own baseline: every ink pixel of the found words lies
// under it, and none of the lines set tightly beside it.
struct InkCase {
    const char* name;
    // The text matrix's linear part at 1 pt; 12 pt text.
    std::array<double, 4> matrix;
    int rotate;
    // The middle line's origin, and the step between baselines across them.
    std::array<double, 2> origin;
    double leading;
    InkFont font;
    const char* above;
    const char* middle;
    const char* below;
    // The middle line as the search reads it (UTF-8).
    const char* query;
};

// A 300 x 300 page of the three lines in 12 pt Helvetica (or a Type 3 font
// of bars), each through the text matrix, its baseline `leading` from the
// middle one's across the line.
std::string ink_page(const InkCase& k, bool above, bool middle, bool below) {
    const double length = std::hypot(k.matrix[0], k.matrix[1]);
    const std::array<double, 2> n{-k.matrix[1] / length, k.matrix[0] / length};
    std::string content;
    const std::pair<int, const char*> lines[] = {
        {1, above ? k.above : nullptr}, {0, middle ? k.middle : nullptr}, {-1, below ? k.below : nullptr}};
    // The composite font's glyphs by character, with their widths.
    const std::string serif = k.font == InkFont::CompositeTrueType ? file_bytes(SERIF) : std::string();
    const auto face =
        pdf_font::sfnt::Face::parse(std::span(reinterpret_cast<const std::uint8_t*>(serif.data()), serif.size()));
    std::map<std::uint16_t, char32_t> used;
    for (const auto& [step, text] : lines) {
        if (!text) continue;
        std::string shown = fmt::format("({})", text);
        if (k.font == InkFont::CompositeTrueType && face) {
            shown = "<";
            std::string_view rest = step == 0 ? k.query : text;
            while (!rest.empty()) {
                const char32_t c = folivane_support::text::next_utf8(rest).value_or(U'?');
                const std::uint16_t glyph = face->unicode_glyph(c).value_or(0);
                used[glyph] = c;
                shown += fmt::format("{:04X}", glyph);
            }
            shown += ">";
        }
        content += fmt::format("BT /F1 12 Tf {} {} {} {} {} {} Tm {} Tj ET\n", k.matrix[0], k.matrix[1], k.matrix[2],
                               k.matrix[3], k.origin[0] + step * k.leading * n[0],
                               k.origin[1] + step * k.leading * n[1], shown);
    }
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    if (by_code(k.font)) {
        // The same font on every page made of the lines, whichever it shows.
        auto embedded = embedded_font(b, k.font, {k.above, k.query, k.below});
        if (!embedded) return {};
        font = embedded->dictionary;
        content.clear();
        for (const auto& [step, text] : lines) {
            if (!text) continue;
            content += fmt::format("BT /F1 12 Tf {} {} {} {} {} {} Tm {} Tj ET\n", k.matrix[0], k.matrix[1],
                                   k.matrix[2], k.matrix[3], k.origin[0] + step * k.leading * n[0],
                                   k.origin[1] + step * k.leading * n[1], embedded->shown(step == 0 ? k.query : text));
        }
    }
    if (k.font == InkFont::CompositeTrueType && face) {
        std::string widths, unicode;
        for (const auto& [glyph, c] : used) {
            widths += fmt::format(" {} [{}]", glyph, face->advance(glyph).value_or(0) * 1000 / face->units_per_em());
            unicode += fmt::format("<{:04X}> <{:04X}>\n", glyph, static_cast<std::uint32_t>(c));
        }
        const auto program = b.add_stream(fmt::format("/Length1 {}", serif.size()), serif);
        const auto descriptor = b.add(fmt::format(
            "<< /Type /FontDescriptor /FontName /Serif /Flags 32 /FontBBox [-177 -303 1007 981] /Ascent 683 "
            "/Descent -217 /CapHeight 662 /ItalicAngle 0 /StemV 80 /FontFile2 {} >>",
            PdfBuilder::ref(program)));
        const auto descendant = b.add(fmt::format(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Serif /CIDSystemInfo << /Registry (Adobe) /Ordering "
            "(Identity) /Supplement 0 >> /FontDescriptor {} /CIDToGIDMap /Identity /W [{}] >>",
            PdfBuilder::ref(descriptor), widths));
        const auto to_unicode = b.add_stream(
            "", fmt::format("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Serif-UTF16 def "
                            "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange {} beginbfchar\n{}"
                            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end",
                            used.size(), unicode));
        font = fmt::format(
            "<< /Type /Font /Subtype /Type0 /BaseFont /Serif /Encoding /Identity-H /DescendantFonts [{}] /ToUnicode "
            "{} >>",
            PdfBuilder::ref(descendant), PdfBuilder::ref(to_unicode));
    }
    if (k.font == InkFont::Type3) {
        // a: a bar from 0.3 em below the baseline to 0.9 em above it; b: a
        // block on the baseline half an em high. The box the font declares
        // is theirs.
        const auto bar = b.add_stream("", "600 0 50 -300 550 900 d1 50 -300 500 1200 re f");
        const auto block = b.add_stream("", "600 0 50 0 550 500 d1 50 0 500 500 re f");
        font = fmt::format(
            "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -300 600 900] "
            "/FirstChar 97 /LastChar 98 /Widths [600 600] /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
            "/CharProcs << /a {} /b {} >> /Resources << >> >>",
            PdfBuilder::ref(bar), PdfBuilder::ref(block));
    }
    const auto font_id = b.add(font);
    const auto stream = b.add_stream("", content);
    const auto leaf = b.add(
        fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 300 300] /Rotate {} /Resources << /Font << /F1 {} >> >> "
                    "/Contents {} >>",
                    PdfBuilder::ref(pages), k.rotate, PdfBuilder::ref(font_id), PdfBuilder::ref(stream)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(leaf)));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

class SearchBoxOverInk : public ::testing::TestWithParam<InkCase> {};

TEST_P(SearchBoxOverInk, CoversTheFoundGlyphsInkAndLeavesTheLinesBesideIt) {
    if (!folivane_test::have_tool("pdftoppm") || !folivane_test::have_tool("pdftotext"))
        GTEST_SKIP() << "poppler-utils is not installed";
    const InkCase& k = GetParam();
    if (k.font == InkFont::CompositeTrueType && file_bytes(SERIF).empty()) GTEST_SKIP() << SERIF << " is missing";
    if (by_code(k.font) && (file_bytes(SERIF).empty() || file_bytes(NIMBUS).empty()))
        GTEST_SKIP() << SERIF << " or " << NIMBUS << " is missing";
    const std::string whole = ink_page(k, true, true, true);
    ASSERT_FALSE(whole.empty()) << "the fixture's font could not be built";
    const std::string neighbours = ink_page(k, true, false, true);
    const std::string alone = ink_page(k, false, true, false);

    Document doc = redact_test::load(whole);
    auto report = pdf_redact::search_redact::search_and_redact(doc, k.query, {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1U);
    ASSERT_EQ(report->boxes.size(), 1U);
    const auto& box = report->boxes[0];
    const std::string redacted = saved(std::move(doc));

    TempDir dir("turned-ink-box");
    // Text on a slant reads whole in content order (-raw), turned text in
    // reading order.
    const std::string read = text_of(dir, "whole", whole) + text_of(dir, "whole", whole, true);
    EXPECT_NE(read.find(k.query), std::string::npos);
    for (const bool raw : {false, true})
        EXPECT_EQ(text_of(dir, "redacted", redacted, raw), text_of(dir, "neighbours", neighbours, raw)) << raw;

    const Pnm after = drawn(dir, "redacted", redacted);
    const Pnm others = drawn(dir, "neighbours", neighbours);
    const Pnm ink = drawn(dir, "alone", alone);
    ASSERT_GT(after.width, 0);
    ASSERT_EQ(after.width, others.width);
    ASSERT_EQ(after.width, ink.width);
    ASSERT_EQ(after.height, ink.height);
    // A pixel's middle in the page's user space: pdftoppm turns the page
    // by its /Rotate, a quarter clockwise for 90.
    constexpr double SIDE = 300.0;
    const auto user = [&](int x, int y) -> std::array<double, 2> {
        const double px = (x + 0.5) / PX, py = (y + 0.5) / PX;
        if (k.rotate == 90) return {py, px};
        return {px, SIDE - py};
    };
    // The box's frame, and the middle line's baseline across it.
    const auto f = pdf_redact::redact::frame_of(box.angle);
    const double length = std::hypot(k.matrix[0], k.matrix[1]);
    const std::array<double, 2> d{k.matrix[0] / length, k.matrix[1] / length};
    const auto across = [&](const std::array<double, 2>& p) {
        return (p[1] - k.origin[1]) * d[0] - (p[0] - k.origin[0]) * d[1];
    };
    const auto inside = [&](const std::array<double, 2>& p, double slack) {
        const double u = f[0] * p[0] + f[2] * p[1], v = f[1] * p[0] + f[3] * p[1];
        return u >= box.rect[0] - slack && u <= box.rect[2] + slack && v >= box.rect[1] - slack &&
               v <= box.rect[3] + slack;
    };
    constexpr double ONE_PIXEL = 1.0 / PX;
    const bool low_ascent = k.font == InkFont::CompositeTrueType || by_code(k.font);
    const double declared_top = ((low_ascent ? 0.683 : 0.718) + 0.05) * 12;
    int line_ink = 0, tail_ink = 0, high_ink = 0, uncovered = 0, painted_over = 0, changed = 0;
    for (int y = 0; y < after.height; ++y) {
        for (int x = 0; x < after.width; ++x) {
            const auto p = user(x, y);
            if (ink.at(x, y) < 250) {
                ++line_ink;
                if (across(p) < -1.2) ++tail_ink;
                // Above the declared ascent, a twentieth of an em past it.
                if (across(p) > declared_top) ++high_ink;
                if (after.at(x, y) > 16) ++uncovered;
            }
            if (inside(p, ONE_PIXEL)) {
                if (others.at(x, y) < 250) ++painted_over;
            } else if (std::abs(after.at(x, y) - others.at(x, y)) > 2) {
                ++changed;
            }
        }
    }
    EXPECT_GT(line_ink, 1000);
    EXPECT_GT(tail_ink, 100) << "the line has nothing below its baseline to cover";
    if (std::string_view(k.name).starts_with("Accents")) {
        EXPECT_GT(high_ink, 100) << "no accent over the ascent";
    }
    EXPECT_EQ(uncovered, 0) << "pixels of the removed words outside the black box";
    EXPECT_EQ(painted_over, 0) << "pixels of the lines beside it under the box";
    EXPECT_EQ(changed, 0) << "pixels changed outside the box";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SearchBoxOverInk,
    ::testing::Values(
        // Set solid, 12 on 12, as the upright case whose boxes meet halfway.
        InkCase{"QuarterTurn",
                {0, 1, -1, 0},
                0,
                {150, 30},
                12,
                InkFont::Helvetica,
                "happy puppy gyms",
                "Bygone query jig",
                "Tall Jolly Kites",
                "Bygone query jig"},
        InkCase{"QuarterTurnBackOnATurnedPage",
                {0, 1, -1, 0},
                90,
                {150, 30},
                12,
                InkFont::Helvetica,
                "happy puppy gyms",
                "Bygone query jig",
                "Tall Jolly Kites",
                "Bygone query jig"},
        InkCase{"HalfTurn",
                {-1, 0, 0, -1},
                0,
                {250, 150},
                12,
                InkFont::Helvetica,
                "happy puppy gyms",
                "Bygone query jig",
                "Tall Jolly Kites",
                "Bygone query jig"},
        // At a slant the rasteriser places each glyph only to within a
        // pixel, more than the third of a point between the ink of lines
        // set solid: 12 on 13.4, where the box reaches its full height.
        InkCase{"Slant",
                {0.8660254037844387, 0.5, -0.5, 0.8660254037844387},
                0,
                {60, 80},
                13.4,
                InkFont::Helvetica,
                "happy puppy gyms",
                "Bygone query jig",
                "Tall Jolly Kites",
                "Bygone query jig"},
        // Glyphs leaning half an em per em: the tail of the j at the start
        // of the line reaches left of its advance.
        InkCase{"Skewed",
                {1, 0, 0.5, 1},
                0,
                {40, 150},
                12,
                InkFont::Helvetica,
                "happy puppy gyms",
                "jumpy query jig",
                "Tall Jolly Kites",
                "jumpy query jig"},
        // Rings and accents at 0.93 em over capitals, the line above far
        // enough that its tails stay clear of them.
        InkCase{"Accents",
                {1, 0, 0, 1},
                0,
                {20, 150},
                14.5,
                InkFont::Helvetica,
                "happy puppy gyms",
                "\\305sa \\311cole \\305ngstr\\366m jog",
                "Tall Jolly Kites",
                "\xc3\x85sa \xc3\x89"
                "cole "
                "\xc3\x85ngstr\xc3\xb6m jog"},
        InkCase{"AccentsTurned",
                {0, 1, -1, 0},
                0,
                {150, 30},
                14.5,
                InkFont::Helvetica,
                "happy puppy gyms",
                "\\305sa \\311cole \\305ngstr\\366m jog",
                "Tall Jolly Kites",
                "\xc3\x85sa \xc3\x89"
                "cole "
                "\xc3\x85ngstr\xc3\xb6m jog"},
        // The same accents in an embedded composite font whose program
        // alone tells how high they stand (0.89 em where it declares 0.683).
        InkCase{"AccentsInACompositeFont",
                {1, 0, 0, 1},
                0,
                {20, 150},
                14.5,
                InkFont::CompositeTrueType,
                "happy puppy gyms",
                "",
                "Tall Jolly Kites",
                "\xc3\x85sa \xc3\x89"
                "cole "
                "\xc3\x85ngstr\xc3\xb6m jog"},
        // The same in fonts whose glyphs are found by their codes alone.
        InkCase{"AccentsInASubsetAddressedByCode",
                {1, 0, 0, 1},
                0,
                {20, 150},
                14.5,
                InkFont::TrueTypeByCode,
                "happy puppy gyms",
                "",
                "Tall Jolly Kites",
                "\xc3\x85sa \xc3\x89"
                "cole "
                "\xc3\x85ngstr\xc3\xb6m jog"},
        InkCase{"AccentsInAType1CSubsetOfItsOwnEncoding",
                {1, 0, 0, 1},
                0,
                {20, 150},
                14.5,
                InkFont::Type1CByCode,
                "happy puppy gyms",
                "",
                "Tall Jolly Kites",
                "\xc3\x85sa \xc3\x89"
                "cole "
                "\xc3\x85ngstr\xc3\xb6m jog"},
        InkCase{"AccentsInACompositeFontOfAnEmbeddedCMap",
                {1, 0, 0, 1},
                0,
                {20, 150},
                14.5,
                InkFont::CompositeEmbeddedCMap,
                "happy puppy gyms",
                "",
                "Tall Jolly Kites",
                "\xc3\x85sa \xc3\x89"
                "cole "
                "\xc3\x85ngstr\xc3\xb6m jog"},
        InkCase{"AccentsInACompositeFontOfAPredefinedCMap",
                {1, 0, 0, 1},
                0,
                {20, 150},
                14.5,
                InkFont::CompositePredefinedCMap,
                "happy puppy gyms",
                "",
                "Tall Jolly Kites",
                "\xc3\x85sa \xc3\x89"
                "cole "
                "\xc3\x85ngstr\xc3\xb6m jog"},
        // Bars 0.3 em below the baseline to 0.9 em above it, lines 16 pt
        // apart: 1.2 em of ink on 1.33 em.
        InkCase{
            "Type3", {1, 0, 0, 1}, 0, {20, 150}, 16, InkFont::Type3, "aabbabab", "abbabaab", "bbaababa", "abbabaab"},
        InkCase{"Type3Turned",
                {0, 1, -1, 0},
                0,
                {150, 30},
                16,
                InkFont::Type3,
                "aabbabab",
                "abbabaab",
                "bbaababa",
                "abbabaab"}),
    [](const auto& info) { return std::string(info.param.name); });

// A word found at the start of a line in a composite font whose codes are
// not its CIDs: its box spans the word's own glyphs, by the widths of their
// CIDs, and the words after it stay on the page.
class SearchBoxInACMapFont : public ::testing::TestWithParam<InkFont> {};

TEST_P(SearchBoxInACMapFont, SpansTheWordFoundAndLeavesTheRestOfItsLine) {
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
    if (file_bytes(SERIF).empty()) GTEST_SKIP() << SERIF << " is missing";
    constexpr std::string_view LINE =
        "\xc3\x85sa \xc3\x89"
        "cole \xc3\x85ngstr\xc3\xb6m jog";
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto font = embedded_font(b, GetParam(), {LINE});
    ASSERT_TRUE(font.has_value());
    const auto font_id = b.add(font->dictionary);
    const auto stream = b.add_stream("", fmt::format("BT /F1 12 Tf 20 150 Td {} Tj ET", font->shown(LINE)));
    const auto leaf = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 300 300] /Resources << /Font << /F1 {} >> >> /Contents {} >>",
        PdfBuilder::ref(pages), PdfBuilder::ref(font_id), PdfBuilder::ref(stream)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(leaf)));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const std::string whole = b.build();

    Document doc = redact_test::load(whole);
    auto report = pdf_redact::search_redact::search_and_redact(doc, "\xc3\x85sa", {});
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    EXPECT_EQ(report->matches_found, 1U);
    ASSERT_EQ(report->boxes.size(), 1U);
    // Å, s and a of Liberation Serif: 722, 389 and 444 thousandths of 12 pt;
    // the space after them 250, where École starts.
    const auto& box = report->boxes[0].rect;
    EXPECT_GE(box[2], 20.0 + (722 + 389 + 444) * 0.012);
    EXPECT_LT(box[2], 20.0 + (722 + 389 + 444 + 250) * 0.012);
    TempDir dir("cmap-font-word");
    std::string read = text_of(dir, "redacted", saved(std::move(doc)));
    std::erase_if(read, [](char c) { return c == '\n' || c == '\f'; });
    EXPECT_EQ(read,
              "\xc3\x89"
              "cole \xc3\x85ngstr\xc3\xb6m jog");
}

INSTANTIATE_TEST_SUITE_P(Fonts, SearchBoxInACMapFont,
                         ::testing::Values(InkFont::CompositeEmbeddedCMap, InkFont::CompositePredefinedCMap),
                         [](const auto& info) {
                             return std::string(info.param == InkFont::CompositeEmbeddedCMap ? "EmbeddedCMap"
                                                                                             : "PredefinedCMap");
                         });

// A text selection on a slanted line is marked by the core along the line
// (the viewer lays such a line level, and its rectangles there hold letters
// of the lines beside it): the mark runs from the glyphs' descent to their
// ascent across the line, as over upright text, not over their 1-em box and
// a point.
TEST(SelectionOnASlantedLine, IsMarkedFromTheGlyphsDescentToTheirAscent) {
    const InkCase k{"Slant",
                    {0.8660254037844387, 0.5, -0.5, 0.8660254037844387},
                    0,
                    {60, 80},
                    13.4,
                    InkFont::Helvetica,
                    "happy puppy gyms",
                    "Bygone query jig",
                    "Tall Jolly Kites",
                    "Bygone query jig"};
    Document doc = redact_test::load(ink_page(k, true, true, true));
    auto chars = folivane_extract::text::extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    // The middles of the line's first and last glyphs, B and g.
    std::vector<std::array<double, 2>> middles;
    for (const auto& c : *chars) {
        const double v = (c.frame[1] - k.origin[1]) * k.matrix[0] - (c.frame[0] - k.origin[0]) * k.matrix[1];
        if (std::abs(v) < 1 && c.ch != U' ')
            middles.push_back({(c.bbox[0] + c.bbox[2]) / 2, (c.bbox[1] + c.bbox[3]) / 2});
    }
    ASSERT_EQ(middles.size(), 14U);
    const auto pages = doc.get_pages();
    const auto quads =
        pdf_redact::search_redact::slanted_selection_quads(doc, 1, pages.at(1), middles.front(), middles.back());
    ASSERT_TRUE(quads.has_value());
    // One quadrilateral a word.
    ASSERT_EQ(quads->size(), 3U);
    for (const auto& quad : *quads) {
        double low = 1e9, high = -1e9;
        for (std::size_t i = 0; i < 8; i += 2) {
            const double x = quad[i] - k.origin[0], y = quad[i + 1] - k.origin[1];
            const double v = y * k.matrix[0] - x * k.matrix[1];
            low = std::min(low, v), high = std::max(high, v);
        }
        // Helvetica's descent and ascent, -0.207 and 0.718 em at 12 pt, a
        // twentieth of an em past each.
        EXPECT_NEAR(low, -0.257 * 12, 1e-6);
        EXPECT_NEAR(high, 0.768 * 12, 1e-6);
    }
}

}  // namespace
