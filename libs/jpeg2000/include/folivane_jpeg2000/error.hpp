// The one error value of the JPEG 2000 decoder: a kind and, for marker
// errors, the three-letter name of the marker concerned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace folivane_jpeg2000::error {

enum class MarkerError : std::uint8_t { Invalid, Unsupported, Expected, Missing, ParseFailure };
enum class FormatError : std::uint8_t {
    InvalidSignature,
    InvalidFileType,
    InvalidBox,
    MissingCodestream,
    UnsupportedColorSpace
};
enum class TileError : std::uint8_t { InvalidTilePart, InvalidTileIndex, InvalidTileGrid, PpmPptConflict };
enum class ValidationError : std::uint8_t {
    InvalidDimensions,
    ImageTooLarge,
    InvalidChannelCount,
    InvalidComponentMetadata,
    MissingStepSizes,
    TooFewStepSizes,
    MissingBandStepSize,
    InvalidDerivedExponent,
};
enum class DecodingError : std::uint8_t {
    TooManyBitPlanes,
    TooManyCodingPasses,
    InvalidBitPlaneCount,
    InvalidPrecinct
};
enum class ColorError : std::uint8_t {
    InvalidMctComponents,
    InvalidPaletteMapping,
    InvalidYccComponents,
    InvalidLabComponents
};

struct DecodeError {
    std::variant<MarkerError, FormatError, TileError, ValidationError, DecodingError, ColorError> kind;
    // "SOC", "SIZ", "COD", ... for the marker errors that name one; empty otherwise.
    std::string_view marker;

    DecodeError(MarkerError e, std::string_view name = {}) : kind(e), marker(name) {}
    DecodeError(FormatError e) : kind(e) {}
    DecodeError(TileError e) : kind(e) {}
    DecodeError(ValidationError e) : kind(e) {}
    DecodeError(DecodingError e) : kind(e) {}
    DecodeError(ColorError e) : kind(e) {}

    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// The variant's name, e.g. "MarkerError::ParseFailure(COD)": for developer
// tools and test output only; the decoder's callers never show it.
std::string to_string(const DecodeError& error);

}  // namespace folivane_jpeg2000::error

namespace folivane_jpeg2000 {
using error::DecodeError;
}
