// Builds PDF bytes in code so tests make their fixtures without binary files.
//
//   folivane_test::PdfBuilder b;
//   auto pages = b.reserve();
//   auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>");
//   b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
//   auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
//   b.trailer("/Root " + b.ref(catalog));
//   std::string pdf = b.build();
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace folivane_test {

class PdfBuilder {
public:
    explicit PdfBuilder(std::string version = "1.7");

    // Reserves the next object number without a body (set it later).
    std::uint32_t reserve();
    // Adds an object with the next free number; the body is written as given.
    std::uint32_t add(std::string body);
    // Adds a stream object: "<< {dict_entries} /Length n >>" then the data.
    std::uint32_t add_stream(std::string dict_entries, std::string_view data);
    // Sets (or replaces) the body of object `number` with generation `gen`.
    void set(std::uint32_t number, std::string body, std::uint16_t gen = 0);
    void set_stream(std::uint32_t number, std::string dict_entries, std::string_view data, std::uint16_t gen = 0);

    // Entries of the trailer dictionary besides /Size (which is computed).
    void trailer(std::string entries) { trailer_ = std::move(entries); }
    // Bytes inserted after the header line (a binary comment by default).
    void header_extra(std::string bytes) { header_extra_ = std::move(bytes); }

    // "N G R" for an object number.
    static std::string ref(std::uint32_t number, std::uint16_t gen = 0);

    // The file: header, objects in number order, a classic xref table with
    // free entries for missing numbers, the trailer, startxref and %%EOF.
    std::string build();

    // Byte offsets of the objects in the last build.
    const std::map<std::uint32_t, std::size_t>& offsets() const { return offsets_; }
    // Offset of the "xref" keyword in the last build.
    std::size_t xref_offset() const { return xref_offset_; }

private:
    struct Entry {
        std::uint16_t gen = 0;
        std::string body;
        bool present = false;
    };
    std::string version_;
    std::string header_extra_ = "%\xE2\xE3\xCF\xD3\n";
    std::string trailer_;
    std::map<std::uint32_t, Entry> objects_;
    std::uint32_t next_ = 1;
    std::map<std::uint32_t, std::size_t> offsets_;
    std::size_t xref_offset_ = 0;
};

// A content stream that sets `text` (lower-case letters, full stops and
// spaces) in the Helvetica of font resource `font`, glyph by glyph along a
// circle about (cx, cy) of radius r, clockwise from the point at `from`
// degrees: each glyph starts where the one before it ends along the circle,
// under the circle's angle there, as a label set along a curve is drawn:
// `fit` of its advance on (under 1, glyphs that overlap along their
// baselines, as on the inside of a tight ring), and `tracking` more
// (letter-spaced text). A space moves on without a glyph.
std::string text_along_circle(std::string_view text, std::string_view font, double cx, double cy, double r, double from,
                              double size, double tracking = 0.0, double fit = 1.0);
// The length along the circle that text_along_circle sets `text` over.
double text_along_circle_length(std::string_view text, double size, double tracking = 0.0, double fit = 1.0);

// A document with `page_count` empty US-letter pages, each with the given
// content stream (uncompressed); handy as a base for many tests.
std::string simple_document(std::size_t page_count, std::string_view content = "");

// Catalog 1 and Pages 2 in a classic section, then a cross-reference stream
// (object 9) whose /Prev names that section, with the given /Size, /W array,
// index entry ("/Index [3 5]" or empty), further entries and row bytes.
std::string xref_stream_file(std::size_t size, std::string_view w, std::string_view index, std::string_view rows,
                             std::string_view extra = "");

// A document whose cross-reference data has exactly `entries` entries (at
// least 3): a catalog and an empty page tree in a classic section, and a
// cross-reference stream with one-byte rows for objects 3 to entries-1, for
// tests of the table's entry limit.
std::string file_with_xref_entries(std::size_t entries);

// One US-letter page drawing `content` with Helvetica as /F1 and, as /F2, an
// unembedded TrueType `base_font` whose ToUnicode map reads every code as the
// private-use character U+F000 + code, the way the symbolic Symbol or
// Wingdings that Word embeds for its list bullets reads.
std::string symbolic_symbol_document(std::string_view content, std::string_view base_font = "SymbolMT");

// The text of a ToUnicode CMap over the code space `codespace` (its two
// ends, as "<00> <FF>") whose `bfchars` (pairs of hex strings, as
// "<01> <00660069>") read codes as text.
std::string to_unicode_cmap(std::string_view codespace,
                            std::initializer_list<std::pair<std::string_view, std::string_view>> bfchars);

// zlib (FlateDecode) compression of `data`.
std::string flate(std::string_view data);

}  // namespace folivane_test
