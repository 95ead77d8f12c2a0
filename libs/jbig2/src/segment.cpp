/*
 * Turns a JBIG2 byte stream into segment records and reads the page information fields. The
 * sequential loop alternates two steps on one shared reader: the header parser stops at the first
 * data byte, and the data parser takes that header and moves past the data, so the order cannot be
 * changed. Failures come back as error values, and lengths and counts are checked against the
 * bytes left before they are used. The page information reader works separately, on a reader
 * placed at the start of that record.
 */
#include "folivane_jbig2/segment.hpp"

#include "folivane_jbig2/file.hpp"
#include "folivane_jbig2/page_info.hpp"

namespace folivane_jbig2::segment {

// Lists the accepted values one by one because a static_cast alone would let any number through.
// The caller passes six bits, 0 to 63: 38 is returned as a type, while 1 gives nullopt and becomes
// InvalidType.
std::optional<SegmentType> segment_type_from(std::uint8_t value) {
    switch (value) {
        case 0:
        case 4:
        case 6:
        case 7:
        case 16:
        case 20:
        case 22:
        case 23:
        case 36:
        case 38:
        case 39:
        case 40:
        case 42:
        case 43:
        case 48:
        case 49:
        case 50:
        case 51:
        case 52:
        case 53:
        case 54:
        case 62:
            return static_cast<SegmentType>(value);
        default:
            return std::nullopt;
    }
}

std::expected<SegmentHeader, DecodeError> parse_segment_header(Reader& reader) {
    SegmentHeader h;
    auto number = reader.read_u32();
    if (!number) return std::unexpected(number.error());
    h.segment_number = *number;
    auto flags = reader.read_u8();
    if (!flags) return std::unexpected(flags.error());
    const auto type = segment_type_from(*flags & 0x3F);
    if (!type) return std::unexpected(SegmentError::InvalidType);
    h.segment_type = *type;
    // Bit 6 decides much later whether the page association takes four bytes or one, so it has to
    // be kept until the referred-to list is read.
    const bool long_page = *flags & 0x40;
    h.retain = !(*flags & 0x80);

    auto count_byte = reader.read_u8();
    if (!count_byte) return std::unexpected(count_byte.error());
    // The top three bits hold a count of 0 to 4, or 7 for the long form. In the short form the low
    // five bits are not used: 0x40 means two referred-to segments.
    std::uint32_t count = *count_byte >> 5;
    if (count == 5 || count == 6) return std::unexpected(SegmentError::InvalidReferredToCount);
    if (count == 7) {
        // The long form is a 29-bit count, five bits here and 24 in the next three bytes: E0 00 01
        // 00 gives 256.
        std::uint32_t value = *count_byte & 0x1F;
        for (int i = 0; i < 3; ++i) {
            auto b = reader.read_u8();
            if (!b) return std::unexpected(b.error());
            value = value << 8 | *b;
        }
        count = value;
        // The retention flags: one bit per referred-to segment and one for
        // the segment itself. All of them must be there before any number
        // is read, which bounds the count by the bytes present.
        const std::uint64_t flag_bytes = (std::uint64_t{count} + 1 + 7) / 8;
        // A count of 256 needs 257 bits, so (256 + 8) / 8 = 33 bytes are skipped.
        if (flag_bytes > reader.bytes_left()) return std::unexpected(DecodeError::unexpected_eof());
        reader.skip_bytes(static_cast<std::size_t>(flag_bytes));
    }
    // The width follows from this segment's own number, since a reference must be lower: segment
    // 256 can name at most 255, which fits one byte, and segment 65536 at most 65535, which fits
    // two.
    const unsigned number_size = h.segment_number <= 256 ? 1 : h.segment_number <= 65536 ? 2 : 4;
    // Must come before reserve, so that a large count in a short stream cannot ask for memory.
    if (std::uint64_t{count} * number_size > reader.bytes_left()) return std::unexpected(DecodeError::unexpected_eof());
    h.referred_to_segments.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t referred = 0;
        if (number_size == 1) {
            auto v = reader.read_u8();
            if (!v) return std::unexpected(v.error());
            referred = *v;
        } else if (number_size == 2) {
            auto v = reader.read_u16();
            if (!v) return std::unexpected(v.error());
            referred = *v;
        } else {
            auto v = reader.read_u32();
            if (!v) return std::unexpected(v.error());
            referred = *v;
        }
        // Equality is refused too, so a segment cannot name itself and references only point
        // backwards.
        if (referred >= h.segment_number) return std::unexpected(SegmentError::InvalidReferredToSegment);
        h.referred_to_segments.push_back(referred);
    }
    if (long_page) {
        auto v = reader.read_u32();
        if (!v) return std::unexpected(v.error());
        h.page_association = *v;
    } else {
        auto v = reader.read_u8();
        if (!v) return std::unexpected(v.error());
        h.page_association = *v;
    }
    auto length = reader.read_u32();
    if (!length) return std::unexpected(length.error());
    // 0xFFFFFFFF marks an unknown length. data_length then stays unset, which makes
    // parse_segment_data search for the end marker.
    if (*length != 0xFFFFFFFF) h.data_length = *length;
    return h;
}

// The reader must stand at the first data byte. It is advanced only once the extent of the data is
// known, so a failure leaves it where it was.
std::expected<Segment, DecodeError> parse_segment_data(Reader& reader, SegmentHeader header) {
    const std::span<const std::uint8_t> rest = reader.tail();
    Segment s;
    if (header.data_length) {
        if (*header.data_length > rest.size()) return std::unexpected(DecodeError::unexpected_eof());
        s.data = rest.first(*header.data_length);
        reader.skip_bytes(*header.data_length);
    } else {
        // Unknown length (a generic region): the data ends with an end
        // marker and a 4-byte row count. The marker depends on the MMR bit
        // of the region flags byte at offset 17.
        if (rest.size() < 18) return std::unexpected(DecodeError::unexpected_eof());
        const bool mmr = rest[17] & 1;
        const std::uint8_t m0 = mmr ? 0x00 : 0xFF, m1 = mmr ? 0x00 : 0xAC;
        std::size_t end = 0;
        bool found = false;
        // Starts right after the flags byte and takes the first match, wherever it lies. The bound
        // keeps both the marker and the row count inside the input: a marker at 40 gives an end of
        // 46, and these six bytes stay part of the data.
        for (std::size_t k = 18; k + 6 <= rest.size(); ++k) {
            if (rest[k] == m0 && rest[k + 1] == m1) {
                end = k + 6;
                found = true;
                break;
            }
        }
        if (!found) return std::unexpected(SegmentError::MissingEndMarker);
        s.data = rest.first(end);
        reader.skip_bytes(end);
    }
    s.header = std::move(header);
    return s;
}

}  // namespace folivane_jbig2::segment

namespace folivane_jbig2::file {

// Empty input succeeds and adds nothing. After an error, the segments parsed before it remain in
// out.
std::expected<void, DecodeError> parse_segments_sequential(Reader& reader, std::vector<segment::Segment>& out) {
    while (reader.byte_position() < reader.data().size()) {
        auto header = segment::parse_segment_header(reader);
        if (!header) return std::unexpected(header.error());
        auto seg = segment::parse_segment_data(reader, std::move(*header));
        if (!seg) return std::unexpected(seg.error());
        // Read before the segment is moved into out. The end-of-file segment is itself stored, and
        // bytes after it are ignored.
        const bool end = seg->header.segment_type == segment::SegmentType::EndOfFile;
        out.push_back(std::move(*seg));
        if (end) break;
    }
    return {};
}

}  // namespace folivane_jbig2::file

namespace folivane_jbig2::page_info {

std::expected<PageInformation, DecodeError> parse_page_information(Reader& reader) {
    // 19 is four 4-byte fields, one flags byte and two striping bytes. This single check is what
    // permits the unchecked dereferences below.
    if (reader.bytes_left() < 19) return std::unexpected(DecodeError::unexpected_eof());
    PageInformation p;
    p.width = *reader.read_u32();
    p.height = *reader.read_u32();
    // A resolution of zero is not stored, so the member keeps its initial value.
    if (const std::uint32_t xr = *reader.read_u32()) p.x_resolution = xr;
    if (const std::uint32_t yr = *reader.read_u32()) p.y_resolution = yr;
    const std::uint8_t flags = *reader.read_u8();
    p.eventually_lossless = flags & 1;
    p.might_contain_refinements = flags & 2;
    p.default_pixel = (flags >> 2) & 1;
    // A two-bit field above the default pixel: flags 0x0C give default pixel 1 and operator 1.
    p.default_combination_operator = (flags >> 3) & 3;
    p.requires_auxiliary_buffers = flags & 0x20;
    p.combination_operator_overridden = flags & 0x40;
    p.might_contain_coloured_segments = flags & 0x80;
    const std::uint16_t striping = *reader.read_u16();
    // The top bit is the striped flag and the other 15 are the size: 0x8010 means striped with at
    // most 16 rows.
    p.striped = striping & 0x8000;
    p.max_stripe_size = striping & 0x7FFF;
    return p;
}

}  // namespace folivane_jbig2::page_info
