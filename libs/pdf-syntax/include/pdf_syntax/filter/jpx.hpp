// JPXDecode: JPEG 2000 files and raw codestreams.
//
// The JPEG 2000 decoder is a library of its own that builds on top of this
// one; it installs itself with `set_backend`. Until one is installed every JPX
// image fails to decode (as an image-filter failure).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::jpx {

// Repacking refuses outputs beyond this size.
inline constexpr std::uint64_t SCALE_LIMIT = std::uint64_t{512} << 20;

enum class Format : std::uint8_t { Jp2, Codestream };

struct DecodeSettings {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> target_size;
    bool resolve_palette_indices = false;
    bool guess_color_space = false;
    // Samples in a device colour space: images whose colours are CIELab,
    // ROMM-RGB or described by a profile of a non-RGB data space (XYZ, Luv,
    // ...) come converted to sRGB and report `Rgb`. The read side asks for it
    // when the image dictionary has no /ColorSpace; the writable model asks
    // for the decoder's own samples and leaves it off.
    bool device_colors = false;
    // The conversions the file's colour specification asks for (sYCC and
    // YCCK to RGB and CMYK, CIELab to the built-in Lab encoding). A
    // /ColorSpace in the image dictionary overrides that specification, so
    // the read side turns them off there and takes the samples as coded.
    bool convert_colors = true;
};

// The colour space the decoder reports, with its channel count (excluding
// alpha) for the unknown and ICC kinds.
struct ColorSpace {
    enum class Kind : std::uint8_t { Gray, Rgb, Cmyk, Unknown, Icc };
    Kind kind = Kind::Gray;
    std::uint32_t num_channels = 0;
};

// A parsed JPEG 2000 image, not yet decoded.
class Image {
public:
    virtual ~Image() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual std::uint8_t first_component_precision() const = 0;
    virtual ColorSpace color_space() const = 0;
    // Whether the last channel of each pixel is alpha.
    virtual bool has_alpha() const = 0;
    // Whether the file's boxes were read past a fault (a box running beyond
    // the data, a tail too short for a box header).
    virtual bool boxes_cut() const { return false; }
    // Decodes with a fresh context; the samples as interleaved 8-bit values,
    // alpha last in each pixel. None on failure.
    virtual std::optional<std::vector<std::uint8_t>> decode_u8() = 0;
};

// Parses a JP2 file or a raw codestream; nullptr when it cannot.
using Backend = std::unique_ptr<Image> (*)(Format format, ByteView data, const DecodeSettings& settings);

// The installed decoder; nullptr when there is none.
Backend backend();

// Installs the JPEG 2000 decoder (nullptr removes it) and returns the previous one.
Backend set_backend(Backend backend);

// Repacks 8-bit samples to `bits` bits each (1 to 31), rows of
// samples_per_pixel x width samples padded to whole bytes. None for a bad bit
// count, an output over SCALE_LIMIT or more rows than `height`.
std::optional<std::vector<std::uint8_t>> scale(std::span<const std::uint8_t> samples, std::uint8_t bits,
                                               std::uint8_t samples_per_pixel, std::uint32_t width,
                                               std::uint32_t height);

// Decodes the image, splits off its alpha plane and repacks both to the
// declared bits per component.
Decoded<FilterResult> decode(ByteView data, const ImageDecodeParams& image, OutputLimit limit = {});

}  // namespace pdf_syntax::filter::jpx
