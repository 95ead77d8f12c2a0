// A bounds-checked reader of TrueType and OpenType faces: the table directory,
// head, maxp, hhea/hmtx and cmap, read straight from the program bytes.
//
// This is the product's one raw sfnt reader: the PDF/A font rules, the PDF/A
// conversion's TrueType readers and text extraction all judge a face through
// it, so that they agree on which faces parse and which subtables map what.
// Every offset and count is checked against the length of its table; a query
// allocates nothing and takes no lock, and the face only borrows the bytes
// (they must outlive it).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pdf_font::sfnt {

enum class Error : std::uint8_t {
    // Too short for a table directory, or an sfnt version that is none of
    // 0x00010000, "true", "OTTO" (nor a collection holding such a face).
    NotAFont,
    // A table record that points outside the data.
    TableOutOfBounds,
    // head, maxp, hhea or hmtx missing or too short for the fields read.
    MissingTable,
    // A collection without a readable first face.
    BadCollection,
};

std::string_view to_string(Error error);

// One record of the cmap's encoding-record array, in table order.
struct EncodingRecord {
    std::uint16_t platform_id = 0;
    std::uint16_t encoding_id = 0;
    // The subtable's format word (0, 2, 4, 6, 8, 10, 12, 13, 14 or anything
    // else a damaged font writes).
    std::uint16_t format = 0;
};

class Face {
public:
    // Face 0 of a TrueType or OpenType program; of a collection (ttcf), its
    // first face. The bytes are borrowed.
    static std::expected<Face, Error> parse(std::span<const std::uint8_t> data);

    // head.unitsPerEm as written (0 is possible; callers that divide by it
    // must test it).
    std::uint16_t units_per_em() const { return units_per_em_; }
    // maxp.numGlyphs.
    std::uint16_t glyph_count() const { return glyph_count_; }

    // The horizontal advance of a glyph in font units, as hmtx writes it.
    // Glyphs from numberOfHMetrics on take the last long metric; glyphs from
    // the glyph count on have none.
    std::optional<std::uint16_t> advance(std::uint16_t glyph) const {
        if (glyph >= glyph_count_ || long_metrics_ == 0) return std::nullopt;
        // long_metrics_ is bounded by hmtx's length when the face is parsed.
        const std::size_t at = std::size_t{glyph < long_metrics_ ? glyph : std::uint16_t(long_metrics_ - 1)} * 4;
        return static_cast<std::uint16_t>((hmtx_[at] << 8) | hmtx_[at + 1]);
    }

    // Whether the face has a cmap table at all (even one whose records cannot
    // be read).
    bool has_cmap() const { return has_cmap_; }

    // The cmap's encoding records in table order, up to the first one that
    // cannot be read (a record past the table's end, or a subtable whose format
    // word lies outside it).
    std::span<const EncodingRecord> encoding_records() const { return records_; }

    // The glyph that the subtable of encoding record `record` gives `code`, or
    // none when the subtable does not map it. Formats 0, 2, 4, 6, 10, 12 and
    // 13 are read; 8 and 14 (and unknown formats) find nothing. A mapping to
    // glyph 0 is given as 0: callers decide what .notdef means for them.
    std::optional<std::uint16_t> lookup(std::size_t record, std::uint32_t code) const {
        return glyph_or_none(lookup_raw(record, code));
    }

    // The glyph of a Unicode character through the Unicode subtables: every
    // record of platform 0 (any encoding) and of platform 3 with encoding 1
    // (BMP) or 10 (full repertoire), tried in table order. The first subtable
    // that maps the character to a glyph other than 0 wins, so a Unicode
    // subtable that leaves a character at .notdef does not hide a later one
    // that has it; none when no subtable maps it.
    std::optional<std::uint16_t> unicode_glyph(char32_t c) const { return glyph_or_none(unicode_glyph_raw(c)); }

private:
    Face() = default;

    // The lookups proper give a glyph or -1; the optional is made inline at
    // the caller, since GCC returns an optional<uint16_t> through memory and
    // the reload stalls every lookup.
    std::int32_t lookup_raw(std::size_t record, std::uint32_t code) const;
    std::int32_t unicode_glyph_raw(char32_t c) const;
    static std::optional<std::uint16_t> glyph_or_none(std::int32_t g) {
        if (g < 0) return std::nullopt;
        return static_cast<std::uint16_t>(g);
    }

    std::span<const std::uint8_t> cmap_;
    std::span<const std::uint8_t> hmtx_;
    std::vector<EncodingRecord> records_;
    // Start of each record's subtable within cmap_, parallel to records_.
    std::vector<std::uint32_t> subtable_offsets_;
    // The block index of the first Unicode subtable in format 4 (the one
    // nearly every character lookup ends in): for each high byte, the first
    // segment that can hold its codes; `indexed_record_` is -1 without one.
    std::array<std::uint16_t, 257> unicode_blocks_{};
    std::int32_t indexed_record_ = -1;
    // The first record that is a Unicode subtable; -1 without one.
    std::int32_t first_unicode_ = -1;
    std::uint16_t units_per_em_ = 0;
    std::uint16_t glyph_count_ = 0;
    std::uint16_t long_metrics_ = 0;
    bool has_cmap_ = false;
};

// The glyph that one cmap subtable (starting at its format word, running to
// the end of the cmap table) gives `code`; the lookup behind Face::lookup,
// for readers that hold a cmap table of their own.
std::optional<std::uint16_t> subtable_lookup(std::span<const std::uint8_t> subtable, std::uint32_t code);

// One record of a program's table directory, as written.
struct TableRecord {
    std::uint32_t tag = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The table records of the directory at the start of `data`, in directory
// order: at most min(numTables, (size - 12) / 16) of them, none for data
// shorter than 12 bytes. The version word is not looked at and the tables are
// not checked, so readers that take what fits in a damaged program can walk
// the records themselves.
std::vector<TableRecord> table_records(std::span<const std::uint8_t> data);

// The bytes of the first record tagged `tag` ("cmap") whose table fits in
// `data` (offset + length within it); none when no such record exists.
std::optional<std::span<const std::uint8_t>> find_table(std::span<const std::uint8_t> data, std::string_view tag);

}  // namespace pdf_font::sfnt
