// The table directory and the metric tables of a face.
#include "pdf_font/sfnt.hpp"

#include <algorithm>

#include "read.hpp"

namespace pdf_font::sfnt {

using detail::u16;
using detail::u32;

std::string_view to_string(Error error) {
    switch (error) {
        case Error::NotAFont:
            return "not a TrueType or OpenType font";
        case Error::TableOutOfBounds:
            return "a font table lies outside the data";
        case Error::MissingTable:
            return "a required font table (head, maxp) is missing or too short";
        case Error::BadCollection:
            return "the font collection has no readable first face";
    }
    return "font error";
}

namespace {

// Packs the characters in the order u32 reads them from the file, so tags compare as plain
// integers. The inner cast to uint8_t keeps a char above 0x7F from being sign-extended over the
// other bytes, and the array size admits only four-character literals.
constexpr std::uint32_t tag(const char (&t)[5]) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// The collection tag is not among these, so parse refuses a collection whose first face is again a
// collection.
bool known_version(std::uint32_t v) { return v == 0x00010000 || v == tag("true") || v == tag("OTTO"); }

// The subtables a Unicode character is looked up in: platform 0 (any
// encoding), and platform 3 with encoding 1 (BMP) or 10 (full repertoire).
bool is_unicode(const EncodingRecord& r) {
    return r.platform_id == 0 || (r.platform_id == 3 && (r.encoding_id == 1 || r.encoding_id == 10));
}

}  // namespace

// Checks the directory, picks out five tables, then prepares the cmap records for lookups. The
// face keeps views into data instead of copies (cmap_ is one), so data must outlive it. Missing
// head or maxp fails the parse, whereas hhea, hmtx and cmap may be absent and leave no metrics or
// records.
std::expected<Face, Error> Face::parse(std::span<const std::uint8_t> data) {
    const auto version = u32(data, 0);
    if (!version) return std::unexpected(Error::NotAFont);
    std::size_t dir = 0;
    if (*version == tag("ttcf")) {
        // Table offsets of a collection's faces count from the start of the file.
        const auto faces = u32(data, 8);
        const auto first = u32(data, 12);
        if (!faces || *faces == 0 || !first) return std::unexpected(Error::BadCollection);
        dir = *first;
        const auto inner = u32(data, dir);
        if (!inner || !known_version(*inner)) return std::unexpected(Error::BadCollection);
    } else if (!known_version(*version)) {
        return std::unexpected(Error::NotAFont);
    }
    const auto tables = u16(data, dir + 4);
    if (!tables) return std::unexpected(Error::NotAFont);
    // u16 above proved data.size() >= dir + 6, so the subtraction is safe.
    if (data.size() - dir < 12 || (data.size() - dir - 12) / 16 < *tables) return std::unexpected(Error::NotAFont);

    // An empty span stands for a table not found; u16 on it gives no value, which is how the reads
    // after the loop notice the absence.
    std::span<const std::uint8_t> head, maxp, hhea, hmtx, cmap;
    // A cmap of length zero leaves its span empty, so its presence needs a flag of its own.
    bool has_cmap = false;
    for (std::size_t i = 0; i < *tables; ++i) {
        const std::size_t rec = dir + 12 + i * 16;
        // The size check before the loop proved that all the records fit, so these reads cannot
        // come back empty.
        const std::uint32_t t = *u32(data, rec);
        std::span<const std::uint8_t>* slot = nullptr;
        if (t == tag("head"))
            slot = &head;
        else if (t == tag("maxp"))
            slot = &maxp;
        else if (t == tag("hhea"))
            slot = &hhea;
        else if (t == tag("hmtx"))
            slot = &hmtx;
        else if (t == tag("cmap"))
            slot = &cmap;
        // Only the first record of a tag counts, as in every reader that
        // searches the directory; later duplicates are damage.
        if (slot == nullptr || !slot->empty() || (t == tag("cmap") && has_cmap)) continue;
        const std::uint32_t off = *u32(data, rec + 8), len = *u32(data, rec + 12);
        // Compared by subtraction because a 32-bit off + len could wrap: 0xFFFFFFF0 + 0x20 gives
        // 0x10 and would pass. Tables that are not used here were skipped above, so their bad
        // ranges do not fail the parse.
        if (off > data.size() || len > data.size() - off) return std::unexpected(Error::TableOutOfBounds);
        *slot = data.subspan(off, len);
        if (t == tag("cmap")) has_cmap = true;
    }
    const auto upem = u16(head, 18);
    const auto glyphs = u16(maxp, 4);
    if (!upem || !glyphs) return std::unexpected(Error::MissingTable);

    Face face;
    face.units_per_em_ = *upem;
    face.glyph_count_ = *glyphs;
    face.hmtx_ = hmtx;
    // numberOfHMetrics beyond what hmtx holds would read past it: only the
    // metrics that are there count.
    const std::uint16_t declared = u16(hhea, 34).value_or(0);
    // A long metric takes 4 bytes: with 500 declared and 1200 bytes of hmtx, 300 count. Without
    // hhea the count is 0.
    face.long_metrics_ = static_cast<std::uint16_t>(std::min<std::size_t>(declared, hmtx.size() / 4));
    face.has_cmap_ = has_cmap;
    face.cmap_ = cmap;
    const std::uint16_t count = u16(cmap, 2).value_or(0);
    face.records_.reserve(count);
    face.subtable_offsets_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 4 + i * 8;
        const auto platform = u16(cmap, rec), encoding = u16(cmap, rec + 2);
        const auto offset = u32(cmap, rec + 4);
        // The first unreadable record ends the list, and the records before it stay usable.
        // records_ and subtable_offsets_ grow together, so one index serves both.
        if (!platform || !encoding || !offset) break;
        // Besides fetching the format, this read proves that the offset lies inside cmap, which
        // the later subspan calls rely on without checking again.
        const auto format = u16(cmap, *offset);
        if (!format) break;
        face.records_.push_back({*platform, *encoding, *format});
        face.subtable_offsets_.push_back(*offset);
    }
    // Only the first Unicode record of format 4 is tried for the block index, and the loop ends
    // there even if index_format4_blocks refuses it. Lookups then go through the plain search.
    for (std::size_t i = 0; i < face.records_.size(); ++i) {
        const auto& r = face.records_[i];
        if (!is_unicode(r)) continue;
        if (face.first_unicode_ < 0) face.first_unicode_ = static_cast<std::int32_t>(i);
        if (r.format != 4) continue;
        if (detail::index_format4_blocks(cmap.subspan(face.subtable_offsets_[i]), face.unicode_blocks_))
            face.indexed_record_ = static_cast<std::int32_t>(i);
        break;
    }
    return face;
}

// Gives -1 for a record out of range or a code without a mapping, while 0 can come back when the
// subtable itself names glyph 0. The indexed route may be taken only for the record
// unicode_blocks_ was built from.
std::int32_t Face::lookup_raw(std::size_t record, std::uint32_t code) const {
    if (record >= records_.size()) return -1;
    const auto subtable = cmap_.subspan(subtable_offsets_[record]);
    if (static_cast<std::int32_t>(record) == indexed_record_)
        return detail::format4_glyph_indexed(subtable, unicode_blocks_, code);
    return detail::subtable_glyph(subtable, code);
}

// Asks the Unicode records in file order and returns the first glyph above 0. Glyph 0 counts as a
// miss just like -1, so a later subtable can still supply the character, and the caller gets -1
// instead of 0.
std::int32_t Face::unicode_glyph_raw(char32_t c) const {
    std::size_t i = 0;
    // The indexed subtable is the first Unicode one: most characters end
    // there, without the walk over the records.
    if (indexed_record_ >= 0 && first_unicode_ == indexed_record_) {
        i = static_cast<std::size_t>(indexed_record_);
        const std::int32_t g = detail::format4_glyph_indexed(cmap_.subspan(subtable_offsets_[i]), unicode_blocks_,
                                                             static_cast<std::uint32_t>(c));
        if (g > 0) return g;
        // No Unicode record precedes the indexed one in this branch, so the walk can go on right
        // after it.
        ++i;
    }
    for (; i < records_.size(); ++i) {
        if (!is_unicode(records_[i])) continue;
        // Records of two encodings often share one subtable (Unicode and
        // Windows BMP): what it did not map a second time it does not map.
        if (indexed_record_ >= 0 && static_cast<std::int32_t>(i) != indexed_record_ &&
            subtable_offsets_[i] == subtable_offsets_[static_cast<std::size_t>(indexed_record_)] &&
            first_unicode_ == indexed_record_)
            continue;
        const std::int32_t g = lookup_raw(i, static_cast<std::uint32_t>(c));
        if (g > 0) return g;
    }
    return -1;
}

}  // namespace pdf_font::sfnt

namespace pdf_font::sfnt {

// Reads the directory at offset 0 without looking at the version word. Offsets and lengths are
// passed on as stored, not checked against data, so a caller must check them before use.
std::vector<TableRecord> table_records(std::span<const std::uint8_t> data) {
    std::vector<TableRecord> out;
    if (data.size() < 12) return out;
    // The declared count is cut to the records that fit: 100 bytes declaring 20 tables give (100 -
    // 12) / 16 = 5.
    const std::size_t count = std::min<std::size_t>(*u16(data, 4), (data.size() - 12) / 16);
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 12 + i * 16;
        out.push_back({*u32(data, rec), *u32(data, rec + 8), *u32(data, rec + 12)});
    }
    return out;
}

// A table of length zero comes back as an empty span, distinct from the nullopt for a missing one.
std::optional<std::span<const std::uint8_t>> find_table(std::span<const std::uint8_t> data, std::string_view tag) {
    if (tag.size() != 4 || data.size() < 12) return std::nullopt;
    const std::uint32_t want = (std::uint32_t(std::uint8_t(tag[0])) << 24) |
                               (std::uint32_t(std::uint8_t(tag[1])) << 16) |
                               (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint32_t(std::uint8_t(tag[3]));
    const std::size_t count = std::min<std::size_t>(*u16(data, 4), (data.size() - 12) / 16);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 12 + i * 16;
        if (*u32(data, rec) != want) continue;
        const std::uint32_t off = *u32(data, rec + 8), len = *u32(data, rec + 12);
        // A record whose range leaves the data is passed over and the search goes on to a later
        // one with the same tag, where Face::parse would fail.
        if (off <= data.size() && len <= data.size() - off) return data.subspan(off, len);
    }
    return std::nullopt;
}

}  // namespace pdf_font::sfnt
