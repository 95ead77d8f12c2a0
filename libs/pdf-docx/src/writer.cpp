/*
 * Turns laid-out pages of paragraphs, tables and pictures into the bytes of a Word package.
 * write_docx drives it: it builds the XML parts as strings first, then zips them in a fixed order
 * and puts the picture data last. Parts refer to each other only by name and id, so the ids given
 * out in write_document_rels and those looked up in write_document must come from the same image
 * list in the same order. The XML goes through a Writer on which each start needs its matching
 * end, so the order of calls is the nesting of the elements.
 */
#include "pdf_docx/writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "folivane_support/num.hpp"
#include "folivane_support/opc.hpp"
#include "folivane_support/text.hpp"
#include "folivane_support/zip_writer.hpp"

namespace pdf_docx::writer {

namespace {

using folivane_support::opc::REL_IMAGE;
using folivane_support::opc::REL_OFFICE_DOCUMENT;
using folivane_support::opc::Relationship;
using folivane_support::opc::relationship_id;
using folivane_support::opc::relationships;
using folivane_support::opc::write_default;
using folivane_support::xml::Writer;
using layout::Paragraph;
using layout::Run;
using layout::Table;

// Namespaces and relationship types, as the standards spell them.
constexpr std::string_view NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view NS_WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view NS_PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view REL_STYLES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

constexpr std::string_view CT_DOCUMENT =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr std::string_view CT_STYLES = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";

// Package entries, in the order they are written.
constexpr std::string_view ENTRY_CONTENT_TYPES = "[Content_Types].xml";
constexpr std::string_view ENTRY_PACKAGE_RELS = "_rels/.rels";
constexpr std::string_view ENTRY_DOCUMENT_RELS = "word/_rels/document.xml.rels";
constexpr std::string_view ENTRY_STYLES = "word/styles.xml";
constexpr std::string_view ENTRY_DOCUMENT = "word/document.xml";
// The same two files are named in three ways: entry names have no leading slash, part names in the
// content types have one, and relationship targets are relative to the folder of the part that
// owns them. That is why the styles are "styles.xml" seen from word/document.xml.
constexpr std::string_view PART_DOCUMENT = "/word/document.xml";
constexpr std::string_view PART_STYLES = "/word/styles.xml";
constexpr std::string_view TARGET_DOCUMENT = "word/document.xml";
constexpr std::string_view TARGET_STYLES = "styles.xml";

constexpr std::string_view DEFAULT_FONT = "Calibri";
// Has to stay twice DEFAULT_FONT_SIZE: runs and cells close to that size are written without a
// size of their own and take this one from the document defaults.
constexpr std::string_view DEFAULT_HALF_POINTS = "24";
constexpr double DEFAULT_FONT_SIZE = 12.0;
// A run within this many points of the default takes the default size.
constexpr double SIZE_TOLERANCE = 0.5;
constexpr int HEADING_LEVELS = 6;
// Half-points of the heading styles 1 to 6.
constexpr std::string_view HEADING_HALF_POINTS[HEADING_LEVELS] = {"48", "36", "28", "24", "24", "24"};

// US Letter in twips, one-inch margins.
constexpr std::string_view PAGE_WIDTH = "12240";
constexpr std::string_view PAGE_HEIGHT = "15840";
// 1440 twips make an inch, so the text area is 12240 - 2 * 1440 = 9360 twips wide, and a table of
// TABLE_WIDTH fits inside it.
constexpr std::string_view PAGE_MARGIN = "1440";
constexpr std::string_view HEADER_FOOTER_DISTANCE = "720";
constexpr std::string_view GUTTER = "0";
// Twips shared by the columns of every table.
constexpr std::size_t TABLE_WIDTH = 9000;
// A word's width in ems, taken wide (capitals and figures), for the least
// width of a table's column; a cell's left and right margins in twips (the
// 0.19 cm each side Word and LibreOffice give a cell).
constexpr double WORD_EM = 0.6;
constexpr double CELL_MARGINS = 216.0;
// Cells set larger than this are measured at it: a heading's size would
// claim the whole table for one word.
constexpr double MAX_CELL_SIZE = 24.0;
constexpr std::string_view BORDER_STYLE = "single";
// Counted in eighths of a point, so 4 draws a line half a point thick.
constexpr std::string_view BORDER_SIZE = "4";
constexpr std::string_view BORDER_SPACE = "0";
constexpr std::string_view BORDER_COLOR = "auto";

constexpr double PIXELS_PER_INCH = 96.0;
constexpr double EMU_PER_INCH = 914400.0;
// 914400 / 72, as a point is a 72nd of an inch.
constexpr double EMU_PER_POINT = 12700.0;

// The first relationship id of an image; rId1 is the styles part.
constexpr std::size_t FIRST_IMAGE_RELATIONSHIP = 2;

// A type not listed here gets "png". A reader finds a picture's type by the extension of its part
// name, so the result has to agree with the extension in the image's name.
std::string_view extension_for(std::string_view content_type) {
    if (content_type == "image/png") return "png";
    if (content_type == "image/gif") return "gif";
    if (content_type == "image/jpeg") return "jpeg";
    if (content_type == "image/tiff") return "tiff";
    return "png";
}

// Sizes this close below a heading threshold count as reaching it: a
// producer that draws through a scaled matrix writes 24 pt as 23.97
// (pdftocairo), and the same document must get the same headings.
constexpr double HEADING_SIZE_SLACK = 0.05;

// The heading level of a paragraph (0 for none) from its largest run size.
int heading_level(const Paragraph& paragraph) {
    // With no runs, or none with a known size, this stays 0 and the paragraph is plain text.
    double largest = 0.0;
    bool all_bold = true;
    for (const Run& run : paragraph.runs) {
        if (!std::isnan(run.font_size)) largest = std::max(largest, run.font_size);
        // A single run that is not bold is enough to keep a 12 point paragraph from becoming a
        // heading.
        all_bold = all_bold && run.bold;
    }
    // 23.97 becomes 24.02 and reaches level 1; 23.9 becomes 23.95 and stays at level 2.
    const double size = largest + HEADING_SIZE_SLACK;
    if (size >= 24.0) return 1;
    if (size >= 18.0) return 2;
    if (size >= 14.0) return 3;
    if (size >= 12.0 && all_bold) return 4;
    return 0;
}

// Writes one run: its properties, if it has any, then its text. The properties must come before
// the text, and inside them font, bold, italic and size follow the order the schema demands.
void write_run(Writer& w, const Run& run) {
    w.start("w:r");
    // NaN is "not 12" here too.
    const bool default_size = run.font_size == DEFAULT_FONT_SIZE;
    // This test is exact while the size below has a tolerance, so a plain run of 12.3 points opens
    // w:rPr and leaves it empty, which the format allows.
    if (run.bold || run.italic || !default_size || !run.font_name.empty()) {
        w.start("w:rPr");
        if (!run.font_name.empty()) {
            const std::string_view family = layout::map_font_name(run.font_name);
            w.empty("w:rFonts", {{"w:ascii", family}, {"w:hAnsi", family}});
        }
        if (run.bold) w.empty("w:b");
        if (run.italic) w.empty("w:i");
        // A NaN size fails this comparison, so it never reaches the rounding and the run takes the
        // default. 10.5 points is written as 21 half-points, and 12.4 is near enough to be left
        // out.
        if (std::abs(run.font_size - DEFAULT_FONT_SIZE) > SIZE_TOLERANCE) {
            const auto half_points =
                folivane_support::num::saturating_cast<std::int64_t>(std::round(run.font_size * 2));
            w.empty("w:sz", {{"w:val", fmt::format("{}", half_points)}});
        }
        w.end();
    }
    // Without xml:space, Word drops spaces at the ends of the text, and words split over two runs
    // would stick together.
    w.start("w:t", {{"xml:space", "preserve"}});
    // XML 1.0 cannot carry most control characters even when escaped, so text passes through
    // sanitize_xml_text before it is written, here and in table cells.
    w.text(sanitize_xml_text(run.text));
    w.end();
    w.end();
}

// A heading gets its style by id, which has to match a style made in write_styles. w:pPr must be
// the first child of the paragraph, so the level is worked out before any run is written. A size
// written on a run overrides that of the heading style.
void write_paragraph(Writer& w, const Paragraph& paragraph) {
    w.start("w:p");
    if (const int level = heading_level(paragraph); level > 0) {
        w.start("w:pPr");
        w.empty("w:pStyle", {{"w:val", fmt::format("Heading{}", level)}});
        w.end();
    }
    for (const Run& run : paragraph.runs) write_run(w, run);
    w.end();
}

}  // namespace

// Gives one width in twips per column. It starts from the page's proportions, raises columns too
// narrow for their longest word, and rounds so that the sum is TABLE_WIDTH, save where the
// one-twip minimum forces more.
std::vector<std::size_t> column_twips(const Table& table) {
    const std::size_t n = table.column_count;
    if (n == 0) return {};
    // The page's proportions when it gives them, else equal shares.
    std::vector<double> shares(n, 1.0 / static_cast<double>(n));
    const auto& widths = table.column_widths;
    bool proportioned = false;
    // One missing, zero, negative or non-finite width discards the whole set, since proportions
    // need a usable number for each column.
    if (widths.size() == n &&
        std::all_of(widths.begin(), widths.end(), [](double x) { return std::isfinite(x) && x > 0; })) {
        double total = 0;
        for (const double x : widths) total += x;
        // Finite widths can still add up to infinity; dividing by that would make the shares 0, so
        // the equal ones are kept.
        if (std::isfinite(total)) {
            for (std::size_t i = 0; i < n; ++i) shares[i] = widths[i] / total;
            proportioned = true;
        }
    }
    // Each column at least as wide as its longest word in the size its cells
    // are set in, with the cell's margins: a column the page sets narrow
    // (a margin's label in a diagram of a page) would break its words.
    const bool sized = std::isfinite(table.font_size) && table.font_size > 0;
    const double size = sized ? std::min(table.font_size, MAX_CELL_SIZE) : DEFAULT_FONT_SIZE;
    std::vector<double> least(n, CELL_MARGINS);
    for (const auto& row : table.rows) {
        // Rows may be shorter or longer than the column count; only cells that have a column are
        // measured.
        for (std::size_t i = 0; i < std::min(row.size(), n); ++i) {
            std::size_t longest = 0, word = 0;
            std::string_view rest = row[i];
            while (!rest.empty()) {
                const auto c = folivane_support::text::next_utf8(rest);
                // Counts code points, not bytes, so an accented letter is one character. A
                // sequence that yields no code point counts as part of a word. The loop ends
                // because next_utf8 shortens rest.
                word = c && folivane_support::text::is_white_space(*c) ? 0 : word + 1;
                longest = std::max(longest, word);
            }
            // Ems times points times 20 twips to the point. A longest word of 10 characters at 12
            // points needs 10 * 0.6 * 12 * 20 + 216 = 1656 twips.
            least[i] = std::max(least[i], static_cast<double>(longest) * WORD_EM * size * 20 + CELL_MARGINS);
        }
    }
    const double width = static_cast<double>(TABLE_WIDTH);
    double need = 0;
    for (const double x : least) need += x;
    std::vector<double> twips(n);
    // Also set when the words do not fit, so that the equal split further down is not taken in
    // that case.
    bool any_held = need >= width;
    if (need >= width) {
        // Not every word fits: shared as the words need.
        for (std::size_t i = 0; i < n; ++i) twips[i] = least[i] / need * width;
    } else {
        // The shares, but that a column below its least width is held at it
        // and the others share what is left; again until none falls below.
        std::vector<bool> held(n, false);
        // A round that changes something holds at least one more column, so n + 1 rounds are
        // enough. As the least widths add up to less than the table here, some column stays free
        // to take the rest.
        for (std::size_t round = 0; round <= n; ++round) {
            double room = width, free_share = 0;
            std::size_t free = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (held[i])
                    room -= least[i];
                else
                    free_share += shares[i], ++free;
            }
            bool changed = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (held[i]) {
                    twips[i] = least[i];
                    continue;
                }
                // Shares of 0.1 and 0.9 with least widths of 1656 first give 900 and 8100; the
                // first column is then held, and the next round gives the other 9000 - 1656 =
                // 7344. When the free shares add up to 0 the room is split evenly, and free is at
                // least 1 because this column is free.
                twips[i] = free_share > 0 ? shares[i] / free_share * room : room / static_cast<double>(free);
                // The width just set is too small, but marking a change forces another round,
                // which replaces it with the least width.
                if (twips[i] < least[i]) held[i] = changed = any_held = true;
            }
            if (!changed) break;
        }
    }
    // Equal shares of whole twips, as a table of words that fit was always written.
    if (!proportioned && !any_held) return std::vector<std::size_t>(n, TABLE_WIDTH / n);
    // Columns but the last are rounded, and the last takes what remains, so rounding errors do not
    // add up. Proportions 1:1:5 give 1286, 1286 and 6428. No column gets less than one twip.
    std::vector<std::size_t> out(n);
    std::size_t used = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        used += out[i] =
            std::max<std::size_t>(1, folivane_support::num::saturating_cast<std::size_t>(std::round(twips[i])));
    out[n - 1] = TABLE_WIDTH > used ? TABLE_WIDTH - used : 1;
    return out;
}

namespace {

void write_table(Writer& w, const Table& table) {
    w.start("w:tbl");
    w.start("w:tblPr");
    // With the type "auto" the 0 sets no fixed width; the column widths are carried by w:tblGrid,
    // which must stand between the properties and the rows.
    w.empty("w:tblW", {{"w:w", "0"}, {"w:type", "auto"}});
    w.start("w:tblBorders");
    for (const std::string_view side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"})
        w.empty(side,
                {{"w:val", BORDER_STYLE}, {"w:sz", BORDER_SIZE}, {"w:space", BORDER_SPACE}, {"w:color", BORDER_COLOR}});
    w.end();
    w.end();
    w.start("w:tblGrid");
    // A table without columns (the layout never makes one) has no grid.
    for (const std::size_t width : column_twips(table)) w.empty("w:gridCol", {{"w:w", fmt::format("{}", width)}});
    w.end();
    // The cells in the size the page sets them in, as paragraphs are: at the
    // default 12 points a page's table of small figures did not fit its
    // columns, and its labels broke inside their words.
    const bool sized = std::isfinite(table.font_size) && table.font_size > 0 &&
                       std::abs(table.font_size - DEFAULT_FONT_SIZE) > SIZE_TOLERANCE;
    // Worked out once since the cells share one size, and written only when sized holds. A table
    // set in 6 points gives 12.
    const std::string half_points =
        fmt::format("{}", folivane_support::num::saturating_cast<std::int64_t>(std::round(table.font_size * 2)));
    for (const auto& row : table.rows) {
        w.start("w:tr");
        // An empty cell still gets its paragraph: Word refuses a w:tc without one.
        for (const auto& cell : row) {
            w.start("w:tc");
            w.start("w:p");
            w.start("w:r");
            if (sized) {
                w.start("w:rPr");
                w.empty("w:sz", {{"w:val", half_points}});
                w.end();
            }
            w.start("w:t", {{"xml:space", "preserve"}});
            w.text(sanitize_xml_text(cell));
            w.end();
            w.end();
            w.end();
            w.end();
        }
        w.end();
    }
    w.end();
    // Two tables in a row would merge into one in Word.
    w.empty("w:p");
}

// Writes a picture as a paragraph of its own. The number, not the image, gives the drawing its id
// and name, so an image shown twice gets two different ids while both point to the same
// relationship.
void write_picture(Writer& w, const DocxImage& image, std::string_view relationship, std::size_t number) {
    const auto [width, height] = picture_extent(image);
    const std::string cx = fmt::format("{}", width);
    const std::string cy = fmt::format("{}", height);
    const std::string id = fmt::format("{}", number);
    const std::string name = fmt::format("Image{}", number);
    w.start("w:p");
    w.start("w:r");
    w.start("w:drawing");
    // An inline picture moves with the text like a large character, so no position on the page is
    // written.
    w.start("wp:inline", {{"distT", "0"}, {"distB", "0"}, {"distL", "0"}, {"distR", "0"}});
    w.empty("wp:extent", {{"cx", cx}, {"cy", cy}});
    w.empty("wp:docPr", {{"id", id}, {"name", name}});
    w.start("a:graphic", {{"xmlns:a", NS_A}});
    w.start("a:graphicData", {{"uri", NS_PIC}});
    w.start("pic:pic", {{"xmlns:pic", NS_PIC}});
    w.start("pic:nvPicPr");
    w.empty("pic:cNvPr", {{"id", id}, {"name", name}});
    w.empty("pic:cNvPicPr");
    w.end();
    w.start("pic:blipFill");
    // The blip has to come before a:stretch, which scales the picture to fill its frame.
    write_blip(w, relationship, image.opacity);
    w.start("a:stretch");
    w.empty("a:fillRect");
    w.end();
    w.end();
    w.start("pic:spPr");
    w.start("a:xfrm");
    w.empty("a:off", {{"x", "0"}, {"y", "0"}});
    // The frame's size repeats that of wp:extent; both come from the same strings so that they
    // cannot differ.
    w.empty("a:ext", {{"cx", cx}, {"cy", cy}});
    w.end();
    w.start("a:prstGeom", {{"prst", "rect"}});
    w.empty("a:avLst");
    w.end();
    w.end();
    w.end();  // pic:pic
    w.end();  // a:graphicData
    w.end();  // a:graphic
    w.end();  // wp:inline
    w.end();  // w:drawing
    w.end();  // w:r
    w.end();  // w:p
}

std::string content_types(std::span<const DocxImage> images) {
    Writer w;
    folivane_support::opc::start_content_types(w);
    std::unordered_set<std::string_view> seen;
    for (const DocxImage& image : images) {
        const std::string_view extension = extension_for(image.content_type);
        // An extension may be declared only once in a package, so two PNG files and a JPEG give
        // two entries, each with the type of the first image that has that extension.
        if (seen.insert(extension).second) write_default(w, extension, image.content_type);
    }
    write_override(w, PART_DOCUMENT, CT_DOCUMENT);
    write_override(w, PART_STYLES, CT_STYLES);
    w.end();
    return w.take();
}

std::string package_relationships() {
    // rId1 is used here and again in the document's relationships without a clash, since ids need
    // be unique only within one .rels part.
    const Relationship rows[] = {{relationship_id(1), REL_OFFICE_DOCUMENT, std::string(TARGET_DOCUMENT)}};
    return relationships(rows);
}

}  // namespace

// An opacity of 0.2 is written as an amount of 20000. One that rounds to 100000 gets the plain
// form, so opaque pictures carry no effect element.
void write_blip(Writer& w, std::string_view relationship, double opacity) {
    // Hundred-thousandths: a picture the page paints see-through (a faded
    // background photo) stays so.
    if (const auto amount = std::lround(std::clamp(opacity, 0.0, 1.0) * 100000.0); amount < 100000) {
        w.start("a:blip", {{"r:embed", relationship}});
        w.empty("a:alphaModFix", {{"amt", fmt::format("{}", amount)}});
        w.end();
    } else {
        w.empty("a:blip", {{"r:embed", relationship}});
    }
}

std::string sanitize_xml_text(std::string_view text) { return folivane_support::xml::xml_char_text(text); }

// A pixel at 96 per inch is 9525 EMU, so multiplying first would give 962025 for 101 pixels.
// Dividing first lands just below that, and the cast cuts off the fraction.
std::int64_t picture_extent_emu(double pixels) {
    // Divided first, as the readers we match compute it: 101 px is 962024.
    return folivane_support::num::saturating_cast<std::int64_t>(pixels / PIXELS_PER_INCH * EMU_PER_INCH);
}

std::pair<std::int64_t, std::int64_t> picture_extent(const DocxImage& image) {
    double cx = picture_extent_emu(image.width);
    double cy = picture_extent_emu(image.height);
    // The size drawn on the page, in points, wins over the pixel size if both sides are finite and
    // positive: 100 by 50 points gives 1270000 by 635000 EMU.
    if (image.drawn) {
        const auto [w, h] = *image.drawn;
        if (std::isfinite(w) && std::isfinite(h) && w > 0.0 && h > 0.0) {
            cx = w * EMU_PER_POINT;
            cy = h * EMU_PER_POINT;
        }
    }
    // One factor for both sides keeps the proportions, and the 1.0 means a picture is shrunk but
    // never enlarged. A side of 0 divides to infinity, which the minimum passes over.
    const double fit =
        std::min({1.0, static_cast<double>(TEXT_AREA_WIDTH_EMU) / cx, static_cast<double>(TEXT_AREA_HEIGHT_EMU) / cy});
    // At least one EMU each way: a picture of no extent is dropped by readers.
    const auto emu = [](double v) {
        return std::max<std::int64_t>(1, folivane_support::num::saturating_cast<std::int64_t>(v));
    };
    // A drawn size too large for a double becomes infinite and makes the factor 0; infinity times
    // 0 would be NaN, so the unscaled sides are saturated instead.
    if (!(fit > 0.0)) return {emu(cx), emu(cy)};
    return {emu(cx * fit), emu(cy * fit)};
}

// The styles take rId1 and image i takes rId(i + 2), the numbering write_document relies on.
// Targets are relative to word/, so "media/x.png" is the entry "word/media/x.png".
std::expected<std::string, DocxError> write_document_rels(std::span<const DocxImage> images) {
    std::vector<Relationship> rows;
    rows.reserve(images.size() + 1);
    rows.push_back({relationship_id(1), REL_STYLES, std::string(TARGET_STYLES)});
    for (std::size_t i = 0; i < images.size(); ++i)
        rows.push_back(
            {relationship_id(i + FIRST_IMAGE_RELATIONSHIP), REL_IMAGE, fmt::format("media/{}", images[i].name)});
    return relationships(rows);
}

std::expected<std::string, DocxError> write_styles() {
    Writer w;
    w.declaration();
    w.start("w:styles", {{"xmlns:w", NS_W}});
    w.start("w:docDefaults");
    w.start("w:rPrDefault");
    w.start("w:rPr");
    w.empty("w:rFonts", {{"w:ascii", DEFAULT_FONT}, {"w:hAnsi", DEFAULT_FONT}});
    w.empty("w:sz", {{"w:val", DEFAULT_HALF_POINTS}});
    w.end();
    w.end();
    w.end();
    // Paragraphs without a style of their own take this one because of w:default.
    w.start("w:style", {{"w:type", "paragraph"}, {"w:styleId", "Normal"}, {"w:default", "1"}});
    w.empty("w:name", {{"w:val", "Normal"}});
    w.empty("w:qFormat");
    w.end();
    for (int n = 1; n <= HEADING_LEVELS; ++n) {
        // The id is what write_paragraph refers to, while the name "heading 1" is the one by which
        // Word knows its built-in style.
        w.start("w:style", {{"w:type", "paragraph"}, {"w:styleId", fmt::format("Heading{}", n)}});
        w.empty("w:name", {{"w:val", fmt::format("heading {}", n)}});
        w.empty("w:basedOn", {{"w:val", "Normal"}});
        w.empty("w:next", {{"w:val", "Normal"}});
        w.empty("w:uiPriority", {{"w:val", "9"}});
        w.empty("w:qFormat");
        w.start("w:pPr");
        // Keeps a heading on the same page as the paragraph after it; w:keepLines keeps its own
        // lines together.
        w.empty("w:keepNext");
        w.empty("w:keepLines");
        // Outline levels count from 0, so Heading1 has level 0.
        w.empty("w:outlineLvl", {{"w:val", fmt::format("{}", n - 1)}});
        w.end();
        w.start("w:rPr");
        w.empty("w:b");
        w.empty("w:sz", {{"w:val", HEADING_HALF_POINTS[n - 1]}});
        w.end();
        w.end();
    }
    w.end();
    return w.take();
}

std::expected<std::string, DocxError> write_document(std::span<const std::vector<PageElement>> pages,
                                                     std::span<const DocxImage> images) {
    // The first image of each name gives the relationship id.
    std::unordered_map<std::string_view, std::size_t> relationship_of;
    // emplace leaves an existing entry alone, which is how the first image of a name wins. The
    // keys are views into the names in images and live only as long as those do.
    for (std::size_t i = 0; i < images.size(); ++i)
        relationship_of.emplace(images[i].name, i + FIRST_IMAGE_RELATIONSHIP);

    Writer w;
    w.declaration();
    w.start("w:document",
            {{"xmlns:w", NS_W}, {"xmlns:r", NS_R}, {"xmlns:wp", NS_WP}, {"xmlns:a", NS_A}, {"xmlns:pic", NS_PIC}});
    w.start("w:body");
    // Runs on over page ends, so drawing ids start at 1 and stay unique in the whole document.
    std::size_t picture_number = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // A page without elements adds nothing, not even a break: text, an empty page and text
        // again give a single break.
        if (pages[p].empty()) continue;
        if (p > 0) {
            w.start("w:p");
            w.start("w:r");
            w.empty("w:br", {{"w:type", "page"}});
            w.end();
            w.end();
        }
        for (const PageElement& element : pages[p]) {
            if (const auto* paragraph = std::get_if<Paragraph>(&element)) {
                write_paragraph(w, *paragraph);
            } else if (const auto* table = std::get_if<Table>(&element)) {
                write_table(w, *table);
            } else {
                const auto& image = std::get<layout::Image>(element);
                // A name that is not in the list is written with the relationship id of the first
                // image.
                const auto found = relationship_of.find(image.name);
                const std::size_t rel = found == relationship_of.end() ? FIRST_IMAGE_RELATIONSHIP : found->second;
                write_picture(w, image, relationship_id(rel), ++picture_number);
            }
        }
    }
    // The section's properties must be the last child of the body, and they are written even when
    // there are no pages.
    w.start("w:sectPr");
    w.empty("w:pgSz", {{"w:w", PAGE_WIDTH}, {"w:h", PAGE_HEIGHT}});
    w.empty("w:pgMar", {{"w:top", PAGE_MARGIN},
                        {"w:right", PAGE_MARGIN},
                        {"w:bottom", PAGE_MARGIN},
                        {"w:left", PAGE_MARGIN},
                        {"w:header", HEADER_FOOTER_DISTANCE},
                        {"w:footer", HEADER_FOOTER_DISTANCE},
                        {"w:gutter", GUTTER}});
    w.end();
    w.end();
    w.end();
    return w.take();
}

// The parts that can fail are built before the archive is begun, and output is assigned only at
// the very end, so on an error it keeps its former contents.
std::expected<void, DocxError> write_docx(std::span<const std::vector<PageElement>> pages,
                                          std::span<const DocxImage> images, std::vector<std::uint8_t>& output) {
    auto document_rels = write_document_rels(images);
    if (!document_rels) return std::unexpected(document_rels.error());
    auto styles = write_styles();
    if (!styles) return std::unexpected(styles.error());
    auto document = write_document(pages, images);
    if (!document) return std::unexpected(document.error());

    folivane_support::zip::ZipWriter zip;
    const auto add = [&](std::string_view name, std::span<const std::uint8_t> bytes) -> std::expected<void, DocxError> {
        if (auto started = zip.start_entry(name); !started) return std::unexpected(DocxError::zip(started.error()));
        if (auto written = zip.write(bytes); !written) return std::unexpected(DocxError::io(written.error().display()));
        return {};
    };
    // Only a view: the strings it is used on are locals of this function and outlive the loop that
    // writes them.
    const auto as_bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const std::string types = content_types(images);
    const std::string package_rels = package_relationships();
    const std::pair<std::string_view, const std::string*> parts[] = {{ENTRY_CONTENT_TYPES, &types},
                                                                     {ENTRY_PACKAGE_RELS, &package_rels},
                                                                     {ENTRY_DOCUMENT_RELS, &*document_rels},
                                                                     {ENTRY_STYLES, &*styles},
                                                                     {ENTRY_DOCUMENT, &*document}};
    for (const auto& [name, part] : parts) {
        if (auto added = add(name, as_bytes(*part)); !added) return added;
    }
    for (const DocxImage& image : images) {
        // The entry name has to match the target written for this image in write_document_rels, or
        // the picture would not be found.
        if (auto added = add(fmt::format("word/media/{}", image.name), image.data); !added) return added;
    }
    // A zip file ends with its directory of entries, so the bytes can be taken only after the last
    // one is added.
    auto archive = zip.finish();
    if (!archive) return std::unexpected(DocxError::zip(archive.error()));
    output = std::move(*archive);
    return {};
}

}  // namespace pdf_docx::writer
