// The one error type of the JBIG2 decoder: a kind and, for most kinds, a
// detail. No text is attached; callers only tell success from failure.
#pragma once

#include <cstdint>

namespace folivane_jbig2 {

// Seven detail enums, one per failure area, convert to a two-byte error value that pairs the area
// with the enumerator's number. The constructor chosen by the enum's type sets the kind, so the
// two cannot disagree.
enum class FormatError : std::uint8_t { MissingPageInformation, UnknownPageHeight, InvalidPageSize };
enum class SegmentError : std::uint8_t {
    InvalidType,
    InvalidReferredToCount,
    InvalidReferredToSegment,
    MissingEndMarker,
    MissingPatternDictionary,
};
enum class HuffmanError : std::uint8_t {
    InvalidCode,
    InvalidSelection,
    MissingTable,
    UnexpectedOob,
    CodeConflict,
    CodeTooLong
};
enum class RegionError : std::uint8_t { InvalidFlags, InvalidSize, MmrFailed, PatternIndexOutOfRange };
enum class TemplateError : std::uint8_t { InvalidAtPixel };
enum class SymbolError : std::uint8_t {
    ExportCountMismatch,
    CountExceeded,
    InstancesExceedData,
    IdOutOfRange,
    UnexpectedOob,
    MalformedDictionary,
    StripOverflow,
};
enum class OverflowError : std::uint8_t {
    ImageTooLarge,
    GridTooLarge,
    CoordinateOverflow,
    ReferenceOffsetOverflow,
    IndexOverflow,
    TooManySymbols,
};

class DecodeError {
public:
    // Detail numbers restart at 0 in each enum, so a detail means something only beside its kind:
    // UnexpectedOob is 3 under Huffman but 4 under Symbol.
    enum class Kind : std::uint8_t { UnexpectedEof, Format, Segment, Huffman, Region, Template, Symbol, Overflow };

    // End of data has no enum to convert from, hence a named factory; its detail 0 is only a
    // filler.
    static constexpr DecodeError unexpected_eof() { return DecodeError(Kind::UnexpectedEof, 0); }
    // These constructors are implicit so that `return std::unexpected(HuffmanError::InvalidCode)`
    // works in functions whose error type is DecodeError.
    constexpr DecodeError(FormatError e) : DecodeError(Kind::Format, e) {}
    constexpr DecodeError(SegmentError e) : DecodeError(Kind::Segment, e) {}
    constexpr DecodeError(HuffmanError e) : DecodeError(Kind::Huffman, e) {}
    constexpr DecodeError(RegionError e) : DecodeError(Kind::Region, e) {}
    constexpr DecodeError(TemplateError e) : DecodeError(Kind::Template, e) {}
    constexpr DecodeError(SymbolError e) : DecodeError(Kind::Symbol, e) {}
    constexpr DecodeError(OverflowError e) : DecodeError(Kind::Overflow, e) {}

    constexpr Kind kind() const { return kind_; }
    constexpr std::uint8_t detail() const { return detail_; }
    friend constexpr bool operator==(DecodeError, DecodeError) = default;

private:
    // Private, as it would accept a kind with another area's enumerator; the cast keeps only eight
    // bits.
    template <class E>
    constexpr DecodeError(Kind kind, E detail) : kind_(kind), detail_(static_cast<std::uint8_t>(detail)) {}
    Kind kind_;
    std::uint8_t detail_;
};

}  // namespace folivane_jbig2
