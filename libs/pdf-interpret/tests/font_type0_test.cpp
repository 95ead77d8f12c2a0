// Type 0 composite fonts: encoding CMaps (Identity, predefined, embedded),
// widths from W/DW and vertical metrics from W2/DW2 kept as ranges, CID-keyed
// CFF and TrueType descendants, substitutes, Unicode of codes, and text shown
// with them through the interpreter.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "folivane_support/log.hpp"
#include "font_test_ttf.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_interpret/device.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/cid.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "test_util.hpp"

namespace font_type0_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;
using pdf_interpret::font::FontQuery;
using pdf_interpret::font::cid::Type0Font;
using pdf_interpret::geometry::Affine;
using pdf_interpret::geometry::Point;

// ---------------------------------------------------------------------------
// A small CID-keyed CFF program: glyph 1 is CID 10 (a square 100..600),
// glyph 2 is CID 20 (a bar 0..200 × 0..700).

void put_u16(std::string& out, unsigned v) {
    // CFF numbers are big-endian.
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}
void put_u32(std::string& out, unsigned v) {
    put_u16(out, (v >> 16) & 0xFFFF);
    put_u16(out, v & 0xFFFF);
}
// An INDEX with 4-byte offsets.
std::string cff_index(const std::vector<std::string>& items) {
    std::string out;
    put_u16(out, static_cast<unsigned>(items.size()));
    // An empty INDEX is its two-byte count alone; an offset size or offsets after it would shift
    // everything that follows.
    if (items.empty()) return out;
    out.push_back(4);
    // Offsets count from the byte before the data, so the first is 1, and there is one more than
    // there are items: "Adobe" and "Identity" give 1, 6 and 14.
    unsigned offset = 1;
    put_u32(out, offset);
    for (const auto& item : items) {
        offset += static_cast<unsigned>(item.size());
        put_u32(out, offset);
    }
    for (const auto& item : items) out += item;
    return out;
}
// A DICT or charstring integer.
std::string cff_int(int v) {
    std::string out;
    // The shortest form that fits is used: 100 becomes the single byte 239.
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<char>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        // For 500: 500 - 108 = 392 = 1 × 256 + 136, written as 248 and 136. The negative branch
        // mirrors this, giving 252 and 136 for -500.
        out.push_back(static_cast<char>((v - 108) / 256 + 247));
        out.push_back(static_cast<char>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
        out.push_back(static_cast<char>((-v - 108) / 256 + 251));
        out.push_back(static_cast<char>((-v - 108) % 256));
    } else {
        // Byte 28 announces a 16-bit value, so this form holds -32768 to 32767.
        out.push_back(28);
        put_u16(out, static_cast<unsigned>(v) & 0xFFFF);
    }
    return out;
}
// A DICT offset, always five bytes so that sizes do not depend on values.
std::string cff_offset(unsigned v) {
    std::string out(1, 29);
    put_u32(out, v);
    return out;
}

// Builds the whole program in memory. The top DICT holds the offsets of parts that come after it,
// so the parts are made first, the size of the top DICT is measured with dummy offsets, and the
// real positions are added up from there.
std::string cid_keyed_cff() {
    const std::string notdef = "\x0e";
    // Moves to (100, 100), then draws 500 right, 500 up and 500 left; the path closes itself at
    // 0x0e, the end of the glyph. The operators are 0x15 move, 0x06 horizontal line and 0x07
    // vertical line.
    const std::string square = cff_int(100) + cff_int(100) + "\x15" + cff_int(500) + "\x06" + cff_int(500) + "\x07" +
                               cff_int(-500) + "\x06" + "\x0e";
    const std::string bar =
        cff_int(0) + cff_int(0) + "\x15" + cff_int(200) + "\x06" + cff_int(700) + "\x07" + cff_int(-200) + "\x06\x0e";
    // The length is given because the header contains a zero byte, at which a plain literal would
    // end.
    const std::string header("\x01\x00\x04\x04", 4);
    const std::string names = cff_index({"TestCID"});
    // The standard strings of CFF take the numbers 0 to 390, so these two are 391 and 392, the
    // values the top DICT names as registry and ordering.
    const std::string strings = cff_index({"Adobe", "Identity"});
    const std::string globals = cff_index({});
    // Format 0: the CIDs of the glyphs in order from glyph 1 on, as glyph 0 is implied. This is
    // what makes CID 10 glyph 1 and CID 20 glyph 2.
    std::string charset("\x00", 1);
    put_u16(charset, 10);
    put_u16(charset, 20);
    // Format 0 and then one byte for each of the three glyphs, all using font DICT 0.
    const std::string fd_select("\x00\x00\x00\x00", 4);
    const std::string charstrings = cff_index({notdef, square, bar});
    // Sets the default and nominal widths to 0. The charstrings carry no width, so a non-zero
    // advance in a test cannot come from the program.
    const std::string private_dict = cff_int(0) + "\x14" + cff_int(0) + "\x15";

    // The registry, ordering and supplement come first because that operator marks the font as
    // CID-keyed. The CID count is 21, one more than the highest CID.
    auto top_dict = [&](unsigned charset_at, unsigned charstrings_at, unsigned fd_array_at, unsigned fd_select_at) {
        return cff_int(391) + cff_int(392) + cff_int(0) + "\x0c\x1e" + cff_int(21) + "\x0c\x22" +
               cff_offset(charset_at) + "\x0f" + cff_offset(charstrings_at) + "\x11" + cff_offset(fd_array_at) +
               "\x0c\x24" + cff_offset(fd_select_at) + "\x0c\x25";
    };
    // The size found with zero offsets is final, since cff_offset takes five bytes whatever the
    // value.
    const std::size_t top_size = cff_index({top_dict(0, 0, 0, 0)}).size();
    const unsigned charset_at =
        static_cast<unsigned>(header.size() + names.size() + top_size + strings.size() + globals.size());
    const unsigned fd_select_at = charset_at + static_cast<unsigned>(charset.size());
    const unsigned charstrings_at = fd_select_at + static_cast<unsigned>(fd_select.size());
    const unsigned fd_array_at = charstrings_at + static_cast<unsigned>(charstrings.size());
    // Gives the size and then the position of the private DICT. Its own size does not depend on
    // the position, so it can be measured with 0 below.
    auto font_dict = [&](unsigned private_at) {
        return cff_int(static_cast<int>(private_dict.size())) + cff_offset(private_at) + "\x12";
    };
    const unsigned private_at = fd_array_at + static_cast<unsigned>(cff_index({font_dict(0)}).size());
    // The parts have to be joined in the order in which the positions above were added up.
    return header + names + cff_index({top_dict(charset_at, charstrings_at, fd_array_at, fd_select_at)}) + strings +
           globals + charset + fd_select + charstrings + cff_index({font_dict(private_at)}) + private_dict;
}

// ---------------------------------------------------------------------------
// Fixtures

struct Type0Spec {
    // The strings are pasted into the PDF source as they are, so names bring their slash, and a
    // reference such as "999 0 R" works as well.
    std::string encoding = "/Identity-H";
    std::string base_font = "/Helvetica";
    std::string descendant_subtype = "/CIDFontType0";
    // Entries of the descendant beyond Type, Subtype and FontDescriptor.
    std::string descendant_extra = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
    // Entries of the descriptor; a program goes in as `program`.
    std::string descriptor_extra = "/Flags 4";
    // Further entries of the Type 0 dictionary itself, such as a ToUnicode reference.
    std::string font_extra;
    // (key, stream dictionary entries, bytes) of an embedded program.
    std::optional<std::tuple<std::string, std::string, std::string>> program;
};

// Adds the Type 0 font and its parts; returns the font's object number.
std::uint32_t add_type0(PdfBuilder& b, const Type0Spec& spec) {
    // Objects are added from the inside out, descriptor, descendant, font, because each needs the
    // number of the one it refers to. The base font name goes into all three.
    std::string descriptor = "<< /Type /FontDescriptor /FontName " + spec.base_font + " " + spec.descriptor_extra;
    if (spec.program) {
        // The key comes without a slash, unlike the other names, because the slash is added below.
        const auto& [key, dict, bytes] = *spec.program;
        descriptor += " /" + key + " " + PdfBuilder::ref(b.add_stream(dict, bytes));
    }
    descriptor += " >>";
    const auto fd = b.add(descriptor);
    const auto descendant =
        b.add("<< /Type /Font /Subtype " + spec.descendant_subtype + " /BaseFont " + spec.base_font +
              " /FontDescriptor " + PdfBuilder::ref(fd) + " " + spec.descendant_extra + " >>");
    return b.add("<< /Type /Font /Subtype /Type0 /BaseFont " + spec.base_font + " /Encoding " + spec.encoding +
                 " /DescendantFonts [" + PdfBuilder::ref(descendant) + "] " + spec.font_extra + " >>");
}

// Keeps the document beside the font read from it. Members are destroyed in reverse order, so the
// font goes before the document.
struct Loaded {
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    std::shared_ptr<const Type0Font> font;
    std::vector<InterpreterWarning> warnings;
};

// Builds a one-page file around the font, opens it and creates the font from its dictionary,
// without drawing anything. The settings are a copy, so replacing the sink does not touch the
// caller's. The callback `more` adds objects that the spec refers to by fixed numbers, before the
// font's own objects are added.
Loaded load(const Type0Spec& spec, InterpreterSettings settings = {},
            const std::function<void(PdfBuilder&)>& more = nullptr) {
    PdfBuilder b;
    if (more) more(b);
    const auto f = add_type0(b, spec);
    Loaded loaded;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, PageSpec{})));
    if (!pdf) {
        // A function that returns a value cannot use ASSERT, so the failure is recorded and a
        // result without a font is returned; the callers then stop at their own check of the font.
        ADD_FAILURE() << "the fixture does not open";
        return loaded;
    }
    loaded.pdf.emplace(std::move(*pdf));
    auto dict = loaded.pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(f), 0});
    if (!dict) {
        ADD_FAILURE() << "no font dictionary";
        return loaded;
    }
    // Shared, because the sink is copied along with the settings and may be called through such a
    // copy.
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    settings.warning_sink =
        pdf_interpret::interpret::WarningSink([warnings](const InterpreterWarning& w) { warnings->push_back(w); });
    // A new cache for each load, so that no test sees what another one stored.
    loaded.font = Type0Font::create(*dict, settings, pdf_interpret::cache::Cache());
    // The warnings are copied once the font is made; later ones do not reach this list.
    loaded.warnings = *warnings;
    return loaded;
}

// Appends to the default entries and so keeps the CIDSystemInfo.
Type0Spec with_widths(std::string w) {
    Type0Spec spec;
    spec.descendant_extra += " " + std::move(w);
    return spec;
}

// Returns nothing when the file cannot be opened, which lets a test skip itself; an empty file
// gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// Widths

TEST(Type0Widths, BothFormsAndTheDefault) {
    struct Case {
        const char* what;
        std::string entries;
        std::vector<std::pair<std::uint32_t, float>> widths;
    };
    // A W array mixes two kinds of group: a first CID with a list of widths, and first CID, last
    // CID, one width. "1 [500 600] 10 12 300" gives 500 to CID 1, 600 to CID 2 and 300 to CIDs 10
    // to 12; the others get DW, which is 1000 when absent. The cases at 4294967295 test the end of
    // the 32-bit range, where stepping to the next CID would wrap to 0.
    const Case cases[] = {
        {"a list then a range",
         "/W [1 [500 600] 10 12 300]",
         {{0, 1000}, {1, 500}, {2, 600}, {3, 1000}, {10, 300}, {11, 300}, {12, 300}, {13, 1000}}},
        {"a reversed range adds nothing and the walk goes on",
         "/W [5 3 300 7 [400]]",
         {{3, 1000}, {4, 1000}, {5, 1000}, {7, 400}}},
        {"DW", "/DW 250 /W [2 [700]]", {{1, 250}, {2, 700}, {3, 250}}},
        {"later groups take precedence",
         "/W [0 10 100 5 [200 300]]",
         {{4, 100}, {5, 200}, {6, 300}, {7, 100}, {10, 100}, {11, 1000}}},
        {"a later range covers an earlier list", "/W [5 [1 2 3] 0 10 9]", {{5, 9}, {6, 9}, {7, 9}, {11, 1000}}},
        {"a list inside a wider range splits it", "/W [0 100 1 50 [2]]", {{49, 1}, {50, 2}, {51, 1}, {100, 1}}},
        {"a list up to the last CID", "/W [4294967294 [5]]", {{4294967294u, 5}, {4294967295u, 1000}}},
        {"a list at the last CID keeps every width", "/W [1 [500] 4294967295 [7]]", {{1, 500}, {4294967295u, 7}}},
        {"a damaged element is passed over", "/W [1 [500] /x 2 [600]]", {{1, 500}, {2, 600}}},
        {"a list member that is no number keeps its place", "/W [1 [500 /x 600]]", {{1, 500}, {2, 1000}, {3, 600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l = load(with_widths(c.entries));
        ASSERT_TRUE(l.font);
        // Each width is asked twice where it can be: as an advance through the encoding, and
        // straight from the store by CID.
        for (const auto& [cid, width] : c.widths) {
            // Identity-H: the two-byte code is the CID (for CIDs below 65536).
            if (cid <= 0xFFFF) {
                EXPECT_FLOAT_EQ(l.font->code_advance(cid).w0, width) << "CID " << cid;
            }
            // The store answers nothing for a CID without a width of its own, so the default is
            // filled in by the caller.
            EXPECT_FLOAT_EQ(l.font->width(cid).value_or(l.font->dw()), width) << "CID " << cid;
        }
    }
}

TEST(Type0Widths, ARangeOverEveryCidIsOneRun) {
    Loaded l = load(with_widths("/W [0 4294967295 500]"));
    ASSERT_TRUE(l.font);
    // Storing a width per CID would take 2^32 entries for this short array; one run shows that the
    // range is kept as a range.
    EXPECT_EQ(l.font->widths().run_count(), 1u);
    EXPECT_EQ(l.font->width(0), 500.0f);
    EXPECT_EQ(l.font->width(2'000'000'000u), 500.0f);
    EXPECT_EQ(l.font->width(4294967295u), 500.0f);
    // Overlapping runs keep the store small too.
    Loaded many = load(with_widths("/W [0 4294967295 500 10 4294967290 600 100 [1 2 3]]"));
    ASSERT_TRUE(many.font);
    // Cut into separate pieces the groups would need seven runs: 0-9, 10-99, 100, 101, 102,
    // 103-4294967290 and the rest. Five or fewer means the overlaps are resolved when a width is
    // asked for.
    EXPECT_LE(many.font->widths().run_count(), 5u);
    EXPECT_EQ(many.font->width(4294967295u), 500.0f);
    EXPECT_EQ(many.font->width(4294967290u), 600.0f);
    // CID 101 is the second member of the list, which comes last and therefore wins over both
    // ranges.
    EXPECT_EQ(many.font->width(101), 2.0f);
}

TEST(Type0Widths, ManySmallGroupsAnswerAsTheyWereGiven) {
    // Enough groups over a short stretch for the widths to be kept as a
    // table: single CIDs with gaps between them, a list, and a later range
    // that covers some of them. Each CID is checked against the groups
    // applied in order, later ones winning, and CIDs outside get DW.
    std::string w = "/W [";
    // A plain map filled in the order of the groups. Assigning again overwrites, which is the same
    // "later wins" rule that the font has to follow.
    std::map<std::uint32_t, float> model;
    for (std::uint32_t i = 0; i < 24; ++i) {
        // CIDs 10, 13, 16 up to 79, with two CIDs between neighbours that must fall back to DW.
        const std::uint32_t cid = 10 + 3 * i;
        w += std::to_string(cid) + " [" + std::to_string(100 + i) + "] ";
        model[cid] = static_cast<float>(100 + i);
    }
    // The range 40 to 50 replaces the widths of 40, 43, 46 and 49 and fills the gaps between them;
    // the last bracket closes the W array.
    w += "40 50 7 90 [1 2 3]]";
    for (std::uint32_t c = 40; c <= 50; ++c) model[c] = 7;
    for (std::uint32_t c = 90; c <= 92; ++c) model[c] = static_cast<float>(c - 89);
    Loaded l = load(with_widths(w));
    ASSERT_TRUE(l.font);
    // Makes sure that the input still counts as many groups. If they were merged into a few runs,
    // the checks below would pass without reaching the table.
    EXPECT_GE(l.font->widths().run_count(), 16u);
    // Runs past both ends of the widths, which lie between CIDs 10 and 92.
    for (std::uint32_t cid = 0; cid < 120; ++cid) {
        const auto it = model.find(cid);
        const float want = it != model.end() ? it->second : 1000.0f;
        EXPECT_FLOAT_EQ(l.font->width(cid).value_or(l.font->dw()), want) << "CID " << cid;
        EXPECT_FLOAT_EQ(l.font->code_advance(cid).w0, want) << "CID " << cid;
    }
    // The highest CID lies far outside the table and must give no width, rather than read past its
    // end.
    EXPECT_FALSE(l.font->width(4294967295u));
}

// A W2 group gives the vertical advance and then the x and y of the position vector, for a list of
// CIDs or for a range; DW2 gives the default y and advance. The displacement is the negated
// vector: with DW2 [900 -800] and a width of 400, x is half the width, so it is (-200, -900).
TEST(Type0Vertical, W2AndDW2) {
    struct Case {
        const char* what;
        std::string entries;
        std::uint32_t code;
        float advance;
        Point displacement;
    };
    const Case cases[] = {
        {"no DW2: advance -1000, position 880 above half the width", "/DW 600", 5, -1000, {-300, -880}},
        {"DW2 and W", "/DW2 [900 -800] /W [5 [400]]", 5, -800, {-200, -900}},
        {"a W2 list", "/W2 [5 [-500 250 700 -600 260 710]]", 6, -600, {-260, -710}},
        {"a W2 range", "/W2 [5 9 -700 100 800]", 9, -700, {-100, -800}},
        {"a W2 list that ends inside a triple keeps its whole ones",
         "/W2 [5 [-500 250 700 -600]]",
         5,
         -500,
         {-250, -700}},
        {"a W2 list at the last CID keeps the others",
         "/W2 [5 9 -700 100 800 4294967295 [-1 2 3]]",
         9,
         -700,
         {-100, -800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The metrics count only in vertical writing, which the -V encoding switches on.
        Type0Spec spec = with_widths(c.entries);
        spec.encoding = "/Identity-V";
        Loaded l = load(spec);
        ASSERT_TRUE(l.font);
        EXPECT_TRUE(l.font->is_vertical());
        const auto advance = l.font->code_advance(c.code);
        // A vertical font moves the pen along y only; its width still matters, but for the
        // displacement.
        EXPECT_EQ(advance.w0, 0);
        EXPECT_FLOAT_EQ(advance.w1, c.advance);
        EXPECT_EQ(l.font->origin_displacement(c.code), c.displacement);
    }
    // Horizontal fonts have no displacement and ignore W2.
    Loaded h = load(with_widths("/W2 [5 [-500 250 700]]"));
    ASSERT_TRUE(h.font);
    EXPECT_FALSE(h.font->is_vertical());
    EXPECT_EQ(h.font->origin_displacement(5), (Point{0, 0}));
    EXPECT_EQ(h.font->code_advance(5).w1, 0);
}

// ---------------------------------------------------------------------------
// Encodings

TEST(Type0Encoding, CodeReadingThroughTheEncodingCMap) {
    // One-byte codes 00 to 7F stand beside two-byte codes 8000 to 8FFF, so the length of a code
    // has to be found from the bytes themselves.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
        "/CMapName /Mixed def 2 begincodespacerange <00> <7F> <8000> <8FFF> endcodespacerange\n"
        "2 begincidrange <20> <7E> 1 <8000> <8FFF> 1000 endcidrange endcmap\n"
        "CMapName currentdict /CMap defineresource pop end end\n";
    Type0Spec spec;
    spec.encoding = "999 0 R";
    Loaded l = load(spec, {}, [&](PdfBuilder& b) { b.set_stream(999, "", cmap); });
    ASSERT_TRUE(l.font);
    // Read as 41, then 80 05, then 90, then 5A. The byte 90 starts no code, alone or as 905A, so
    // it is taken as code 0 with length 1 and reading goes on at "Z".
    const std::string bytes = "A\x80\x05\x90Z";
    const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    struct Step {
        std::uint32_t code;
        std::uint32_t length;
    };
    const Step expected[] = {{'A', 1}, {0x8005, 2}, {0, 1}, {'Z', 1}};
    std::size_t position = 0;
    for (const Step& step : expected) {
        const auto read = l.font->read_code(span, position);
        EXPECT_EQ(read.code, step.code);
        EXPECT_EQ(read.length, step.length);
        // Advancing by the length that was read shows that an unreadable byte uses up exactly one
        // position and the next code is not lost.
        position += read.length;
    }
    EXPECT_EQ(position, bytes.size());
    // 0x41 - 0x20 + 1 = 34, and 0x8005 - 0x8000 + 1000 = 1005. Code 0x05 lies in a code space but
    // in no CID range and so has no CID.
    EXPECT_EQ(l.font->code_to_cid('A'), 34u);
    EXPECT_EQ(l.font->code_to_cid(0x8005), 1005u);
    EXPECT_EQ(l.font->code_to_cid(0x05), std::nullopt);
}

// Where a ToUnicode map's code spaces mix lengths, <41> (one byte) and
// <0041> (two) are two codes: each shown code takes the entry of its own
// length, whichever was written last. A map of one length answers by value.
TEST(Type0Encoding, AMixedToUnicodeTellsCodeLengthsApart) {
    // The encoding has the same two code spaces as the mixed maps below, so 0x41 is shown as a
    // one-byte code.
    const std::string encoding =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-H def "
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
        "2 begincidrange <00> <80> 0 <8140> <9FFC> 200 endcidrange endcmap "
        "CMapName currentdict /CMap defineresource pop end end\n";
    const std::string head = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap ";
    const std::string mixed = "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange ";
    const std::string one_byte = "3 beginbfchar <41> <0041> <42> <0042> <8140> <3042> endbfchar ";
    const std::string two_bytes = "1 beginbfrange <0041> <0042> <0058> endbfrange ";
    const std::string tail = "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    // `a` and `b` are the texts expected for 0x41 and 0x42. The two-byte range maps 0x41 to "X",
    // so "A" shows that the one-byte entry was used, in either order of writing. In the last case
    // both forms of 0x41 count as one code and the range, written later, gives "X", while 0x42
    // keeps the "B" of its single entry.
    const struct {
        const char* name;
        std::string to_unicode;
        std::string a;
        std::string b;
    } cases[] = {
        {"one-byte entries first", head + mixed + one_byte + two_bytes + tail, "A", "B"},
        {"two-byte entries first", head + mixed + two_bytes + one_byte + tail, "A", "B"},
        {"one code length",
         head + "1 begincodespacerange <0000> <FFFF> endcodespacerange " + one_byte + two_bytes + tail, "X", "B"},
    };
    for (const auto& c : cases) {
        Type0Spec spec;
        spec.encoding = "999 0 R";
        spec.font_extra = "/ToUnicode 998 0 R";
        Loaded l = load(spec, {}, [&](PdfBuilder& b) {
            b.set_stream(999, "", encoding);
            b.set_stream(998, "", c.to_unicode);
        });
        ASSERT_TRUE(l.font) << c.name;
        // Asked without a length; the code's length comes from the encoding, where 0x41 has one
        // byte and 0x8140 two.
        EXPECT_EQ(l.font->char_code_to_unicode(0x41), c.a) << c.name;
        EXPECT_EQ(l.font->char_code_to_unicode(0x42), c.b) << c.name;
        EXPECT_EQ(l.font->char_code_to_unicode(0x8140), "\u3042") << c.name;
    }
}

TEST(Type0Encoding, IdentityReadsTwoBytesAndALastOddByteAsCodeZero) {
    Loaded l = load(Type0Spec{});
    ASSERT_TRUE(l.font);
    // Two whole bytes and one left over. The leftover 0x03 must not be read as code 3; it gives
    // code 0 with length 1, so that a reading loop still reaches the end.
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(l.font->read_code(bytes, 0), (pdf_interpret::font::CodeRead{0x0102, 2}));
    EXPECT_EQ(l.font->read_code(bytes, 2), (pdf_interpret::font::CodeRead{0, 1}));
}

TEST(Type0Encoding, PredefinedCMapAndTheCollectionsUnicodeByCid) {
    // UniJIS-UCS2-H takes UCS-2 codes to Adobe-Japan1 CIDs; without a
    // ToUnicode map the text comes from Adobe-Japan1-UCS2, looked up by CID.
    Type0Spec spec;
    spec.encoding = "/UniJIS-UCS2-H";
    spec.base_font = "/Helvetica";
    spec.descendant_extra = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >>";
    Loaded l = load(spec);
    ASSERT_TRUE(l.font);
    // Shows which way the text is found, since the right characters alone could also come from
    // reading the code as UCS-2.
    EXPECT_TRUE(l.font->to_unicode_by_cid());
    for (char32_t c : {U'\u3042', U'\u6F22', U'A'}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c));
        const auto cid = l.font->code_to_cid(static_cast<std::uint32_t>(c));
        ASSERT_TRUE(cid.has_value());
        // The CID must differ from the code; an encoding that fell back to Identity would fail at
        // this point.
        EXPECT_NE(*cid, static_cast<std::uint32_t>(c));
        // The code is the character in UCS-2, so going from code to CID and from CID to text has
        // to lead back to it.
        EXPECT_EQ(l.font->char_code_to_unicode(static_cast<std::uint32_t>(c)), pdf_interpret::font::to_utf8(c));
    }
}

TEST(Type0Encoding, UnusableEncodingsGiveNoFont) {
    // A name that is no known CMap, a number and an array: none of them can serve as an encoding,
    // and the font is refused rather than read as Identity.
    for (const std::string encoding : {"/NoSuchCMap", "42", "[/Identity-H]"}) {
        SCOPED_TRACE(encoding);
        Type0Spec spec;
        spec.encoding = encoding;
        EXPECT_FALSE(load(spec).font);
    }
    // Written by hand because add_type0 puts a descendant into every font. The encoding is a valid
    // one, so only the absent DescendantFonts can be the reason for the refusal.
    PdfBuilder b;
    const auto f = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, PageSpec{})));
    ASSERT_TRUE(pdf);
    auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(f), 0});
    ASSERT_TRUE(dict);
    EXPECT_FALSE(Type0Font::create(*dict, {}, pdf_interpret::cache::Cache()));
}

// ---------------------------------------------------------------------------
// Programs

TEST(Type0Program, CidKeyedCffFindsGlyphsThroughItsCharset) {
    // Embeds the program built above and follows codes 10 and 20 from CID through the charset to
    // glyph, outline and width.
    Type0Spec spec;
    spec.base_font = "/TestCID";
    spec.program = std::make_tuple("FontFile3", "/Subtype /CIDFontType0C", cid_keyed_cff());
    spec.descendant_extra += " /W [10 [600] 20 [250]]";
    Loaded l = load(spec);
    ASSERT_TRUE(l.font);
    // A program that failed to parse would be replaced by a substitute, and the checks below would
    // then test another font.
    EXPECT_FALSE(l.font->is_substitute());
    ASSERT_TRUE(std::holds_alternative<pdf_interpret::font::blob::CffFontBlob>(l.font->program().value));
    EXPECT_EQ(l.font->map_code(10), 1u);
    EXPECT_EQ(l.font->map_code(20), 2u);
    // CID 15 lies between two CIDs of the charset but is not in it, so it gets glyph 0. A lookup
    // that took the nearest entry would fail on it.
    EXPECT_EQ(l.font->map_code(15), 0u);
    const auto box = l.font->outline_glyph(1, 10).bounding_box();
    EXPECT_NEAR(box.x0, 100, 1e-3);
    EXPECT_NEAR(box.y0, 100, 1e-3);
    EXPECT_NEAR(box.x1, 600, 1e-3);
    EXPECT_NEAR(box.y1, 600, 1e-3);
    const auto bar = l.font->outline_glyph(2, 20).bounding_box();
    EXPECT_NEAR(bar.x1, 200, 1e-3);
    EXPECT_NEAR(bar.y1, 700, 1e-3);
    // The program's own default width is 0, so 600 can only come from W.
    EXPECT_EQ(l.font->code_advance(10).w0, 600);
    // Identity collection: the CID reads as the character it numbers.
    EXPECT_EQ(l.font->char_code_to_unicode(0x41), "A");
}

TEST(Type0Program, CidToGidMapStream) {
    // A five-byte map: CIDs 0 and 1 only; the odd byte is ignored.
    Type0Spec spec;
    spec.base_font = "/Helvetica";
    spec.descendant_subtype = "/CIDFontType2";
    spec.descendant_extra += " /CIDToGIDMap 998 0 R";
    // The bytes pair up as 0007 and 0009, glyphs 7 and 9 for CIDs 0 and 1. The length is passed
    // because the data starts with a zero byte.
    Loaded l = load(spec, {}, [](PdfBuilder& b) { b.set_stream(998, "", std::string("\x00\x07\x00\x09\x01", 5)); });
    ASSERT_TRUE(l.font);
    const auto& map = l.font->cid_to_gid_map();
    EXPECT_FALSE(map.identity);
    EXPECT_EQ(map.cid_to_gid.size(), 2u);
    EXPECT_EQ(map.glyph_of(0), 7);
    EXPECT_EQ(map.glyph_of(1), 9);
    // A CID beyond the map has no entry, which is kept apart from an entry that says glyph 0.
    EXPECT_EQ(map.glyph_of(2), std::nullopt);
    // The identity map, named or absent.
    for (const std::string entry : {"/CIDToGIDMap /Identity", ""}) {
        Type0Spec identity = spec;
        // The extra entries are replaced as a whole, so neither of these fonts has a
        // CIDSystemInfo; the second has no map entry at all and must behave like the named
        // identity.
        identity.descendant_extra = "/CIDToGIDMap /Identity";
        if (entry.empty()) identity.descendant_extra = "";
        Loaded i = load(identity);
        ASSERT_TRUE(i.font);
        EXPECT_TRUE(i.font->cid_to_gid_map().identity);
    }
}

// One revision of a document whose Type 0 font has an embedded TrueType
// program (its /Length a reference, as writers that put the length after
// the data make it) and the given widths; with `mapped`, the font
// dictionary has a Unicode map too (a redaction's copy of it).
const std::string STUB_TO_UNICODE =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "1 beginbfchar <0001> <FFFD> endbfchar\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// An opened document and the object number of its Type 0 font. The document stays empty when the
// file cannot be opened.
struct Revision {
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    std::uint32_t font = 0;
};

// The objects are added in the same order with and without the Unicode map, which comes after the
// parts that both revisions have. Those parts thus keep their object numbers, as they would in a
// real later revision.
Revision revision(const std::vector<std::uint8_t>& program, const std::string& widths, bool mapped) {
    PdfBuilder b;
    const auto length = b.add(std::to_string(program.size()));
    const auto stream = b.reserve();
    // The stream is written out by hand so that its /Length can be a reference to the number
    // object added before it.
    b.set(stream, "<< /Length " + PdfBuilder::ref(length) + " >>\nstream\n" +
                      std::string(program.begin(), program.end()) + "\nendstream");
    const auto fd =
        b.add("<< /Type /FontDescriptor /FontName /ABCDEF+Sq /Flags 4 /FontFile2 " + PdfBuilder::ref(stream) + " >>");
    const auto descendant = b.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sq /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor " +
        PdfBuilder::ref(fd) + " /W " + widths + " >>");
    std::string extra;
    if (mapped) extra = " /ToUnicode " + PdfBuilder::ref(b.add_stream("", STUB_TO_UNICODE));
    Revision r;
    r.font = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sq /Encoding /Identity-H /DescendantFonts [" +
                   PdfBuilder::ref(descendant) + "]" + extra + " >>");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, PageSpec{})));
    if (pdf) r.pdf.emplace(std::move(*pdf));
    return r;
}

// Returns null if the document or the dictionary is absent. The cache comes from the caller,
// because sharing entries between loads is what the test is about.
std::shared_ptr<const Type0Font> create_from(const Revision& r, const pdf_interpret::cache::Cache& cache) {
    if (!r.pdf) return nullptr;
    auto dict = r.pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(r.font), 0});
    if (!dict) return nullptr;
    return Type0Font::create(*dict, InterpreterSettings{}, cache);
}

// Gives the handle of the program's bytes, owned by the font and valid as long as the font is;
// null if the program is not an OpenType one. One further dereference gives the bytes themselves.
const pdf_interpret::font::blob::ProgramData* program_data(const Type0Font& font) {
    const auto* face = std::get_if<pdf_interpret::font::blob::OpenTypeFontBlob>(&font.program().value);
    return face ? &face->data() : nullptr;
}

TEST(Type0Program, ALaterRevisionTakesOverOnlyTheProgramAndWidthsWhoseBytesStayed) {
    // The font dictionary is copied with a Unicode map over the same
    // descendant: the later revision's cache takes the earlier one's entries
    // over, and the font finds there the parsed program and widths whose
    // bytes did not change, never those of bytes that did.
    const auto program_of = [](std::vector<std::uint16_t> advances) {
        font_test::TtfSpec spec;
        spec.advances = std::move(advances);
        return font_test::ttf(spec);
    };
    const std::vector<std::uint8_t> first_program = program_of({500, 600, 700});
    // The last two fields say which stored parts the later revision is expected to take over:
    // those whose bytes equal the first revision's.
    struct Case {
        std::vector<std::uint8_t> program;
        std::string widths;
        bool program_kept;
        bool widths_kept;
    };
    // The four combinations of same and changed program and widths, so that a change in one part
    // must not throw away or wrongly keep the other.
    const std::vector<Case> cases = {
        {first_program, "[1 [600 700]]", true, true},
        {program_of({500, 650, 700}), "[1 [600 700]]", false, true},
        {first_program, "[1 [610 700]]", true, false},
        {program_of({500, 650, 750}), "[1 [650 750]]", false, false},
    };
    const Revision first = revision(first_program, "[1 [600 700]]", false);
    pdf_interpret::cache::Cache earlier;
    const auto before = create_from(first, earlier);
    ASSERT_TRUE(before && program_data(*before));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widths + (c.program_kept ? ", same program" : ", another program"));
        const Revision later = revision(c.program, c.widths, true);
        pdf_interpret::cache::Cache cache;
        // The entries are taken over before the font is created, and the count after it is the
        // baseline from which new entries are counted.
        cache.adopt_stream_entries(earlier);
        const std::size_t adopted = cache.resource_len();
        const auto after = create_from(later, cache);
        // The same revision loaded with an empty cache is the reference: whatever was reused, the
        // font has to answer like this one.
        const auto fresh = create_from(later, pdf_interpret::cache::Cache());
        ASSERT_TRUE(after && fresh && program_data(*after) && program_data(*fresh));
        // The handles must be equal just when the program was kept. The bytes checked next must be
        // the case's own in either event.
        EXPECT_EQ(*program_data(*after) == *program_data(*before), c.program_kept);
        EXPECT_EQ(**program_data(*after), **program_data(*fresh));
        EXPECT_EQ(**program_data(*after), c.program);
        for (std::uint32_t cid = 0; cid < 4; ++cid) EXPECT_EQ(after->width(cid), fresh->width(cid)) << cid;
        EXPECT_EQ(after->code_advance(1).w0, fresh->code_advance(1).w0);
        // The UTF-8 form of U+FFFD, to which the stub map sends code 1: the new map is in use
        // although its descendant was seen before.
        EXPECT_EQ(after->char_code_to_unicode(1), "\xEF\xBF\xBD");
        // What the load stored anew: the Unicode map, and each part whose
        // bytes changed.
        EXPECT_EQ(cache.resource_len() - adopted, 1u + !c.program_kept + !c.widths_kept);
    }
}

TEST(Type0Program, TrueTypeDescendantThroughFreeType) {
    const std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    // The font belongs to a system package, so the test is skipped on machines without it.
    auto ttf = read_file(path);
    if (!ttf) GTEST_SKIP() << "needs " << path << " (fonts-liberation2)";
    // CID 1 → the glyph of "A" in the face, through a CIDToGIDMap.
    Type0Spec probe;
    probe.base_font = "/ABCDEF+LiberationSans";
    probe.descendant_subtype = "/CIDFontType2";
    probe.program = std::make_tuple("FontFile2", "", *ttf);
    Loaded identity = load(probe);
    ASSERT_TRUE(identity.font);
    const auto* face = std::get_if<pdf_interpret::font::blob::OpenTypeFontBlob>(&identity.font->program().value);
    ASSERT_TRUE(face);
    std::uint32_t glyph_a = 0;
    // The glyph number of "A" is looked up in the face, so the test does not depend on the glyph
    // order of the installed font version.
    for (const auto& [gid, c] : face->glyph_id_to_unicode()) {
        if (c == U'A') glyph_a = gid;
    }
    ASSERT_NE(glyph_a, 0u);
    // Without a CIDToGIDMap the CID is used as the glyph number.
    EXPECT_EQ(identity.font->map_code(glyph_a), glyph_a);
    EXPECT_EQ(identity.font->char_code_to_unicode(glyph_a), "A");
    // The subset prefix of six letters and a plus sign is not part of the name.
    EXPECT_EQ(identity.font->postscript_name(), "LiberationSans");

    Type0Spec mapped = probe;
    mapped.descendant_extra += " /CIDToGIDMap 997 0 R /W [1 [667]]";
    // Two big-endian bytes per CID: glyph 0 for CID 0, then the glyph of "A" for CID 1. The map
    // ends there, so CID 2 gets glyph 0.
    std::string map("\x00\x00", 2);
    map.push_back(static_cast<char>(glyph_a >> 8));
    map.push_back(static_cast<char>(glyph_a & 0xFF));
    Loaded l = load(mapped, {}, [&](PdfBuilder& b) { b.set_stream(997, "", map); });
    ASSERT_TRUE(l.font);
    EXPECT_EQ(l.font->map_code(1), glyph_a);
    EXPECT_EQ(l.font->map_code(2), 0u);
    // The text is found from the glyph that the CID is mapped to: CID 1 alone says nothing about
    // an "A".
    EXPECT_EQ(l.font->char_code_to_unicode(1), "A");
    const auto box = l.font->outline_glyph(glyph_a, 1).bounding_box();
    // Rough bounds only: enough to show a real capital letter in units of a thousandth of the em,
    // without tying the test to exact outlines.
    EXPECT_GT(box.x1 - box.x0, 400);
    EXPECT_GT(box.y1, 600);
    // An embedded program is not stretched to W.
    EXPECT_EQ(l.font->outline_glyph(glyph_a, 1).bounding_box(), face->outline_glyph(glyph_a).bounding_box());
    ASSERT_TRUE(l.font->font_data());
    EXPECT_EQ(l.font->font_data()->name, "LiberationSans");
}

TEST(Type0Program, SubstitutesFromTheResolver) {
    // A standard name asks for the standard font quietly.
    {
        // The capture lives in a block of its own, so it ends before the second one starts and the
        // two loads are not mixed up.
        ScopedCapture cap;
        Loaded l = load(Type0Spec{});
        ASSERT_TRUE(l.font);
        EXPECT_TRUE(l.font->is_substitute());
        EXPECT_TRUE(l.warnings.empty());
        EXPECT_FALSE(cap->contains("unable to load CID font"));
    }
    // Any other name warns and asks with the encoding's collection.
    auto queries = std::make_shared<std::vector<FontQuery>>();
    InterpreterSettings settings;
    // The default resolver is kept before the setting is replaced, so the recording resolver can
    // pass its work on to it. It returns Helvetica for any query, which lets the load succeed
    // without a CJK font on the machine.
    auto builtin = settings.font_resolver;
    settings.font_resolver =
        std::make_shared<const pdf_interpret::interpret::FontResolver>([queries, builtin](const FontQuery& q) {
            queries->push_back(q);
            return (*builtin)(FontQuery{pdf_interpret::font::standard_font::StandardFont::Helvetica});
        });
    Type0Spec spec;
    spec.base_font = "/MSMincho";
    spec.encoding = "/UniJIS-UCS2-H";
    ScopedCapture cap;
    Loaded l = load(spec, settings);
    ASSERT_TRUE(l.font);
    // A single query: the resolver is not first tried with something else for an unknown name.
    ASSERT_EQ(queries->size(), 1u);
    const auto* fallback = std::get_if<pdf_interpret::font::FallbackFontQuery>(&(*queries)[0].value);
    ASSERT_TRUE(fallback);
    ASSERT_TRUE(fallback->character_collection);
    // The spec's CIDSystemInfo still says Identity, so Japan1 can only come from the predefined
    // encoding.
    EXPECT_EQ(fallback->character_collection->kind, pdf_font::cmap::CidFamily::Kind::AdobeJapan1);
    EXPECT_EQ(fallback->post_script_name, "MSMincho");
    EXPECT_EQ(l.warnings, std::vector<InterpreterWarning>{InterpreterWarning::unsupported_font()});
    std::size_t found = 0;
    // The object number in the message depends on how the file was built, so only the text before
    // and after it is compared.
    for (const auto& record : cap->records()) {
        const std::string_view m = record.message;
        if (m.starts_with("unable to load CID font MSMincho (ObjectIdentifier { obj_number: ") &&
            m.ends_with(", gen_number: 0 }), attempting fallback")) {
            ++found;
        }
    }
    EXPECT_EQ(found, 1u);
    // No program from the resolver: no font.
    InterpreterSettings none;
    // This resolver has no answer to any query, not even the fallback one, and the load must end
    // without a font rather than with an empty program.
    none.font_resolver = std::make_shared<const pdf_interpret::interpret::FontResolver>(
        [](const FontQuery&) -> std::optional<pdf_interpret::interpret::FontProgram> { return std::nullopt; });
    EXPECT_FALSE(load(spec, none).font);
}

// A substitute standard font finds a code's glyph by the character its
// Unicode map gives, under the name the font carries: the glyph list also
// names these characters "ilde", "middot", "zdot" and "Udblacute", which no
// standard font has.
TEST(Type0Program, ASubstituteFindsTheGlyphOfTheMappedCharacter) {
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "5 beginbfchar <0001> <02DC> <0002> <00B7> <0003> <017C> <0004> <0170> <0005> <0041> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    Type0Spec spec;
    spec.font_extra = "/ToUnicode 998 0 R";
    Loaded l = load(spec, {}, [&](PdfBuilder& b) { b.set_stream(998, "", to_unicode); });
    ASSERT_TRUE(l.font);
    ASSERT_TRUE(l.font->is_substitute());
    const auto* cff = std::get_if<pdf_interpret::font::blob::CffFontBlob>(&l.font->program().value);
    ASSERT_NE(cff, nullptr);
    // Code and glyph name: code 1 maps to U+02DC, which the font calls "tilde", and so on to code
    // 5, a plain "A" as a control.
    const std::pair<std::uint32_t, std::string_view> cases[] = {
        {1, "tilde"}, {2, "periodcentered"}, {3, "zdotaccent"}, {4, "Uhungarumlaut"}, {5, "A"}};
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(name);
        const auto glyph = cff->table().glyph_index_by_name(name);
        ASSERT_TRUE(glyph.has_value());
        // Glyph 0 is ruled out first; otherwise a name and a code that both ended at the
        // missing-glyph box would count as a match.
        EXPECT_NE(*glyph, 0u);
        EXPECT_EQ(l.font->map_code(code), *glyph);
    }
}

// A substitute finds a glyph by the character ToUnicode gives, under a name
// the standard fonts carry: the list's first name for U+0394, U+03A9, U+03BC
// ("Deltagreek", "Omegagreek", "mugreek") and U+2126 ("Ohm") is in none of
// them; the Helvetica stand-in holds "uni0394", "uni03A9", "uni03BC" and
// "uni2126", and Symbol holds U+2126 under the list's other name, "Omega",
// and U+0394, U+03A9 and U+03BC under the names "Delta", "Omega" and "mu".
TEST(Type0Program, ASubstituteFindsGlyphsUnderTheNamesFontsCarry) {
    // Codes 1 to 4 are Greek Delta, Omega, mu and the ohm sign; 5 and 6 are the micro sign and the
    // increment. They look like mu and Delta but are characters of their own.
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "6 beginbfchar <0001> <0394> <0002> <03A9> <0003> <03BC> <0004> <2126> <0005> <00B5> <0006> <2206>\n"
        "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
    struct Case {
        std::string base_font;
        std::uint32_t code;
        std::string glyph;
    };
    // In Helvetica, Greek mu (code 3) and the micro sign (code 5) lead to the different glyphs
    // "uni03BC" and "mu". Symbol has one glyph for both, so codes 3 and 5 meet at "mu" there, as
    // codes 1 and 6 do at "Delta".
    const Case cases[] = {
        {"/Helvetica", 1, "uni0394"},
        {"/Helvetica", 2, "uni03A9"},
        {"/Helvetica", 3, "uni03BC"},
        {"/Helvetica", 4, "uni2126"},
        {"/Helvetica", 5, "mu"},
        {"/Helvetica", 6, "Delta"},
        {"/Symbol", 4, "Omega"},
        {"/Symbol", 5, "mu"},
        {"/Symbol", 6, "Delta"},
        // Symbol draws the Greek letters under the names the list gives the
        // increment, ohm and micro signs.
        {"/Symbol", 1, "Delta"},
        {"/Symbol", 2, "Omega"},
        {"/Symbol", 3, "mu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base_font + " " + c.glyph);
        Type0Spec spec;
        spec.base_font = c.base_font;
        spec.font_extra = "/ToUnicode 998 0 R";
        Loaded l = load(spec, {}, [&](PdfBuilder& b) { b.set_stream(998, "", to_unicode); });
        ASSERT_TRUE(l.font);
        ASSERT_TRUE(l.font->is_substitute());
        const auto* cff = std::get_if<pdf_interpret::font::blob::CffFontBlob>(&l.font->program().value);
        ASSERT_TRUE(cff);
        const auto expected = cff->table().glyph_index_by_name(c.glyph);
        ASSERT_TRUE(expected) << "the stand-in has no glyph " << c.glyph;
        EXPECT_EQ(l.font->map_code(c.code), *expected);
    }
}

TEST(Type0Program, StandardGlyphOrder) {
    // The subset prefix, the style after the comma and the capitals are dropped. In the next line
    // the prefix has five letters, so it is no subset prefix: only the plus sign goes and the
    // letters stay in the name.
    EXPECT_EQ(pdf_interpret::font::cid::normalised_face_name("ABCDEF+Arial,Bold"), "arial");
    EXPECT_EQ(pdf_interpret::font::cid::normalised_face_name("ABCDE+ArialMT"), "abcdearialmt");
    struct Case {
        std::string base_font;
        bool expected;
    };
    // Known families match with their style words removed. "/BoldItalic" is nothing but style
    // words, and what is left of it must not match a family.
    const Case cases[] = {
        {"/ABCDEF+ArialMT", true}, {"/TimesNewRomanPS-BoldItalicMT", true},
        {"/ABCDE+ArialMT", false}, {"/Courier-Oblique", true},
        {"/Garamond", false},      {"/BoldItalic", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base_font);
        Type0Spec spec;
        spec.base_font = c.base_font;
        spec.descendant_subtype = "/CIDFontType2";
        Loaded l = load(spec);
        ASSERT_TRUE(l.font);
        EXPECT_EQ(l.font->standard_glyph_order(), c.expected);
    }
    // Only for TrueType descendants.
    Type0Spec cff;
    // The descendant subtype stays at its default, CIDFontType0, so the name that matched above
    // must have no effect.
    cff.base_font = "/ABCDEF+ArialMT";
    Loaded l = load(cff);
    ASSERT_TRUE(l.font);
    EXPECT_FALSE(l.font->standard_glyph_order());
}

TEST(Type0Font, BaseFontAndFlags) {
    Type0Spec spec;
    spec.base_font = "/ABCDEF+Foo";
    // 96 is 32 + 64, the flags for nonsymbolic and italic, both defined.
    spec.descriptor_extra = "/Flags 96";
    Loaded l = load(spec);
    ASSERT_TRUE(l.font);
    EXPECT_EQ(l.font->base_font(), "Foo");
    EXPECT_EQ(l.font->flags(), 96u);
    spec.descriptor_extra = "/Flags 128";  // an undefined bit
    Loaded undefined = load(spec);
    ASSERT_TRUE(undefined.font);
    // One undefined bit makes the whole value unusable; it is not masked away.
    EXPECT_EQ(undefined.font->flags(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Through the interpreter

TEST(Type0Text, HorizontalAndVerticalAdvances) {
    struct Case {
        const char* what;
        std::string encoding;
        std::vector<std::string> glyphs;
    };
    // Size 10 gives a scale of 0.01. Horizontal: widths 500 and 1000 move the pen from 100 to 105
    // and 115. Vertical: code 1 is drawn at 100 - 2.5 and 500 - 8.8; the pen drops to 490, where
    // code 2 uses its W2 vector for 99 and 484; then it drops 5 to 485, and code 3 with the
    // default width lands at 95 and 476.2.
    const Case cases[] = {
        {"horizontal: W widths along x",
         "/Identity-H",
         {"glyph=[0.01 0 0 0.01 100 500]", "glyph=[0.01 0 0 0.01 105 500]", "glyph=[0.01 0 0 0.01 115 500]"}},
        // Vertical: origin moved by (-w/2, -880) and the pen going down 10 per
        // glyph (DW2's -1000), or 5 by W2.
        {"vertical: W2 and DW2 down the page",
         "/Identity-V",
         {"glyph=[0.01 0 0 0.01 97.5 491.2]", "glyph=[0.01 0 0 0.01 99 484]", "glyph=[0.01 0 0 0.01 95 476.2]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        Type0Spec spec = with_widths("/W [1 [500] 2 [1000]] /W2 [2 [-500 100 600]]");
        spec.encoding = c.encoding;
        const auto f = add_type0(b, spec);
        const Recorded run = run_page(finish(b, PageSpec{"BT /F1 10 Tf 100 500 Td <000100020003> Tj ET",
                                                         "/Font << /F1 " + PdfBuilder::ref(f) + " >>", "", ""}));
        const auto lines = run.with_prefix("draw_glyph");
        // The count has to be right before the loop, which uses the same index for both lists.
        ASSERT_EQ(lines.size(), c.glyphs.size()) << run.log();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.glyphs[i]), std::string::npos) << lines[i];
        }
    }
}

// Each outline glyph's code, length, text and pen position.
class GlyphTexts final : public pdf_interpret::device::Device {
public:
    std::vector<std::string> glyphs;
    // Paths and images are ignored; the tests with this device look only at glyphs.
    void draw_path(const pdf_interpret::geometry::BezPath&, const Affine&, const pdf_interpret::types::Paint&,
                   const pdf_interpret::types::PathDrawMode&) override {}
    void draw_image(const pdf_interpret::types::Image&, const Affine&) override {}
    void draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine&, const Affine& glyph_transform,
                    const pdf_interpret::types::Paint&, const pdf_interpret::types::GlyphDrawMode&) override {
        // Glyphs that are not outlines are left out of the list.
        const auto* g = glyph.as_outline();
        if (!g) return;
        glyphs.push_back(
            fmt::format("{:04X}/{} {} x={}", g->code, g->code_length, g->text.value_or("-"), glyph_transform.e));
    }
};

// Code spaces <41>-<41> and <0000>-<00FF>: the one-byte code <41> and the
// two-byte <0041> share a value but are two codes, each with its CID,
// width and text. Codes read off a string keep their own.
TEST(Type0Text, CodesOfOneValueAndTwoLengthsKeepTheirOwnGlyphs) {
    const std::string space = "2 begincodespacerange <41> <41> <0000> <00FF> endcodespacerange ";
    const std::string head = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Shared-H def ";
    const std::string tail = "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    // The one-byte 41 is CID 1 and the two-byte 0041 is CID 100 + 0x41 = 165. The W array gives
    // them 500 and 900, so a mix-up shows in the pen positions.
    const std::string encoding = head + space + "2 begincidrange <41> <41> 1 <0000> <00FF> 100 endcidrange " + tail;
    const std::string to_unicode = head + space + "2 beginbfchar <41> <0041> <0041> <005A> endbfchar " + tail;
    PdfBuilder b;
    b.set_stream(999, "", encoding);
    b.set_stream(998, "", to_unicode);
    Type0Spec spec = with_widths("/W [1 [500] 165 [900]]");
    spec.encoding = "999 0 R";
    spec.font_extra = "/ToUnicode 998 0 R";
    const auto f = add_type0(b, spec);
    // The bytes 41 00 41 41 are read as 41, 0041 and 41 again: 00 alone is no code, so it takes
    // the next byte with it.
    const std::string file = finish(
        b, PageSpec{"BT /F1 10 Tf 100 500 Td <41004141> Tj ET", "/Font << /F1 " + PdfBuilder::ref(f) + " >>", "", ""});
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    ASSERT_TRUE(pdf);
    pdf_interpret::context::Context ctx(Affine::identity(), pdf_interpret::geometry::Rect{0, 0, 612, 792}, pdf->xref(),
                                        InterpreterSettings{});
    GlyphTexts device;
    pdf_interpret::interpret::interpret_page(pdf->pages()[0], ctx, device);
    // The pen moves by 5 for width 500 and by 9 for width 900: 100, 105, 114. The third glyph
    // repeats the first after the two-byte code, so an answer remembered under the value alone
    // would give it "Z".
    const std::vector<std::string> want = {"0041/1 A x=100", "0041/2 Z x=105", "0041/1 A x=114"};
    EXPECT_EQ(device.glyphs, want);

    // The font asked directly: by value the one-byte code answers.
    auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(f), 0});
    ASSERT_TRUE(dict);
    const auto font = Type0Font::create(*dict, InterpreterSettings{}, pdf_interpret::cache::Cache());
    ASSERT_TRUE(font);
    // True because the value 0x41 occurs at two lengths; answers then have to be kept by value and
    // length together.
    EXPECT_TRUE(font->lengths_matter());
    const struct {
        std::uint32_t length;
        float width;
        const char* text;
    } codes[] = {{0, 500, "A"}, {1, 500, "A"}, {2, 900, "Z"}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(font->code_advance_of_length(0x41, c.length).w0, c.width);
        EXPECT_EQ(font->char_code_to_unicode_of_length(0x41, c.length), c.text);
        EXPECT_EQ(font->glyph_and_advance(0x41, c.length).advance.w0, c.width);
    }
    // Only the 2-byte 0x0042 exists: its length or none finds it.
    EXPECT_EQ(font->code_advance_of_length(0x42, 2).w0, font->code_advance(0x42).w0);
}

// ---------------------------------------------------------------------------
// Remembered answers

// An encoding of four code lengths whose ranges overlap, beside a ToUnicode
// map, so that codes of every length and slot collisions come up.
const std::string MIXED_CMAP =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
    "/CMapName /MixedLengths def\n"
    "4 begincodespacerange <00> <7F> <8000> <8FFF> <900000> <90FFFF> <A0000000> <A0FFFFFF> endcodespacerange\n"
    "1 begincidchar <41> 77 endcidchar\n"
    "6 begincidrange <20> <7E> 1 <30> <39> 500 <8000> <8FFF> 1000 <8041> <8041> 9\n"
    "<900000> <9000FF> 70000 <A0000000> <A00000FF> 2000000000 endcidrange\n"
    "1 beginnotdefrange <00> <1F> 3 endnotdefrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";
// Has one two-byte code space, so its entries are found by value: <41> answers for the one-byte
// code 0x41. The entry for 8041 gives two characters, "fi", and the range starts at U+4E00 for
// 8000.
const std::string MIXED_TO_UNICODE =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "2 beginbfchar <41> <0058> <8041> <00660069> endbfchar\n"
    "1 beginbfrange <8000> <803F> <4E00> endbfrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// Each call builds a new document and font, so the memo of one result is not shared with another.
Loaded load_mixed() {
    Type0Spec spec;
    spec.encoding = "999 0 R";
    spec.font_extra = "/ToUnicode 998 0 R";
    return load(spec, {}, [](PdfBuilder& b) {
        b.set_stream(999, "", MIXED_CMAP);
        b.set_stream(998, "", MIXED_TO_UNICODE);
    });
}

// Codes of every length, codes that share memo slots (equal low bits, or
// apart by the stride between lengths), and codes past every range.
std::vector<std::uint32_t> memo_codes() {
    std::vector<std::uint32_t> codes;
    // Goes past 0xFF, so that it includes values that no one-byte code can have.
    for (std::uint32_t c = 0; c < 0x200; ++c) codes.push_back(c);
    for (std::uint32_t c = 0x8000; c < 0x8120; ++c) codes.push_back(c);
    // These have the same low ten bits as 0x41, and the next loop spaces its codes 341 apart,
    // starting from 0x8041, to make them compete for slots.
    for (std::uint32_t k = 1; k < 80; ++k) codes.push_back(0x41 + k * 1024);
    for (std::uint32_t k = 1; k < 8; ++k) codes.push_back(0x8041 + k * 341);
    // The CID range ends at 9000FF, so the last 32 of these codes have no CID; likewise the last
    // 16 in the following loop.
    for (std::uint32_t c = 0x900000; c < 0x900120; ++c) codes.push_back(c);
    for (std::uint32_t c = 0xA0000000; c < 0xA0000110; ++c) codes.push_back(c);
    for (std::uint32_t c : {0x10000u, 0x41414141u, 0xFFFFFFFFu}) codes.push_back(c);
    return codes;
}

// Asks the encoding itself, from the shortest length to the longest, and so gives the reference
// answer without the font's memo. The order matters where a value exists at more than one length.
std::optional<std::uint32_t> direct_cid(const Type0Font& font, std::uint32_t code) {
    for (std::uint8_t length = 1; length <= 4; ++length) {
        if (auto cid = font.encoding()->lookup_cid_code(code, length)) return cid;
    }
    return std::nullopt;
}

// The reference for read_code: adds one byte at a time and stops at the first length that has a
// CID. For 80 05 the value 80 fails and 8005 succeeds. It stops at four bytes or at the end of the
// data, and then gives code 0 with length 1, so a caller still moves forward.
pdf_interpret::font::CodeRead direct_read(const Type0Font& font, std::span<const std::uint8_t> bytes,
                                          std::size_t position) {
    std::uint32_t code = 0;
    for (std::size_t i = 1; i <= 4 && position + i <= bytes.size(); ++i) {
        code = (code << 8) | bytes[position + i - 1];
        if (font.encoding()->lookup_cid_code(code, static_cast<std::uint8_t>(i))) {
            return {code, static_cast<std::uint32_t>(i)};
        }
    }
    return {0, 1};
}

// Bytes that run through every code length of the mixed encoding.
std::vector<std::uint8_t> mixed_bytes() {
    // Bytes that can begin codes of one to four bytes, among them 0xFF, which begins none.
    static constexpr std::uint8_t LEADS[] = {0x41, 0x35, 0x05, 0x7F, 0x80, 0x90, 0xA0, 0xFF};
    std::vector<std::uint8_t> bytes;
    // A fixed start value gives the same bytes in every run, so a failing position can be found
    // again. The arithmetic is unsigned and wraps by definition.
    std::uint32_t state = 12345;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1103515245u + 12345u;
        // About one byte in three is taken from the leads; purely random bytes would seldom begin
        // the longer codes. The upper bits of the state are used because the low bits of such a
        // generator repeat quickly.
        bytes.push_back((state >> 24) % 3 == 0 ? LEADS[(state >> 16) % 8] : static_cast<std::uint8_t>(state >> 16));
    }
    return bytes;
}

TEST(Type0Memo, RememberedAnswersEqualTheEncodingsOwn) {
    Loaded l = load_mixed();
    ASSERT_TRUE(l.font);
    const Type0Font& font = *l.font;
    // Code 0x41 also lies in the range from 20, which would give 34; 77 is its single entry.
    // Without this check, an encoding that failed to load could agree with itself on having no
    // answers.
    ASSERT_EQ(direct_cid(font, 0x41), 77u) << "the fixture's encoding did not load";
    ASSERT_EQ(direct_cid(font, 0xA0000005), 2000000005u);
    // Its lengths' values lie apart: codes are kept by value.
    EXPECT_FALSE(font.lengths_matter());
    const std::vector<std::uint32_t> codes = memo_codes();
    // Twice, the second time backwards: once filling the memo, once reading it
    // after collisions have replaced some slots.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        for (std::size_t k = 0; k < codes.size(); ++k) {
            // Going backwards, the codes whose slots were overwritten late in the first pass are
            // asked first.
            const std::uint32_t code = codes[pass == 0 ? k : codes.size() - 1 - k];
            // Each code is tried at all four lengths, including those too short to hold it,
            // because an answer remembered for one length must not be given for another.
            for (std::uint8_t length = 1; length <= 4; ++length) {
                ASSERT_EQ(font.lookup_cid(code, length), font.encoding()->lookup_cid_code(code, length))
                    << "code " << code << " length " << int(length);
            }
            ASSERT_EQ(font.code_to_cid(code), direct_cid(font, code)) << "code " << code;
            // The remembered text is compared with the font's direct lookup, codes without any
            // text included.
            ASSERT_EQ(font.unicode_text(code), font.char_code_to_unicode(code)) << "code " << code;
        }
    }
    EXPECT_EQ(font.unicode_text(0x41), "X");
    EXPECT_EQ(font.unicode_text(0x8041), "fi");
    EXPECT_EQ(font.unicode_text(0x8001), "\xE4\xB8\x81");
    const std::vector<std::uint8_t> bytes = mixed_bytes();
    for (int pass = 0; pass < 2; ++pass) {
        // The loop moves by the length that was read. That is at least 1, since the reading must
        // equal direct_read, whose shortest answer is 1; a difference ends the test.
        for (std::size_t position = 0; position < bytes.size();) {
            const auto read = font.read_code(bytes, position);
            ASSERT_EQ(read, direct_read(font, bytes, position)) << "position " << position;
            position += read.length;
        }
    }
}

// An encoding that maps as Identity does is answered from the code alone;
// one that only looks like it (an embedded Identity with one range more, or
// with a notdef range) goes through its lookups. Every answer equals the
// encoding's own, at every length, for codes of every length and past 16 bits.
TEST(Type0Memo, IdentityAnswersEqualTheEncodingsOwn) {
    // Left open at the end, so that a case can add a range before the tail closes the map.
    const std::string identity_like =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /AlmostIdentity def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "1 begincidrange <0000> <FFFF> 0 endcidrange\n";
    const std::string tail = "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    // The last two maps contain the full Identity range and one thing more. In the first of them
    // the added range sends <20> to CID 1, so answering with the code itself would be wrong for
    // one-byte codes.
    const struct Case {
        std::string name;
        std::string encoding;
        std::string stream;
    } cases[] = {
        {"Identity-H", "/Identity-H", ""},
        {"Identity-V", "/Identity-V", ""},
        {"embedded Identity", "999 0 R", identity_like + tail},
        {"one-byte range more", "999 0 R", identity_like + "1 begincidrange <20> <7E> 1 endcidrange\n" + tail},
        {"notdef range more", "999 0 R", identity_like + "1 beginnotdefrange <00> <1F> 3 endnotdefrange\n" + tail},
    };
    std::vector<std::uint8_t> bytes = mixed_bytes();
    bytes.push_back(0x41);  // an odd last byte
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type0Spec spec;
        spec.encoding = c.encoding;
        const Loaded l = load(spec, {}, [&](PdfBuilder& b) {
            // The predefined encodings need no stream and leave it empty.
            if (!c.stream.empty()) b.set_stream(999, "", c.stream);
        });
        ASSERT_TRUE(l.font);
        const Type0Font& font = *l.font;
        // Shows that the two-byte range is in place before the font and its encoding are compared
        // with each other.
        ASSERT_EQ(direct_cid(font, 0x1234), 0x1234u) << "the encoding did not load";
        for (const std::uint32_t code : memo_codes()) {
            for (std::uint8_t length = 1; length <= 4; ++length) {
                ASSERT_EQ(font.lookup_cid(code, length), font.encoding()->lookup_cid_code(code, length))
                    << "code " << code << " length " << int(length);
            }
            ASSERT_EQ(font.code_to_cid(code), direct_cid(font, code)) << "code " << code;
        }
        for (std::size_t position = 0; position < bytes.size();) {
            const auto read = font.read_code(bytes, position);
            ASSERT_EQ(read, direct_read(font, bytes, position)) << "position " << position;
            position += read.length;
        }
    }
}

// The expected answers are worked out on one font before any thread starts, and the threads then
// ask a second, equal font.
TEST(Type0Memo, ThreadsSharingAFontGetTheSameAnswers) {
    const Loaded reference = load_mixed();
    // Not used before the threads run, so its memo is still empty and they fill it at the same
    // time.
    const Loaded shared = load_mixed();
    ASSERT_TRUE(reference.font && shared.font);
    const std::vector<std::uint32_t> codes = memo_codes();
    struct Expected {
        std::optional<std::uint32_t> cid;
        std::optional<std::string> text;
    };
    std::vector<Expected> expected;
    for (std::uint32_t code : codes) {
        expected.push_back({direct_cid(*reference.font, code), reference.font->char_code_to_unicode(code)});
    }
    const std::vector<std::uint8_t> bytes = mixed_bytes();
    // The reading of the whole byte sequence, made once; the threads only read it.
    std::vector<pdf_interpret::font::CodeRead> reads;
    for (std::size_t position = 0; position < bytes.size();) {
        reads.push_back(direct_read(*reference.font, bytes, position));
        position += reads.back().length;
    }

    constexpr int THREADS = 6;
    // One counter per thread. Different elements of a vector of int can be written at the same
    // time without a data race, so no lock is needed.
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The index is captured by value, since the loop variable goes on changing while the
        // thread runs.
        threads.emplace_back([&, t] {
            const Type0Font& font = *shared.font;
            // The first round mostly fills slots; the later ones also read what other threads have
            // stored.
            for (int round = 0; round < 3; ++round) {
                // Each thread starts at its own place so that fills race.
                for (std::size_t k = 0; k < codes.size(); ++k) {
                    // Thread 0 starts at the first code, thread 1 at the 98th and so on, wrapping
                    // at the end, so each thread still covers all the codes.
                    const std::size_t i = (k + static_cast<std::size_t>(t) * 97) % codes.size();
                    if (font.code_to_cid(codes[i]) != expected[i].cid) ++mismatches[t];
                    if (font.unicode_text(codes[i]) != expected[i].text) ++mismatches[t];
                }
                std::size_t position = 0;
                for (const auto& want : reads) {
                    if (font.read_code(bytes, position) != want) ++mismatches[t];
                    // Moves by the expected length, not the one just read, so a single wrong
                    // reading counts once and does not throw the rest out of step.
                    position += want.length;
                }
            }
        });
    }
    // The counters may be read only after all threads have ended; joining also makes their last
    // writes visible.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace

}  // namespace font_type0_test
