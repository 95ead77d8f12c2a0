/*
 * Builds small PDF files as text for tests. PdfBuilder collects numbered object bodies, and
 * build() writes them out with a cross-reference table whose offsets are taken as the bytes are
 * appended. A caller that needs a forward reference takes a number with reserve(), writes it with
 * ref() and fills it in later with set(). The free functions drive a builder to make whole
 * documents, assemble a file by hand where the cross-reference data is the point, or return pieces
 * such as CMaps, compressed data and text set along a circle.
 */
#include "folivane_test/pdf_builder.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace folivane_test {

PdfBuilder::PdfBuilder(std::string version) : version_(std::move(version)) {}

// The number is taken and an entry made for it, but set() is what marks the entry present. build()
// leaves out an entry that is not present and gives its number a free row.
std::uint32_t PdfBuilder::reserve() {
    auto n = next_++;
    objects_[n];
    return n;
}

std::uint32_t PdfBuilder::add(std::string body) {
    auto n = reserve();
    set(n, std::move(body));
    return n;
}

std::uint32_t PdfBuilder::add_stream(std::string dict_entries, std::string_view data) {
    auto n = reserve();
    set_stream(n, std::move(dict_entries), data);
    return n;
}

void PdfBuilder::set(std::uint32_t number, std::string body, std::uint16_t gen) {
    auto& e = objects_[number];
    e.gen = gen;
    e.body = std::move(body);
    e.present = true;
    // Keeps later reserve() calls off a number the caller chose: after set(10, ...) the next one
    // handed out is at least 11.
    if (number >= next_) next_ = number + 1;
}

// /Length counts the data alone; the newline before endstream is not part of it. The data goes in
// as given, so a caller that names a filter in dict_entries must pass data already encoded for it.
void PdfBuilder::set_stream(std::uint32_t number, std::string dict_entries, std::string_view data, std::uint16_t gen) {
    std::string body = fmt::format("<< {} /Length {} >>\nstream\n", dict_entries, data.size());
    body.append(data);
    body.append("\nendstream");
    set(number, std::move(body), gen);
}

std::string PdfBuilder::ref(std::uint32_t number, std::uint16_t gen) { return fmt::format("{} {} R", number, gen); }

std::string PdfBuilder::build() {
    std::string out = fmt::format("%PDF-{}\n", version_);
    out += header_extra_;
    offsets_.clear();
    std::uint32_t size = 1;
    for (auto& [n, e] : objects_) {
        if (!e.present) continue;
        offsets_[n] = out.size();
        out += fmt::format("{} {} obj\n", n, e.gen);
        out += e.body;
        out += "\nendobj\n";
        size = std::max(size, n + 1);
    }
    xref_offset_ = out.size();
    out += fmt::format("xref\n0 {}\n", size);
    // Each row is exactly 20 bytes, 18 of digits, spaces and the letter plus a two-byte line end.
    // Readers reach a row by multiplying, so a shorter line end would shift every row after it.
    out += "0000000000 65535 f\r\n";
    // The rows have no gaps: with objects 1 and 3 alone present, size is 4 and row 2 is written as
    // free.
    for (std::uint32_t n = 1; n < size; ++n) {
        auto it = objects_.find(n);
        if (it != objects_.end() && it->second.present)
            out += fmt::format("{:010} {:05} n\r\n", offsets_[n], it->second.gen);
        else
            out += "0000000000 00000 f\r\n";
    }
    out += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", size, trailer_, xref_offset_);
    return out;
}

std::string simple_document(std::size_t page_count, std::string_view content) {
    PdfBuilder b;
    // Each page names its parent before the list of kids is complete, so the tree's number is
    // reserved first and its body set after the loop.
    auto pages = b.reserve();
    std::string kids;
    for (std::size_t i = 0; i < page_count; ++i) {
        auto c = b.add_stream("", content);
        auto p = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                       PdfBuilder::ref(c) + " >>");
        kids += PdfBuilder::ref(p) + " ";
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count));
    auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// The content can use /F1, plain Helvetica, and /F2, a TrueType font whose ToUnicode map sends
// codes 0x20 to 0xFF into the private use area: 0x41 reads as U+F041.
std::string symbolic_symbol_document(std::string_view content, std::string_view base_font) {
    PdfBuilder b;
    const auto tree = b.reserve();
    const auto text_font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto cmap = b.add_stream("",
                                   "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                   "1 beginbfrange <20> <FF> <F020> endbfrange\n"
                                   "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const auto symbol = b.add(fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /{} /ToUnicode {} >>", base_font,
                                          PdfBuilder::ref(cmap)));
    const auto c = b.add_stream("", content);
    const auto page = b.add(fmt::format(
        "<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} /Resources << /Font << /F1 {} /F2 {} >> >> >>",
        PdfBuilder::ref(tree), PdfBuilder::ref(c), PdfBuilder::ref(text_font), PdfBuilder::ref(symbol)));
    b.set(tree, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(tree) + " >>")));
    return b.build();
}

// Codes and texts are pasted in as written, so the caller passes hex strings with their angle
// brackets.
std::string to_unicode_cmap(std::string_view codespace,
                            std::initializer_list<std::pair<std::string_view, std::string_view>> bfchars) {
    std::string pairs;
    for (const auto& [code, text] : bfchars) pairs += fmt::format(" {} {}", code, text);
    return fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange {} endcodespacerange\n"
        "{} beginbfchar{} endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end",
        codespace, bfchars.size(), pairs);
}

// compressBound gives the worst-case size, so the buffer cannot be too small. compress2 then
// lowers len to the bytes it wrote, and the string is cut to that.
std::string flate(std::string_view data) {
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    std::string out(len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(len);
    return out;
}

// The file has two cross-reference sections: a classic table for objects 1 and 2, and object 9, a
// cross-reference stream whose /Prev points to that table. startxref names the stream, so a reader
// meets the rows first. The rows are stored uncompressed, and nothing here checks them against
// size, w or index.
std::string xref_stream_file(std::size_t size, std::string_view w, std::string_view index, std::string_view rows,
                             std::string_view extra) {
    std::string out = "%PDF-1.5\n";
    const std::size_t o1 = out.size();
    out += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    const std::size_t o2 = out.size();
    out += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    const std::size_t classic = out.size();
    out += fmt::format("xref\n0 3\n0000000000 65535 f\r\n{:010} 00000 n\r\n{:010} 00000 n\r\ntrailer\n<< /Size 3 >>\n",
                       o1, o2);
    const std::size_t stream = out.size();
    out += fmt::format("9 0 obj\n<< /Type /XRef /Size {} /W {} {} /Prev {} /Root 1 0 R {} /Length {} >>\nstream\n",
                       size, w, index, classic, extra, rows.size());
    out += rows;
    out += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", stream);
    return out;
}

// Widths of [1 0 0] store the type byte alone and the other two fields read as 0, so an entry
// costs one byte. n must be at least 2, since n - 2 is unsigned.
std::string file_with_xref_entries(std::size_t n) {
    // Type 1 rows at offset 0 for objects 3 to n-1.
    return xref_stream_file(n, "[1 0 0]", fmt::format("/Index [3 {}]", n - 2), std::string(n - 2, '\x01'));
}

namespace {

// Helvetica's advances of a to z, in thousandths; a space's is 278.
constexpr double LETTERS[26] = {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,
                                556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500};

double advance_of(char c) { return c >= 'a' && c <= 'z' ? LETTERS[c - 'a'] : 278.0; }

}  // namespace

// Uses the same step per character as text_along_circle, tracking after the last one included:
// "ab" at size 10 with tracking 1 and fit 1 gives 5.56 + 1 + 5.56 + 1 = 13.12. Divided by the
// radius, that is the angle swept in radians.
double text_along_circle_length(std::string_view text, double size, double tracking, double fit) {
    double length = 0.0;
    for (const char c : text) length += fit * advance_of(c) / 1000.0 * size + tracking;
    return length;
}

// Starts at the angle from, in degrees counterclockwise from the x axis, and runs clockwise. At 90
// the direction is (1, 0), so the first letter stands upright at the top of the circle. Tm sets an
// absolute matrix for each letter, so the advance of the Tj before it does not add up.
std::string text_along_circle(std::string_view text, std::string_view font, double cx, double cy, double r, double from,
                              double size, double tracking, double fit) {
    std::string content = fmt::format("BT /{} {} Tf ", font, size);
    double angle = from * std::numbers::pi / 180.0;
    for (const char c : text) {
        const bool drawn = (c >= 'a' && c <= 'z') || c == '.';
        if (drawn) {
            // Clockwise, the way along the circle is its radius turned a
            // quarter back.
            const double dx = std::sin(angle);
            const double dy = -std::cos(angle);
            content += fmt::format("{:.6f} {:.6f} {:.6f} {:.6f} {:.4f} {:.4f} Tm ({}) Tj ", dx, dy, -dy, dx,
                                   cx + r * std::cos(angle), cy + r * std::sin(angle), c);
        }
        // Characters that are not drawn still move the angle, which is how spaces open a gap.
        angle -= (fit * advance_of(c) / 1000.0 * size + tracking) / r;
    }
    return content + "ET\n";
}

}  // namespace folivane_test
