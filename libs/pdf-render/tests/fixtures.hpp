// Small generated pages that exercise the renderer: fills, strokes, clips,
// groups and blend modes, soft masks, images and glyphs. Shared by the
// comparison with a reference renderer and by the tiling tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "expert_font.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_interpret/font/blob.hpp"

namespace render_fixtures {

using folivane_test::PdfBuilder;

// A named page of the set. The mutool comparison builds file names from `name` and puts them
// between single quotes in a shell command, so a name has to be unique and free of slashes and
// quotes.
struct Fixture {
    std::string name;
    // Bytes of the complete file. Inline and stream data may contain zero bytes, so pass it on
    // with its length and not as a C string.
    std::string pdf;
};

// Pages are 144 x 144 points: 144 pixels at 72 dpi, 300 at 150 dpi.
inline constexpr const char* MEDIA_BOX = "[0 0 144 144]";

// What differs from one generated page to the next; the page tree, media box and catalog come from
// `build`.
struct Page {
    std::string content;
    // Inside of the resource dictionary, without the outer << >>, which `build` writes. Empty
    // gives an empty dictionary.
    std::string resources;
};

// Completes a file around one page. Callers first add the fonts, forms and patterns to the same
// builder and quote their references in `page.resources`; the trailer is written here, so a
// builder serves one page.
inline std::string build(PdfBuilder& b, const Page& page) {
    // The page names its parent and the parent lists the page, so one of the two numbers has to
    // exist before its object does.
    const auto pages = b.reserve();
    const auto content = b.add_stream("", page.content);
    const auto p = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox " + MEDIA_BOX +
                         " /Contents " + PdfBuilder::ref(content) + " /Resources << " + page.resources + " >> >>");
    // Fills the reserved number now that the page's own number is known.
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(p) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// For pages without indirect objects: the builder is created here, so the caller has no reference
// to quote and `resources` must hold direct objects, like the colour space of fill-separation.
inline std::string simple(const std::string& content, const std::string& resources = "") {
    PdfBuilder b;
    return build(b, Page{content, resources});
}

// A five-pointed star drawn in one stroke (it crosses itself).
inline std::string star(double cx, double cy, double r) {
    // Builds a path without a painting operator; the caller appends f, f*, S or W n.
    // std::to_string writes fixed decimals and no exponent, a form that PDF numbers do not have.
    std::string s;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees from the top: 90, 234, 378 and so on. Five steps make two full
        // turns, so the middle pentagon has winding number 2: filled under the nonzero rule, empty
        // under even-odd.
        const double a = M_PI / 2 + i * 4 * M_PI / 5;
        s += std::to_string(cx + r * std::cos(a)) + " " + std::to_string(cy + r * std::sin(a)) +
             (i == 0 ? " m " : " l ");
    }
    return s + "h ";
}

// A circle of four Bézier arcs.
inline std::string circle(double cx, double cy, double r) {
    // Distance of the control points from the arc's ends. The middle of an arc then lies at (4 + 3
    // * 0.5523) / 8 = 0.7071 of r on both axes, which is on the circle to four digits.
    const double k = 0.5523 * r;
    auto p = [](double x, double y) { return std::to_string(x) + " " + std::to_string(y) + " "; };
    // Runs counterclockwise from the rightmost point and closes. Two circles joined in one path
    // therefore wind the same way, and an inner one becomes a hole under even-odd but not under
    // nonzero.
    return p(cx + r, cy) + "m " + p(cx + r, cy + k) + p(cx + k, cy + r) + p(cx, cy + r) + "c " + p(cx - k, cy + r) +
           p(cx - r, cy + k) + p(cx - r, cy) + "c " + p(cx - r, cy - k) + p(cx - k, cy - r) + p(cx, cy - r) + "c " +
           p(cx + k, cy - r) + p(cx + r, cy - k) + p(cx + r, cy) + "c h ";
}

// Four coloured squares the blend and mask cases draw over.
inline std::string backdrop() {
    // Covers the whole page with opaque colour: red and green above, blue and yellow below. There
    // is no q/Q around it, so the last yellow stays the fill colour for content that sets none.
    return "1 0 0 rg 0 72 72 72 re f 0 0.6 0 rg 72 72 72 72 re f 0 0 1 rg 0 0 72 72 re f "
           "0.9 0.8 0.1 rg 72 0 72 72 re f ";
}

// RGB samples of a w x h gradient image with a checker overlay.
inline std::string gradient_rgb(int w, int h) {
    // Rows follow each other from the top without padding, since 8-bit samples end on byte
    // boundaries. Red grows to the right and blue downwards; the max(..., 1) keeps a one-pixel
    // side from dividing by zero.
    std::string d;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Checks of 2 x 2 pixels, carried by green alone. In an 8 pixel wide image column 3
            // has red 255 * 3 / 7 = 109.
            const bool check = ((x / 2 + y / 2) % 2) == 0;
            d.push_back(static_cast<char>(255 * x / std::max(w - 1, 1)));
            d.push_back(static_cast<char>(check ? 200 : 40));
            d.push_back(static_cast<char>(255 * y / std::max(h - 1, 1)));
        }
    }
    return d;
}

// One byte per pixel, rising along the diagonal from 0 at the top left to 255 at the bottom right.
// The divisor is the largest x + y: for 16 x 16 it is 30, and pixel (8, 8) gets 255 * 16 / 30 =
// 136.
inline std::string gray_ramp(int w, int h) {
    std::string d;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) d.push_back(static_cast<char>((255 * (x + y)) / std::max(w + h - 2, 1)));
    }
    return d;
}

// A 1-bit mask: a ring.
inline std::string ring_bits(int w, int h) {
    // Sets the bits on the ring and clears the others. Which of the two gets painted depends on
    // the image's /Decode, so the stencil cases below come out as opposites.
    std::string d;
    // Image rows start on a byte boundary: 32 pixels take 4 bytes, 33 would take 5.
    const int row = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        std::string r(row, '\0');
        for (int x = 0; x < w; ++x) {
            // Measured from the pixel's centre, hence the half, so that the ring is symmetric in
            // the bitmap.
            const double dx = x + 0.5 - w / 2.0;
            const double dy = y + 0.5 - h / 2.0;
            const double d2 = std::sqrt(dx * dx + dy * dy);
            // `d2` is the distance itself, as the root is already taken. For w = 32 the ring lies
            // between 8 and 14.4 pixels; the leftmost pixel of a byte is its highest bit.
            if (d2 < w * 0.45 && d2 > w * 0.25) r[x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
        d += r;
    }
    return d;
}

// Big-endian bytes of a mesh shading stream.
inline void put16(std::string& d, double v, double lo, double hi) {
    // The inverse of a /Decode pair: lo becomes 0 and hi becomes 65535. For 72 over 0..144 that is
    // 32767.5, rounded to 32768 and written as 80 00. `v` has to lie within lo..hi, because the
    // two bytes hold nothing beyond.
    const auto n = static_cast<unsigned>(std::lround((v - lo) / (hi - lo) * 65535.0));
    d.push_back(static_cast<char>(n >> 8));
    d.push_back(static_cast<char>(n & 255));
}
// A colour component from 0 to 1 as one byte; 0.5 gives 128.
inline void put8(std::string& d, double v) { d.push_back(static_cast<char>(std::lround(v * 255.0))); }

// Position in page points, 0 to 144, and colour components from 0 to 1, the ranges that
// MESH_ENTRIES declares.
struct MeshVertex {
    double x, y, r, g, b;
};

// A mesh vertex: 16-bit coordinates over 0..144, 8-bit RGB.
inline void put_vertex(std::string& d, const MeshVertex& v) {
    // The order is fixed by the shading format: x, y, then the components. A vertex takes 7 bytes
    // and ends on a byte boundary, so vertices follow each other without padding bits.
    put16(d, v.x, 0, 144);
    put16(d, v.y, 0, 144);
    put8(d, v.r);
    put8(d, v.g);
    put8(d, v.b);
}

// Describes the bytes of `put16` and `put8`; change the widths or ranges in both places together.
// /BitsPerFlag is left to the callers, because a lattice mesh has no flags.
inline const char* MESH_ENTRIES =
    "/ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 144 0 144 0 1 0 1 0 1]";

// A page filling a star and a circle with the shading as a pattern, then
// painting it once more with `sh` inside a clip.
inline std::string shading_page(const std::string& shading_entries, const std::string& stream_data = "",
                                bool use_sh = true, bool use_star = true,
                                const std::string& sh = "q 24 36 96 36 re W n /Sh sh Q ") {
    // An empty `stream_data` makes the shading a plain dictionary, as the function-based types
    // need; mesh types pass their vertices and get a stream. The default clip of 24 36 96 36 is 50
    // 75 200 75 in pixels at 150 dpi.
    PdfBuilder b;
    const auto shading =
        stream_data.empty() ? b.add("<< " + shading_entries + " >>") : b.add_stream(shading_entries, stream_data);
    // Has no /Matrix, so the pattern uses the page's own coordinates and the star and the `sh`
    // painting show the same gradient in the same place.
    const auto pattern = b.add("<< /Type /Pattern /PatternType 2 /Shading " + PdfBuilder::ref(shading) + " >>");
    // The backdrop comes first so that places where the shading paints nothing can be told from
    // places painted white.
    std::string content = backdrop();
    if (use_star) content += "/Pattern cs /P scn " + star(72, 72, 66) + "f ";
    // The clip lies on whole device pixels at 72 and 150 dpi: renderers
    // round the edges of rectangular clips differently.
    if (use_sh) content += sh;
    // Both names are listed even when a flag leaves one unused; an unused resource does not alter
    // the page.
    return build(b, Page{content, "/Pattern << /P " + PdfBuilder::ref(pattern) + " >> /Shading << /Sh " +
                                      PdfBuilder::ref(shading) + " >>"});
}

// A system file's bytes, none when it cannot be read.
inline std::optional<std::string> read_file(const char* path) {
    // Binary mode and stream buffer iterators keep each byte, including line ends and blanks.
    // Callers take an empty result to mean that the font is not installed and leave the case out.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Widths 32..126 of a font whose glyphs all advance `w`.
inline std::string mono_widths(int w) {
    // Writes 95 widths, which must agree with /FirstChar and /LastChar. Codes outside 32..126 have
    // no width here, so the page texts stay within that range.
    std::string out = "/FirstChar 32 /LastChar 126 /Widths [";
    for (int c = 32; c <= 126; ++c) out += std::to_string(w) + " ";
    return out + "]";
}

// Text in an embedded monospaced font of advance 600: at 20 and 40 points
// every glyph origin falls on whole device pixels at 72 and 150 dpi.
inline std::string embedded_font_page(const std::string& subtype, const std::string& base_font,
                                      const std::string& file_key, const std::string& file_entries,
                                      const std::string& program,
                                      const std::string& encoding = "/Encoding /WinAnsiEncoding") {
    // `file_key` has to fit the kind of program (FontFile, FontFile2 or FontFile3), and
    // `file_entries` goes into the dictionary of the program's stream. An empty `encoding` leaves
    // the entry out of the font.
    PdfBuilder b;
    const auto file = b.add_stream(file_entries, program);
    const auto descriptor = b.add("<< /Type /FontDescriptor /FontName /" + base_font +
                                  " /Flags 33 /FontBBox [-100 -300 700 900] /ItalicAngle 0 /Ascent 800 /Descent "
                                  "-200 /CapHeight 700 /StemV 80 /" +
                                  file_key + " " + PdfBuilder::ref(file) + " >>");
    const auto font =
        b.add("<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + base_font + " " + mono_widths(600) + " " +
              encoding + " /FontDescriptor " + PdfBuilder::ref(descriptor) + " >>");
    // At 40 points an advance is 0.6 * 40 = 24 points, or 50 pixels at 150 dpi; at 20 points it is
    // 12 points, or 25 pixels. The baselines 96, 60 and 36 are 200, 125 and 75 pixels up, so a new
    // position should be a multiple of 12 points.
    return build(b, Page{"BT /F 40 Tf 12 96 Td (AgQ&) Tj /F 20 Tf 0 -36 Td (Embedded) Tj 0 -24 Td 0.7 0 0 rg "
                         "(fonts: 123) Tj ET",
                         "/Font << /F " + PdfBuilder::ref(font) + " >>"});
}

// The glyph ids of `text` in the program's Unicode cmap as two-byte hex
// codes (Identity-H content); none when the program or a character is
// missing.
inline std::optional<std::string> gid_codes(const std::string& program, std::string_view text) {
    // The font reader takes shared ownership of a byte vector, so the string's bytes are copied
    // into one.
    auto data = std::make_shared<const std::vector<std::uint8_t>>(program.begin(), program.end());
    auto face = pdf_interpret::font::blob::OpenTypeFontBlob::create(data, 0);
    if (!face) return std::nullopt;
    const auto tables = face->cmap_subtables();
    std::optional<std::size_t> unicode;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // Platform 3 with encoding 1 is the Windows Unicode table. The loop does not stop at a
        // match, so the last such table is used.
        if (tables[i].platform == 3 && tables[i].encoding == 1) unicode = i;
    }
    if (!unicode) return std::nullopt;
    std::string out = "<";
    for (const char c : text) {
        // Each byte is looked up as one character, so `text` must be ASCII; the cast keeps a byte
        // above 127 from turning negative.
        const std::uint32_t gid = face->cmap_lookup(*unicode, static_cast<unsigned char>(c));
        // Glyph 0 is the missing glyph and would draw a box or nothing, and an id above FFFF does
        // not fit a two-byte code. Either gives up the whole text instead of showing a partial
        // one.
        if (gid == 0 || gid > 0xFFFF) return std::nullopt;
        static constexpr char HEX[] = "0123456789ABCDEF";
        // Four hex digits, highest first: glyph 36 is written as 0024.
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(gid >> shift) & 0xF]);
    }
    return out + ">";
}

// A Type 0 font over one descendant (Identity-H, glyph ids as CIDs, every
// advance 600) showing text at 40 and 20 points.
inline std::optional<std::string> type0_page(const std::string& descendant_subtype, const std::string& file_key,
                                             const std::string& file_entries, const std::string& program,
                                             const std::string& gid_source) {
    // Codes are looked up in `gid_source`, which may differ from the embedded `program`: a bare
    // CFF table has no cmap, so its codes come from the OpenType file it was taken from.
    const auto big = gid_codes(gid_source, "AgQ&");
    const auto small = gid_codes(gid_source, "Type 0");
    const auto colored = gid_codes(gid_source, "fonts: 123");
    // The page needs the three texts together; with one missing, the caller leaves the case out.
    if (!big || !small || !colored) return std::nullopt;
    PdfBuilder b;
    const auto file = b.add_stream(file_entries, program);
    const auto descriptor = b.add(
        "<< /Type /FontDescriptor /FontName /Desc /Flags 4 /FontBBox [-200 -300 1000 "
        "1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /" +
        file_key + " " + PdfBuilder::ref(file) + " >>");
    // There is no /W array, so /DW gives every glyph the advance 600, whatever the program's own
    // widths are. This keeps the glyph origins on whole pixels even with a proportional font.
    const auto cid_font = b.add("<< /Type /Font /Subtype /" + descendant_subtype +
                                " /BaseFont /Desc /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                "/Supplement 0 >> /DW 600 /CIDToGIDMap /Identity /FontDescriptor " +
                                PdfBuilder::ref(descriptor) + " >>");
    // Identity-H reads two bytes as one CID, which matches the four hex digits per glyph from
    // `gid_codes`.
    const auto font = b.add(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Desc /Encoding /Identity-H "
        "/DescendantFonts [" +
        PdfBuilder::ref(cid_font) + "] >>");
    return build(b, Page{"BT /F 40 Tf 12 96 Td " + *big + " Tj /F 20 Tf 0 -36 Td " + *small +
                             " Tj 0 -24 Td 0.7 0 0 rg " + *colored + " Tj ET",
                         "/Font << /F " + PdfBuilder::ref(font) + " >>"});
}

// A Type 3 font of the given glyph procedures (name and content, codes from
// 'a' on) with its FontMatrix, FontBBox and optional Resources.
inline std::uint32_t type3_font(PdfBuilder& b, const std::vector<std::pair<std::string, std::string>>& glyphs,
                                const std::string& matrix, const std::string& bbox, double width,
                                const std::string& resources = "") {
    // Returns the object number of the font. `width` is in glyph space and shared by the glyphs,
    // and `resources` is a complete /Resources entry, unlike the field of `Page`.
    std::string procs;
    // A Differences array gives the first code once and counts on from it, so the order of
    // `glyphs` decides the letters: the first is a, the second b.
    std::string differences = "97";
    std::string widths;
    for (const auto& [name, content] : glyphs) {
        procs += "/" + name + " " + PdfBuilder::ref(b.add_stream("", content)) + " ";
        differences += " /" + name;
        widths += std::to_string(width) + " ";
    }
    // With three glyphs the last code is 96 + 3 = 99, the letter c. `glyphs` must not be empty, or
    // /LastChar would come before /FirstChar.
    return b.add("<< /Type /Font /Subtype /Type3 /FontMatrix " + matrix + " /FontBBox " + bbox + " /CharProcs << " +
                 procs + ">> /Encoding << /Type /Encoding /Differences [" + differences +
                 "] >> /FirstChar 97 /LastChar " + std::to_string(96 + glyphs.size()) + " /Widths [" + widths + "] " +
                 resources + " >>");
}

// A page that shows the expert-set glyphs of a Type 1 program through
// MacExpertEncoding, once by the encoding's name and once as the base of a
// Differences array that sends "a" to onehalf; every code is one the
// program's own StandardEncoding would draw as a block.
inline std::string mac_expert_page() {
    // The program is generated and not read from the system, so this page is available on any
    // machine.
    const auto program = folivane_font_test::type1::expert_font_program();
    PdfBuilder b;
    const auto file = b.add_stream(folivane_font_test::type1::font_file_lengths(program),
                                   std::string(program.begin(), program.end()));
    const auto descriptor = b.add(
        "<< /Type /FontDescriptor /FontName /Expert /Flags 4 /FontBBox [0 0 600 700] "
        "/ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile " +
        PdfBuilder::ref(file) + " >>");
    // Both fonts share the descriptor and the program and differ in /Encoding alone, so a
    // difference between the two lines of text comes from the encoding.
    auto font = [&](const std::string& encoding) {
        return b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Expert " + mono_widths(600) + " /Encoding " + encoding +
                     " /FontDescriptor " + PdfBuilder::ref(descriptor) + " >>");
    };
    const auto plain = font("/MacExpertEncoding");
    const auto differences = font("<< /Type /Encoding /BaseEncoding /MacExpertEncoding /Differences [97 /onehalf] >>");
    // The second Td is relative to the start of the first line, which puts the baselines at 84 and
    // 84 - 60 = 24.
    return build(b, Page{"BT /E 40 Tf 12 84 Td ($0VaH) Tj 0.7 0 0 rg /D 20 Tf 0 -60 Td ($aV0) Tj ET",
                         "/Font << /E " + PdfBuilder::ref(plain) + " /D " + PdfBuilder::ref(differences) + " >>"});
}

// Mode i is chosen through the name GS followed by i, so the caller's /ExtGState has to list the
// same modes in the same order.
inline std::string blend_cells(const std::vector<std::string>& modes) {
    // Each mode: a form group painted with that blend mode over the backdrop.
    std::string content = backdrop();
    const int n = static_cast<int>(modes.size());
    const int cols = 4;
    // Cells of 36 points in four columns. Four rows fit on the page, so up to 16 modes can be
    // shown.
    const double cell = 144.0 / cols;
    for (int i = 0; i < n; ++i) {
        const double x = (i % cols) * cell;
        // Rows fill from the top, while PDF's y axis points up. Mode 5 is in column 1 of the
        // second row: x = 36, y = 144 - 2 * 36 = 72.
        const double y = 144 - (i / cols + 1) * cell;
        // The rectangle leaves 3 points of backdrop around it. The circle is blended after it, so
        // its colour mixes with the rectangle's result and not with the bare backdrop. q and Q
        // keep the mode out of the next cell.
        content += "q /GS" + std::to_string(i) + " gs 0.3 0.7 0.9 rg " + std::to_string(x + 3) + " " +
                   std::to_string(y + 3) + " " + std::to_string(cell - 6) + " " + std::to_string(cell - 6) +
                   " re f 0.95 0.5 0.2 rg " + circle(x + cell / 2, y + cell / 2, cell / 4) + "f Q ";
    }
    return content;
}

// Builds the list anew on each call. The cases with system fonts join when those files can be
// read, so the length depends on the machine; the comparison test asks for at least 40, which the
// others reach without them.
inline std::vector<Fixture> comparison_fixtures() {
    std::vector<Fixture> out;
    // Takes both strings by value and moves them into the list, so the temporaries built by the
    // cases are not copied again.
    auto add = [&](std::string name, std::string pdf) { out.push_back(Fixture{std::move(name), std::move(pdf)}); };

    // --- fills ---
    add("fill-nonzero", simple("0.2 0.4 0.8 rg " + star(72, 72, 60) + "f"));
    // The same star as in fill-nonzero, so the two pages differ in the middle pentagon, which
    // stays open here.
    add("fill-evenodd", simple("0.8 0.2 0.2 rg " + star(72, 72, 60) + "f*"));
    // The last two circles form one path with the same centre. Even-odd makes them a ring; the
    // nonzero rule would fill them solid.
    add("fill-curves", simple("0 0.5 0 rg " + circle(50, 60, 40) + "f 0.6 0 0.6 rg " + circle(95, 85, 35) +
                              circle(95, 85, 15) + "f*"));
    // Shapes narrower than a pixel at 72 dpi, which test partial coverage. The small square covers
    // 0.5 * 0.5 = a quarter of one pixel there.
    add("fill-thin", simple("0 g 10 10 m 134 20 l 134 20.3 l h f 10 30 m 11 134 l 11.4 134 l h f "
                            "20 40 0.4 90 re f 30.5 40.5 0.5 0.5 re f"));
    add("fill-gray-rgb", simple("0.1 0.9 0.2 rg 10 10 60 60 re f 0.5 g 74 10 60 60 re f 0.25 g 10 74 60 60 re "
                                "f 0.2 0.3 0.9 rg 74 74 60 60 re f"));

    // --- strokes ---
    add("stroke-caps", simple("0.1 0.1 0.6 RG 12 w 0 J 30 30 m 114 30 l S 1 J 30 72 m 114 72 l S 2 J 30 114 m "
                              "114 114 l S 1 0 0 RG 1.5 w 30 20 m 30 124 l 114 20 m 114 124 l S"));
    // Miter, round and bevel joins in turn. The last line bends so little that its miter is about
    // 1.01 line widths long, far below the limit of 4, and so remains a miter.
    add("stroke-joins", simple("0 0.4 0 RG 10 w 0 j 15 20 m 40 60 l 65 20 l S 1 j 55 70 m 80 110 l 105 70 l S 2 j "
                               "95 20 m 110 60 l 130 20 l S 4 M 0 j 10 130 m 70 122 l 130 130 l S"));
    // Phase 5 in the second line skips the first dash of 4 and one point of the gap, so the line
    // opens with 3 points of gap. The round caps stretch dashes of 1 to 4 points, and a lone [20]
    // serves as dash and gap.
    add("stroke-dashes", simple("0 g 3 w [12 6] 0 d 10 20 m 134 20 l S [4 4 12 4] 5 d 10 45 m 134 45 l S "
                                "[1 5] 0 d 1 J 10 70 m 134 70 l S [20] 10 d 0 J 2 w " +
                                circle(72, 108, 25) + "S"));
    // The matrix scales the pen along with the path: the circle's 4 point line is 12 points wide
    // across and 4 points upwards. Drawing a scaled path with an unscaled pen would fail here.
    add("stroke-transformed", simple("q 3 0 0 1 0 0 cm 0.7 0 0 RG 4 w " + circle(24, 72, 15) +
                                     "S Q q 1 0 0 0.3 0 "
                                     "0 cm 0 0 0.7 RG 6 w 20 50 m 124 400 l S Q"));
    // `re` closes its path, so the first corner has to get a join like the other three and not two
    // caps.
    add("stroke-closed-rect", simple("0 0 0.5 RG 8 w 0 j 20 20 100 100 re S 1 1 0 RG 2 w 1 j 40 40 64 64 re S"));

    // Both angles have the same shape, with a miter length of sqrt(30 * 30 + 100 * 100) / 30 =
    // 3.48 line widths. That passes the limit of 10 and keeps its point, but exceeds 2 and is cut
    // to a bevel.
    add("stroke-miter-limit",
        simple("0 0 0 RG 6 w 0 j 10 M 10 20 m 40 120 l 70 20 l S 2 M 74 20 m 104 120 l 134 20 l S"));
    // Tint 0.3 runs through the function: red 1 - 0.3 * 0.1 = 0.97, green 0.73, blue 0.82. Tint 1
    // gives /C1 itself.
    add("fill-separation", simple("/Spot cs 0.3 scn 10 10 60 124 re f 1 scn 74 10 60 124 re f",
                                  "/ColorSpace << /Spot [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain "
                                  "[0 1] /C0 [1 1 1] /C1 [0.9 0.1 0.4] /N 1 >>] >>"));

    // --- clips ---
    add("clip-rect", simple("q 20 20 60 80 re W n 0 0 1 rg " + circle(72, 72, 60) + "f Q"));
    // The outline is drawn after Q, free of the clip, so it marks where the clip's edges should
    // have been.
    add("clip-evenodd",
        simple("q " + star(72, 72, 65) + "W* n 1 0.5 0 rg 0 0 144 144 re f Q 0 g 1 w " + star(72, 72, 65) + "S"));
    // Each Q takes back one clip. Green fills the overlap of the two circles, yellow is bound by
    // the first circle alone, and blue reaches the page edge unclipped.
    add("clip-nested", simple("q " + circle(60, 72, 50) + "W n q " + circle(90, 72, 50) +
                              "W n 0 0.6 0.3 rg 0 0 144 144 re f Q 0.9 0.9 0 rg 0 0 40 144 re f Q "
                              "0 0 1 rg 100 0 44 20 re f"));

    // --- transparency ---
    add("alpha-fills", [] {
        PdfBuilder b;
        // /ca acts on fills and /CA on strokes; two different values show up a renderer that mixes
        // them up.
        const auto gs = b.add("<< /ca 0.5 /CA 0.6 >>");
        return build(b, Page{backdrop() + "/G0 gs 1 1 0 rg " + circle(72, 72, 50) +
                                 "f 0 0 0 RG 10 w 10 10 m 134 "
                                 "134 l S",
                             "/ExtGState << /G0 " + PdfBuilder::ref(gs) + " >>"});
    }());
    add("group-opacity", [] {
        PdfBuilder b;
        // The two circles overlap. As a group they are combined first and faded once, so no red
        // shows through the blue; fading each fill by itself would show it.
        const auto form =
            b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S /Transparency >>",
                         "1 0 0 rg " + circle(60, 72, 40) + "f 0 0 1 rg " + circle(84, 72, 40) + "f");
        const auto gs = b.add("<< /ca 0.5 >>");
        return build(b, Page{"0 0.8 0 rg 0 50 144 44 re f q /G0 gs /F0 Do Q",
                             "/XObject << /F0 " + PdfBuilder::ref(form) + " >> /ExtGState << /G0 " +
                                 PdfBuilder::ref(gs) + " >>"});
    }());
    const std::vector<std::string> separable = {"Normal",    "Multiply",  "Screen",     "Overlay",
                                                "Darken",    "Lighten",   "ColorDodge", "ColorBurn",
                                                "HardLight", "SoftLight", "Difference", "Exclusion"};
    const std::vector<std::string> non_separable = {"Hue", "Saturation", "Color", "Luminosity"};
    for (const auto* modes : {&separable, &non_separable}) {
        PdfBuilder b;
        std::string res = "/ExtGState <<";
        // Numbers the states in list order, which is the contract with `blend_cells`.
        for (std::size_t i = 0; i < modes->size(); ++i) {
            const auto gs = b.add("<< /BM /" + (*modes)[i] + " >>");
            res += " /GS" + std::to_string(i) + " " + PdfBuilder::ref(gs);
        }
        res += " >>";
        // Comparing addresses tells which of the two lists is at hand, and with it the name.
        add(modes == &separable ? "blend-separable" : "blend-nonseparable", build(b, Page{blend_cells(*modes), res}));
    }
    add("blend-nested-groups", [] {
        PdfBuilder b;
        const auto inner_gs = b.add("<< /BM /Difference >>");
        // /I true isolates this group, so Difference sees the blue square and not what lies behind
        // the group. Yellow on blue turns white, and beside the square the circle stays yellow.
        const auto inner = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S /Transparency /I true >> "
            "/Resources << /ExtGState << /D " +
                PdfBuilder::ref(inner_gs) + " >> >>",
            "0 0 1 rg 30 30 60 60 re f /D gs 1 1 0 rg " + circle(80, 80, 35) + "f");
        // Applied to the outer group as a whole when the page draws it, after the inner group has
        // been put together.
        const auto outer_gs = b.add("<< /BM /Multiply /ca 0.8 >>");
        const auto outer = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S /Transparency >> "
            "/Resources << /XObject << /I " +
                PdfBuilder::ref(inner) + " >> >>",
            "0.5 0.9 0.5 rg 10 60 124 30 re f /I Do");
        const auto screen = b.add("<< /BM /Screen >>");
        return build(b, Page{backdrop() + "q /M gs /O Do Q q /S gs 0.2 0.2 0.6 rg 50 0 44 144 re f Q",
                             "/XObject << /O " + PdfBuilder::ref(outer) + " >> /ExtGState << /M " +
                                 PdfBuilder::ref(outer_gs) + " /S " + PdfBuilder::ref(screen) + " >>"});
    }());

    add("blend-alpha", [] {
        PdfBuilder b;
        // Blending and opacity act together. On the red square the multiplied red is 0.2, so the
        // fill ends at 0.4 * 1 + 0.6 * 0.2 = 0.52.
        const auto m = b.add("<< /BM /Multiply /ca 0.6 /CA 0.6 >>");
        const auto sc = b.add("<< /BM /Screen /ca 0.5 >>");
        return build(b, Page{backdrop() + "q /M gs 0.2 0.8 0.8 rg " + circle(50, 72, 40) +
                                 "f 0 0 0.5 RG 8 w 10 130 m "
                                 "134 14 l S Q q /S gs 1 0.9 0.2 rg " +
                                 circle(94, 72, 40) + "f Q",
                             "/ExtGState << /M " + PdfBuilder::ref(m) + " /S " + PdfBuilder::ref(sc) + " >>"});
    }());
    add("clip-in-group", [] {
        PdfBuilder b;
        const auto gs = b.add("<< /BM /Darken >>");
        // The clip is set inside the form and ended by its Q, so the black bar is bounded by /BBox
        // alone. Darken takes the smaller components: the orange band over blue becomes 0.3 0.3
        // 0.1.
        const auto form = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [10 10 134 134] /Group << /S /Transparency >> /Resources << "
            "/ExtGState << /D " +
                PdfBuilder::ref(gs) + " >> >>",
            "q " + circle(72, 72, 55) +
                "W n 0.3 0.3 0.9 rg 0 0 144 144 re f /D gs 0.9 0.6 0.1 rg 0 50 144 44 re f Q "
                "0 0 0 rg 60 0 24 144 re f");
        return build(b, Page{backdrop() + "/F Do", "/XObject << /F " + PdfBuilder::ref(form) + " >>"});
    }());

    // --- soft masks ---
    auto smask_page = [](const std::string& smask_entries, const std::string& group_content,
                         const std::string& group_cs) {
        // The light grey is painted before the mask is set, so it shows through wherever the mask
        // hides the two coloured shapes.
        PdfBuilder b;
        const auto group = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S "
            "/Transparency /CS " +
                group_cs + " >>",
            group_content);
        // `smask_entries` gives the mask's /S and optional /BC; the group is added here.
        const auto gs = b.add("<< /SMask << /Type /Mask /G " + PdfBuilder::ref(group) + " " + smask_entries + " >> >>");
        return build(b, Page{"0.9 0.9 0.9 rg 0 0 144 144 re f q /SM gs 0.8 0 0.4 rg 10 10 124 124 re f 0 0 0.5 rg " +
                                 circle(72, 72, 30) + "f Q",
                             "/ExtGState << /SM " + PdfBuilder::ref(gs) + " >>"});
    };
    // Luminosity becomes opacity: 1 in the circle, 0.5 and 0.25 in the squares, which replace the
    // circle where they overlap it. Outside them the default black backdrop hides the paint.
    add("smask-luminosity", smask_page("/S /Luminosity",
                                       "1 g " + circle(72, 72, 50) +
                                           "f 0.5 g 20 20 40 40 re f "
                                           "0.25 g 84 84 40 40 re f",
                                       "/DeviceGray"));
    // /BC [1] makes the backdrop white, so paint passes where the group draws nothing. The circle
    // now cuts a hole and the strip at the left lets half through.
    add("smask-luminosity-backdrop", smask_page("/S /Luminosity /BC [1]",
                                                "0 g " + circle(72, 72, 40) +
                                                    "f 0.5 g "
                                                    "0 0 30 144 re f",
                                                "/DeviceGray"));
    // Only the group's opacity counts, not its blue and red. It is 1 in the circle, also where the
    // rectangle overlaps it, 0.5 in the rest of the rectangle, and 0 elsewhere.
    add("smask-alpha", [&] {
        PdfBuilder b;
        const auto half = b.add("<< /ca 0.5 >>");
        const auto group = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S /Transparency /CS /DeviceRGB >> "
            "/Resources << /ExtGState << /H " +
                PdfBuilder::ref(half) + " >> >>",
            "0 0 1 rg " + circle(50, 72, 40) + "f /H gs 1 0 0 rg 70 20 60 104 re f");
        const auto gs = b.add("<< /SMask << /Type /Mask /S /Alpha /G " + PdfBuilder::ref(group) + " >> >>");
        return build(b, Page{backdrop() + "q /SM gs 0 0 0 rg 0 0 144 144 re f Q",
                             "/ExtGState << /SM " + PdfBuilder::ref(gs) + " >>"});
    }());
    // The mask applies to the form as one object: the green and yellow are combined first, then
    // shown in full on the left half and at 0.6 on the right.
    add("smask-group", [&] {
        PdfBuilder b;
        const auto group = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S /Transparency /CS /DeviceGray >>",
            "1 g 0 0 72 144 re f 0.6 g 72 0 72 144 re f");
        const auto gs = b.add("<< /SMask << /Type /Mask /S /Luminosity /G " + PdfBuilder::ref(group) + " >> >>");
        const auto form =
            b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S /Transparency >>",
                         "0 0.5 0 rg " + circle(72, 72, 60) + "f 1 1 0 rg 40 40 64 64 re f");
        return build(b,
                     Page{backdrop() + "q /SM gs /F Do Q", "/ExtGState << /SM " + PdfBuilder::ref(gs) +
                                                               " >> /XObject << /F " + PdfBuilder::ref(form) + " >>"});
    }());

    add("smask-image", [] {
        PdfBuilder b;
        const auto img = b.add_stream(
            "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Interpolate true",
            gray_ramp(16, 16));
        // The image leaves a border of 10 points undrawn. The group is black there, so the white
        // fill disappears at the page's edges.
        const auto group = b.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 144 144] /Group << /S /Transparency /CS /DeviceGray >> "
            "/Resources << /XObject << /I " +
                PdfBuilder::ref(img) + " >> >>",
            "q 124 0 0 124 10 10 cm /I Do Q");
        const auto gs = b.add("<< /SMask << /Type /Mask /S /Luminosity /G " + PdfBuilder::ref(group) + " >> >>");
        return build(b, Page{backdrop() + "q /SM gs 1 1 1 rg 0 0 144 144 re f Q",
                             "/ExtGState << /SM " + PdfBuilder::ref(gs) + " >>"});
    }());

    // --- images ---
    auto image_page = [](const std::string& dict, const std::string& data, const std::string& draw,
                         const std::string& extra_objects_dict = "") {
        // An optional fourth argument adds a soft mask; the draw operators refer to the image as
        // /Im.
        PdfBuilder b;
        std::string d = dict;
        if (!extra_objects_dict.empty()) {
            // "SMASK:" entries name a soft-mask image: dict|data after the marker.
            const auto sep = extra_objects_dict.find('|');
            // Split at the first bar. The dictionary text must not contain one, while the sample
            // bytes after it may.
            const auto smask = b.add_stream(extra_objects_dict.substr(0, sep), extra_objects_dict.substr(sep + 1));
            d += " /SMask " + PdfBuilder::ref(smask);
        }
        const auto img = b.add_stream(d, data);
        return build(b, Page{backdrop() + draw, "/XObject << /Im " + PdfBuilder::ref(img) + " >>"});
    };
    const std::string rgb8 =
        "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8";
    add("image-magnified",
        image_page(rgb8 + " /Interpolate true", gradient_rgb(8, 8), "q 100 0 0 100 22 22 cm /Im Do Q"));
    // Without /Interpolate the samples stay sharp blocks, 120 / 8 = 15 points wide and 60 / 8 =
    // 7.5 high.
    add("image-magnified-nearest", image_page(rgb8, gradient_rgb(8, 8), "q 120 0 0 60 12 40 cm /Im Do Q"));
    // At 72 dpi a pixel covers 4 x 4 samples, so a renderer that picks one of the 16 instead of
    // averaging them differs visibly.
    add("image-downsampled",
        image_page("/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                   gradient_rgb(400, 300), "q 100 0 0 75 22 30 cm /Im Do Q"));
    add("image-gray-rotated",
        image_page("/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceGray /BitsPerComponent 8",
                   gray_ramp(32, 32), "q 60 40 -40 60 70 10 cm /Im Do Q"));
    add("image-smask", image_page(rgb8, gradient_rgb(8, 8), "q 100 0 0 100 22 22 cm /Im Do Q",
                                  "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8|" +
                                      gray_ramp(8, 8)));
    // The mask has half the image's resolution, so one mask sample covers 2 x 2 image samples.
    // Both are stretched over the same unit square, and their sizes need not agree.
    add("image-smask-half", image_page("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                                       "/BitsPerComponent 8",
                                       gradient_rgb(16, 16), "q 100 0 0 100 22 22 cm /Im Do Q",
                                       "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                       "/BitsPerComponent 8|" +
                                           gray_ramp(8, 8)));
    // By default a 0 bit of a stencil is painted and a 1 bit is left open. The ring's bits are 1,
    // so blue appears around and inside the ring, and the backdrop shows through it.
    add("image-stencil", image_page("/Type /XObject /Subtype /Image /Width 32 /Height 32 /ImageMask true "
                                    "/BitsPerComponent 1",
                                    ring_bits(32, 32), "q 0.1 0.2 0.7 rg 100 0 0 100 22 22 cm /Im Do Q"));
    add("image-stencil-alpha", [&] {
        PdfBuilder b;
        // /Decode [1 0] swaps the meaning of the bits, so here the ring itself is painted, in half
        // transparent white.
        const auto img = b.add_stream(
            "/Type /XObject /Subtype /Image /Width 32 /Height 32 /ImageMask true "
            "/BitsPerComponent 1 /Decode [1 0]",
            ring_bits(32, 32));
        const auto gs = b.add("<< /ca 0.5 >>");
        return build(
            b, Page{backdrop() + "q /H gs 1 1 1 rg 120 0 0 120 12 12 cm /Im Do Q",
                    "/XObject << /Im " + PdfBuilder::ref(img) + " >> /ExtGState << /H " + PdfBuilder::ref(gs) + " >>"});
    }());
    // The mask removes samples with red up to 128 and green from 150. Red is 109 in column 3 and
    // 145 in column 4, so the checks with green 200 vanish in the four left columns.
    add("image-colorkey",
        image_page(rgb8 + " /Mask [0 128 150 255 0 255]", gradient_rgb(8, 8), "q 100 0 0 100 22 22 cm /Im Do Q"));
    // The sample data begins with a zero byte, so its length of 16 is given explicitly; without it
    // the string would end before the first sample.
    add("image-inline",
        simple(backdrop() + "q 80 0 0 80 32 32 cm BI /W 4 /H 4 /CS /G /BPC 8 ID " +
               std::string("\x00\x40\x80\xff\x40\x80\xff\x00\x80\xff\x00\x40\xff\x00\x40\x80", 16) + " EI Q"));

    // --- glyphs ---
    add("text-standard", [] {
        PdfBuilder b;
        // None of the three fonts has an embedded program or widths, so the renderer has to supply
        // both for these standard names.
        const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const auto times = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>");
        const auto cour = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        return build(b, Page{"BT /H 18 Tf 10 110 Td (Folivane) Tj /T 24 Tf 0 -40 Td (Render) Tj /C 14 Tf 0 -40 Td "
                             "(glyphs ok) Tj ET",
                             "/Font << /H " + PdfBuilder::ref(helv) + " /T " + PdfBuilder::ref(times) + " /C " +
                                 PdfBuilder::ref(cour) + " >>"});
    }());
    add("text-render-modes", [] {
        PdfBuilder b;
        // Courier's advance is 0.6 em: at 40 points every glyph origin falls
        // on a whole device pixel at 72 and at 150 dpi, where a renderer that
        // snaps glyph positions to pixels draws it too.
        const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>");
        // Mode 1 strokes the outlines in blue; mode 2 fills in red and then strokes in blue.
        return build(b, Page{"BT /H 40 Tf 0.8 0 0 rg 0 0 1 RG 1.5 w 12 96 Td 1 Tr (AbG) Tj 0 -60 Td 2 Tr (xyz) Tj "
                             "ET",
                             "/Font << /H " + PdfBuilder::ref(helv) + " >>"});
    }());
    add("text-clip", [] {
        PdfBuilder b;
        // Glyph origins on whole device pixels, as in text-render-modes.
        const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>");
        // Mode 7 collects the glyphs as a clip that takes effect at ET. The rectangles come after
        // it, so they show through the letters: blue, with red below y = 72.
        return build(b,
                     Page{"BT /H 40 Tf 7 Tr 24 48 Td (Clip) Tj ET 0 0 1 rg 0 0 144 144 re f 1 0 0 rg 0 0 144 72 re f",
                          "/Font << /H " + PdfBuilder::ref(helv) + " >>"});
    }());
    add("text-transformed", [] {
        PdfBuilder b;
        const auto helv = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
        // Tm replaces the text matrix, so the second line does not inherit the 30 degree turn of
        // the first. 150 Tz widens glyphs and advances by half along the slanted line's direction.
        return build(b, Page{"BT /F 20 Tf 0.866 0.5 -0.5 0.866 20 20 Tm (Rotated) Tj 1 0 0.4 1 20 100 Tm 150 Tz "
                             "(Skew) Tj ET",
                             "/Font << /F " + PdfBuilder::ref(helv) + " >>"});
    }());

    // --- shadings ---
    add("shading-function", [] {
        PdfBuilder b;
        // r = x, g = y, b = (x + y) / 2 over the unit square, placed on the page.
        const auto fn = b.add_stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div }");
        // The matrix puts the unit square on 10..134. The star's top reaches 138, so its tip lies
        // outside the domain and the backdrop shows there.
        const auto shading = b.add(
            "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [124 0 0 "
            "124 10 10] /Function " +
            PdfBuilder::ref(fn) + " >>");
        const auto pattern = b.add("<< /Type /Pattern /PatternType 2 /Shading " + PdfBuilder::ref(shading) + " >>");
        return build(b, Page{backdrop() + "/Pattern cs /P scn " + star(72, 72, 66) + "f",
                             "/Pattern << /P " + PdfBuilder::ref(pattern) + " >>"});
    }());
    add("shading-axial", shading_page("/ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 30 124 110] /Extend [true "
                                      "true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.9 0] /C1 [0 0.2 "
                                      "0.8] /N 1 >>"));
    // Where an unextended shading is undefined the page shows through. Only
    // a short band is painted: at the shading's ends other renderers cover
    // the pixel the end crosses, where it is sampled at pixel centres here.
    add("shading-axial-unextended",
        shading_page("/ShadingType 2 /ColorSpace /DeviceGray /Coords [40 0 104 0] /Function << /FunctionType 2 "
                     "/Domain [0 1] /C0 [0] /C1 [1] /N 2 >>",
                     "", true, false, "q 24 48 96 24 re W n /Sh sh Q "));
    // The small circle lies inside the large one. Extending the large end covers the rest of the
    // plane, while the small end is not extended and leaves the backdrop visible inside it.
    add("shading-radial", shading_page("/ShadingType 3 /ColorSpace /DeviceRGB /Coords [60 60 5 80 80 60] /Extend "
                                       "[false true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 "
                                       "[0.1 0.1 0.9] /N 1 >>"));
    // /Background belongs to painting with a pattern and is not used by `sh`, so the star and the
    // clipped band are expected to differ outside the circles. The /BBox bounds the shading as
    // well.
    add("shading-radial-bbox", shading_page("/ShadingType 3 /ColorSpace /DeviceRGB /Coords [72 72 0 72 72 50] "
                                            "/BBox [30 30 114 100] /Background [0.2 0.8 0.2] /Function << "
                                            "/FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0.5 0 0.5] /N 1 >>"));
    {
        std::string d;
        const MeshVertex v[] = {{10, 10, 1, 0, 0}, {134, 20, 0, 1, 0}, {60, 134, 0, 0, 1}, {140, 140, 1, 1, 0}};
        // Flag 0 starts a new triangle. The next two vertices complete it and carry a flag byte
        // too, although its value is not used there.
        for (int i = 0; i < 3; ++i) {
            d.push_back(0);
            put_vertex(d, v[i]);
        }
        d.push_back(1);  // shares the edge of the last two vertices
        put_vertex(d, v[3]);
        add("shading-triangles", shading_page(std::string("/ShadingType 4 /BitsPerFlag 8 ") + MESH_ENTRIES, d));
    }
    {
        std::string d;
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Row by row, three to a row, to agree with /VerticesPerRow. The middle row is
                // shifted by 10 and ends at 10 + 124 + 10 = 144, the top of the /Decode range, so
                // it cannot be shifted further.
                put_vertex(d, MeshVertex{10 + col * 62.0 + (row == 1 ? 10 : 0), 10 + row * 62.0, col / 2.0, row / 2.0,
                                         (row + col) % 2 ? 1.0 : 0.2});
            }
        }
        add("shading-lattice", shading_page(std::string("/ShadingType 5 /VerticesPerRow 3 ") + MESH_ENTRIES, d));
    }
    // The stream for one patch: flag, points, colours. That is 1 + 48 + 12 = 61 bytes for a Coons
    // patch and 16 more for a tensor patch.
    auto patch = [](bool tensor) {
        std::string d;
        d.push_back(0);
        // Boundary: from the lower left, up the left side, along the top,
        // down the right side and back along the bottom.
        const double pts[12][2] = {{10, 10},   {0, 60},   {20, 100}, {10, 134}, {50, 144}, {90, 120},
                                   {134, 134}, {120, 90}, {144, 40}, {134, 10}, {90, 30},  {50, 0}};
        for (const auto& p : pts) {
            put16(d, p[0], 0, 144);
            put16(d, p[1], 0, 144);
        }
        if (tensor) {
            // The inner control points follow the boundary points and go round in the same
            // direction, starting near the first corner.
            const double inner[4][2] = {{50, 50}, {40, 100}, {100, 100}, {100, 40}};
            for (const auto& p : inner) {
                put16(d, p[0], 0, 144);
                put16(d, p[1], 0, 144);
            }
        }
        // One colour per corner, in boundary order: the corners are points 0, 3, 6 and 9, so red
        // is at the lower left, green at the upper left, blue at the upper right and yellow at the
        // lower right.
        const double colors[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
        for (const auto& c : colors) {
            for (double v : c) put8(d, v);
        }
        return d;
    };
    add("shading-coons", shading_page(std::string("/ShadingType 6 /BitsPerFlag 8 ") + MESH_ENTRIES, patch(false)));
    // Type 7 reads 16 points and type 6 reads 12. The stream does not state the number, so the
    // type and the argument of `patch` have to change together.
    add("shading-tensor", shading_page(std::string("/ShadingType 7 /BitsPerFlag 8 ") + MESH_ENTRIES, patch(true)));

    // --- tiling patterns ---
    // Cells span whole device pixels at 72 and 150 dpi (steps of 24 points
    // are 24 and 50 pixels) and start on whole pixels, and rectangles filled
    // with a pattern have their edges on whole pixels: other renderers place
    // each repetition of a cell on the pixel grid and cover every pixel a
    // rectangle touches.
    auto tiling_page = [](const std::string& pattern_entries, const std::string& cell, const std::string& use) {
        // /CS0 pairs the pattern with an RGB colour for uncoloured cells; coloured ones select
        // /Pattern directly and ignore it.
        PdfBuilder b;
        const auto pattern = b.add_stream("/Type /Pattern /PatternType 1 /TilingType 1 " + pattern_entries, cell);
        return build(b, Page{backdrop() + use, "/Pattern << /P " + PdfBuilder::ref(pattern) +
                                                   " >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >>"});
    };
    add("tiling-colored", tiling_page("/PaintType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24 /Resources << >>",
                                      "0.9 0.3 0.1 rg 2 2 10 10 re f 0.1 0.3 0.8 rg " + circle(18, 18, 5) + "f",
                                      "/Pattern cs /P scn " + circle(72, 72, 62) + "f"));
    add("tiling-scaled-rotated",
        // Rotated, with both steps whole multiples of 12 points in page space.
        tiling_page("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [2.4 1.2 -1.2 2.4 12 12] "
                    "/Resources << >>",
                    "0 0.5 0 rg 0 0 5 5 re f 0 0 0 RG 0.5 w 0 10 m 10 0 l S", "/Pattern cs /P scn 12 12 120 120 re f"));
    // The cell sets no colour, and each scn supplies one before the pattern's name. Using the
    // pattern twice with different colours catches a renderer that keeps the first coloured cell.
    add("tiling-uncolored",
        tiling_page("/PaintType 2 /BBox [0 0 24 24] /XStep 24 /YStep 24 /Resources << >>", circle(12, 12, 8) + "f",
                    "/CS0 cs 0.2 0.2 0.7 /P scn 12 12 120 48 re f 0.8 0.1 0.1 /P scn 12 72 120 60 re f"));
    // The box is 30 points wide but the step is 18, so neighbours overlap by 12, and a cell that
    // starts left of the page at -18 still reaches 12 points into it.
    add("tiling-overlap",
        tiling_page("/PaintType 1 /BBox [0 0 30 30] /XStep 18 /YStep 18 /Resources << >>",
                    "0.2 0.6 0.9 rg " + circle(15, 15, 13) + "f", "/Pattern cs /P scn 0 0 144 144 re f"));
    // The pattern is the stroke colour here, set through CS and SCN, and shows within the 12 point
    // wide ring.
    add("tiling-stroke", tiling_page("/PaintType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24 /Resources << >>",
                                     "1 0 0 rg 0 0 12 24 re f 0 0 1 rg 12 0 12 24 re f",
                                     "/Pattern CS /P SCN 12 w 1 J " + circle(72, 72, 45) + "S"));

    // --- glyphs of embedded font programs (when the system has the fonts) ---
    if (auto ttf = read_file("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf")) {
        add("text-truetype-embedded", embedded_font_page("TrueType", "LiberationMono", "FontFile2",
                                                         "/Length1 " + std::to_string(ttf->size()), *ttf));
    }
    if (auto ttf = read_file("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf")) {
        // Nonsymbolic flags and no /Encoding: the codes go through the program's cmap.
        add("text-truetype-no-encoding", embedded_font_page("TrueType", "LiberationMono", "FontFile2",
                                                            "/Length1 " + std::to_string(ttf->size()), *ttf, ""));
        if (auto page =
                type0_page("CIDFontType2", "FontFile2", "/Length1 " + std::to_string(ttf->size()), *ttf, *ttf)) {
            add("text-type0-truetype", std::move(*page));
        }
    }
    if (auto otf = read_file("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")) {
        // The whole OpenType file is embedded and also supplies the glyph ids. `type0_page`
        // returns nothing when a character is missing, and the case is then left out.
        if (auto page = type0_page("CIDFontType0", "FontFile3", "/Subtype /OpenType", *otf, *otf)) {
            add("text-type0-opentype", std::move(*page));
        }
        auto data = std::make_shared<const std::vector<std::uint8_t>>(otf->begin(), otf->end());
        auto face = pdf_interpret::font::blob::OpenTypeFontBlob::create(data, 0);
        // A table tag has four characters, so the blank after CFF belongs to it. A file that
        // cannot be opened or has no such table skips the case.
        if (auto cff = face ? face->table("CFF ") : std::nullopt) {
            const std::string bare(cff->begin(), cff->end());
            if (auto page = type0_page("CIDFontType0", "FontFile3", "/Subtype /CIDFontType0C", bare, *otf)) {
                add("text-type0-cff", std::move(*page));
            }
        }
    }

    // --- Type 3 glyphs ---
    add("text-type3-shape", [] {
        // d1 glyphs paint in the text's fill colour whatever colour they
        // set; a FontBBox of zeros bounds nothing.
        PdfBuilder b;
        // The box holds a second rectangle that f* cuts out. The glyphs advance 800 * 0.001 * 40 =
        // 32 points at size 40.
        const auto font = type3_font(b,
                                     {{"tri", "800 0 0 0 700 700 d1 1 0 0 rg 50 0 m 650 0 l 350 700 l h f"},
                                      {"box", "800 0 0 0 700 700 d1 100 0 500 700 re 250 150 200 400 re f*"},
                                      {"bar", "800 0 0 0 700 700 d1 0 0 1 RG 90 w 100 100 m 600 600 l S"}},
                                     "[0.001 0 0 0.001 0 0]", "[0 0 0 0]", 800);
        return build(b, Page{"BT /T3 40 Tf 0 0.5 0 rg 12 96 Td (abca) Tj /T3 20 Tf 0 0 1 rg 0 -50 Td (cbacba) Tj "
                             "ET",
                             "/Font << /T3 " + PdfBuilder::ref(font) + " >>"});
    }());
    add("text-type3-colored", [] {
        // d0 glyphs keep the colours they set and take the fill colour
        // where they set none; glyph space of 100 units, sheared text.
        PdfBuilder b;
        // The matrix scales by 0.01, so the width 90 is 0.9 of the font size, 32.4 points at size
        // 36.
        const auto font = type3_font(b,
                                     {{"two", "90 0 d0 0.9 0.2 0.1 rg 0 0 40 40 re f 0.1 0.2 0.9 rg 40 40 40 40 re f"},
                                      {"plain", "90 0 d0 10 0 m 80 0 l 45 80 l h f"},
                                      {"line", "90 0 d0 0.9 0.6 0 RG 8 w 10 10 m 70 70 l S"}},
                                     "[0.01 0 0 0.01 0 0]", "[0 0 80 80]", 90);
        return build(b, Page{"BT /T3 36 Tf 0.2 0.6 0.2 rg 10 96 Td (abca) Tj 0.6 0 0.6 rg /T3 24 Tf "
                             "0.9 0.3 -0.3 0.9 20 20 Tm (cbac) Tj ET",
                             "/Font << /T3 " + PdfBuilder::ref(font) + " >>"});
    }());
    add("text-type3-bitmap", [] {
        // Bitmap glyphs as image masks, one through the font's resources,
        // one inline. At 60 points a bit of the 4 x 4 bitmaps is 12 points,
        // whole pixels at 72 and 150 dpi, as are the glyph origins: two
        // nearest-sample renderers then agree to the pixel.
        PdfBuilder b;
        // One byte per row, of which the upper four bits are pixels and the rest padding: 0110,
        // 1111, 1001, 0110. The 0 bits are painted, so the third row shows its two middle pixels.
        const std::string bits = {'\x60', '\xF0', '\x90', '\x60'};
        const auto mask =
            b.add_stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true /BitsPerComponent 1", bits);
        // The /Widths value 1200 is 72 points at size 60, or 150 pixels at 150 dpi. A bit is 800 /
        // 4 = 200 units, or 12 points.
        const auto font =
            type3_font(b,
                       {{"ring", "1000 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm /M Do Q"},
                        {"bars",
                         "1000 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm BI /W 4 /H 4 /IM true /BPC 1 /F /AHx ID "
                         "00F0A050> EI Q"}},
                       "[0.001 0 0 0.001 0 0]", "[0 0 800 800]", 1200,
                       "/Resources << /XObject << /M " + PdfBuilder::ref(mask) + " >> >>");
        return build(b, Page{"BT 0 0 0.6 rg /T3 60 Tf 12 84 Td (ab) Tj 0.8 0.1 0.1 rg 0 -72 Td (ba) Tj ET",
                             "/Font << /T3 " + PdfBuilder::ref(font) + " >>"});
    }());
    if (auto t1 = read_file("/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1")) {
        // Clear text up to eexec, the encrypted part, then the zeros.
        const auto eexec = t1->find("eexec");
        // Steps past the five letters of the keyword; the line end after it still counts as clear
        // text. Without the keyword the whole file counts as clear.
        auto clear_end = eexec == std::string::npos ? t1->size() : eexec + 5;
        while (clear_end < t1->size() && ((*t1)[clear_end] == '\r' || (*t1)[clear_end] == '\n')) ++clear_end;
        // Finds the last place where 16 zeros begin, which is inside the closing block and not at
        // its start. The loop below walks back over the remaining zeros and line ends.
        const auto zeros = t1->rfind("0000000000000000");
        auto trailer = zeros == std::string::npos ? t1->size() : zeros;
        // Stopping at `clear_end` keeps /Length2 from going below zero, which would wrap round in
        // unsigned arithmetic.
        while (trailer > clear_end &&
               ((*t1)[trailer - 1] == '0' || (*t1)[trailer - 1] == '\n' || (*t1)[trailer - 1] == '\r')) {
            --trailer;
        }
        // The three lengths add up to the file's size, as the parts meet at `clear_end` and
        // `trailer`.
        add("text-type1-embedded", embedded_font_page("Type1", "NimbusMonoPS-Regular", "FontFile",
                                                      "/Length1 " + std::to_string(clear_end) + " /Length2 " +
                                                          std::to_string(trailer - clear_end) + " /Length3 " +
                                                          std::to_string(t1->size() - trailer),
                                                      *t1));
    }
    add("text-type1-mac-expert", mac_expert_page());
    return out;
}

}  // namespace render_fixtures
