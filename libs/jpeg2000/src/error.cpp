/*
 * Turns a decode error into text of the form Category::Name, followed by the marker in parentheses
 * when one is set. A visitor picks the category from the type held in the error's variant and the
 * name from the enumerator's number.
 */
#include "folivane_jpeg2000/error.hpp"

namespace folivane_jpeg2000::error {

namespace {

// Each overload uses the enumerator's integer value as an index into its table, so a table must
// list the names in the enum's numeric order, from 0 and without gaps. An enumerator added or
// moved needs the same change here. A new alternative in the variant needs its own overload.
struct Namer {
    std::string operator()(MarkerError e) const {
        constexpr const char* names[] = {"Invalid", "Unsupported", "Expected", "Missing", "ParseFailure"};
        return std::string("MarkerError::") + names[static_cast<int>(e)];
    }
    std::string operator()(FormatError e) const {
        constexpr const char* names[] = {"InvalidSignature", "InvalidFileType", "InvalidBox", "MissingCodestream",
                                         "UnsupportedColorSpace"};
        return std::string("FormatError::") + names[static_cast<int>(e)];
    }
    std::string operator()(TileError e) const {
        constexpr const char* names[] = {"InvalidTilePart", "InvalidTileIndex", "InvalidTileGrid", "PpmPptConflict"};
        return std::string("TileError::") + names[static_cast<int>(e)];
    }
    std::string operator()(ValidationError e) const {
        // Value 4, for example, gives "ValidationError::MissingStepSizes".
        constexpr const char* names[] = {"InvalidDimensions",        "ImageTooLarge",         "InvalidChannelCount",
                                         "InvalidComponentMetadata", "MissingStepSizes",      "TooFewStepSizes",
                                         "MissingBandStepSize",      "InvalidDerivedExponent"};
        return std::string("ValidationError::") + names[static_cast<int>(e)];
    }
    std::string operator()(DecodingError e) const {
        constexpr const char* names[] = {"TooManyBitPlanes", "TooManyCodingPasses", "InvalidBitPlaneCount",
                                         "InvalidPrecinct"};
        return std::string("DecodingError::") + names[static_cast<int>(e)];
    }
    std::string operator()(ColorError e) const {
        constexpr const char* names[] = {"InvalidMctComponents", "InvalidPaletteMapping", "InvalidYccComponents",
                                         "InvalidLabComponents"};
        return std::string("ColorError::") + names[static_cast<int>(e)];
    }
};

}  // namespace

std::string to_string(const DecodeError& error) {
    std::string text = std::visit(Namer{}, error.kind);
    // An empty marker adds nothing, not even the parentheses; with "SOT", TileError value 2 reads
    // "TileError::InvalidTileGrid(SOT)".
    if (!error.marker.empty()) {
        text += '(';
        text += error.marker;
        text += ')';
    }
    return text;
}

}  // namespace folivane_jpeg2000::error
