// Segment headers and segment data of the embedded organisation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "folivane_jbig2/error.hpp"
#include "folivane_jbig2/reader.hpp"

namespace folivane_jbig2::segment {

enum class SegmentType : std::uint8_t {
    SymbolDictionary = 0,
    IntermediateTextRegion = 4,
    ImmediateTextRegion = 6,
    ImmediateLosslessTextRegion = 7,
    PatternDictionary = 16,
    IntermediateHalftoneRegion = 20,
    ImmediateHalftoneRegion = 22,
    ImmediateLosslessHalftoneRegion = 23,
    IntermediateGenericRegion = 36,
    ImmediateGenericRegion = 38,
    ImmediateLosslessGenericRegion = 39,
    IntermediateGenericRefinementRegion = 40,
    ImmediateGenericRefinementRegion = 42,
    ImmediateLosslessGenericRefinementRegion = 43,
    PageInformation = 48,
    EndOfPage = 49,
    EndOfStripe = 50,
    EndOfFile = 51,
    Profiles = 52,
    Tables = 53,
    ColourPalette = 54,
    Extension = 62,
};

// The type of a 6-bit type field, or none for the values T.88 does not use.
std::optional<SegmentType> segment_type_from(std::uint8_t value);

struct SegmentHeader {
    std::vector<std::uint32_t> referred_to_segments;
    std::optional<std::uint32_t> data_length;  // none: unknown (0xFFFFFFFF)
    std::uint32_t segment_number = 0;
    std::uint32_t page_association = 0;
    bool retain = true;
    SegmentType segment_type = SegmentType::EndOfFile;
};

struct Segment {
    SegmentHeader header;
    std::span<const std::uint8_t> data;  // a view into the caller's bytes
};

std::expected<SegmentHeader, DecodeError> parse_segment_header(Reader& reader);
std::expected<Segment, DecodeError> parse_segment_data(Reader& reader, SegmentHeader header);

}  // namespace folivane_jbig2::segment
