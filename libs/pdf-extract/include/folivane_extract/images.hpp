// The images a document's pages paint: listed per page (inherited resources,
// images inside forms and soft masks and those of widget appearances
// included), decoded through their whole
// filter chain, and re-encoded as JPEG or PNG files for use outside the
// document.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "folivane_extract/error.hpp"
#include "folivane_extract/png.hpp"
#include "folivane_objkit/document.hpp"

namespace folivane_extract::images {

using error::ExtractError;
using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

// The first filter of an image stream.
struct ImageFilter {
    enum class Kind : std::uint8_t { Jpeg, Flate, Jbig2, Jpx, CcittFax, Raw, Unknown };
    Kind kind = Kind::Raw;
    std::string name;  // Unknown: the filter's name

    ImageFilter() = default;
    ImageFilter(Kind k) : kind(k) {}  // NOLINT(google-explicit-constructor)
    static ImageFilter unknown(std::string name) {
        ImageFilter f(Kind::Unknown);
        f.name = std::move(name);
        return f;
    }
    // Jpeg, CcittFax, Unknown("Foo"), ...
    std::string debug() const;
    friend bool operator==(const ImageFilter&, const ImageFilter&) = default;
};

// An image colour space reduced to what the pixel conversion needs.
struct ColorSpace {
    enum class Family : std::uint8_t { Gray, Rgb, Cmyk, Lab, Indexed, Separation, DeviceN, Unknown };
    Family family = Family::Unknown;
    // Components of one sample.
    std::uint32_t components = 0;
    // Lab: white point and the a*, b* ranges.
    std::array<double, 3> white_point{0.9505, 1.0, 1.089};
    std::array<double, 4> range{-100, 100, -100, 100};
    // Indexed: the base space (one element), the highest index and the
    // palette, `components` of the base per entry.
    std::vector<ColorSpace> base;
    std::uint32_t hival = 0;
    std::vector<std::uint8_t> lookup;
};

// What `ExtractedImage::data` holds.
enum class DataFormat : std::uint8_t {
    // The samples, every filter of the chain undone.
    Samples,
    // A JPEG or JPEG 2000 file: the filters before the picture codec undone.
    Jpeg,
    Jpx,
    // The stored bytes: some filter of the chain could not be decoded.
    Stored,
};

struct ExtractedImage {
    std::uint32_t page = 0;  // from 1, as the caller numbered it
    ObjectId object_id{0, 0};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bits_per_component = 8;
    // /ColorSpace's name, or the family name of an array ("ICCBased",
    // "Indexed", ...); "DeviceGray" for an image mask; "Unknown" otherwise.
    std::string color_space;
    ImageFilter filter;
    std::vector<std::uint8_t> data;
    DataFormat data_format = DataFormat::Samples;
    bool image_mask = false;
    std::vector<double> decode;  // /Decode when given
    ColorSpace space;
    // Painted on its page only into the groups of soft masks: it decides how
    // much of what the page paints shows, and is not itself seen there.
    bool mask_only = false;
};

std::expected<std::vector<ExtractedImage>, ExtractError> extract_all_images(const Document& document);
std::expected<std::vector<ExtractedImage>, ExtractError> extract_page_images(const Document& document,
                                                                             std::uint32_t page_number);
std::expected<std::vector<ExtractedImage>, ExtractError> extract_images_from_page_id(const Document& document,
                                                                                     ObjectId page_id,
                                                                                     std::uint32_t page_number);
// The image XObjects a page paints, in its content, in the forms and
// soft-mask groups it paints (resources inherited through the page tree)
// and then in the appearances of its shown widgets, each image once. Those
// painted only where the default configuration of optional content hides
// them (a layer switched off, their own /OC) are left out, as the page view
// leaves them out.
std::vector<ObjectId> collect_page_xobject_ids(const Document& document, ObjectId page_id);
bool is_image_stream(const folivane_objkit::object::Dictionary& dict);
ImageFilter filter_from_name(std::string_view name);
std::expected<ExtractedImage, ExtractError> decode_image(const Document& document, ObjectId id,
                                                         std::uint32_t page_number);

// 8-bit pixels ready for the PNG encoder.
struct Picture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    png::PngColor color = png::PngColor::Rgb;
};

// Unpacks the samples (1, 2, 4, 8 or 16 bits), applies /Decode and turns
// grey, RGB, CMYK, Lab, indexed, separation and DeviceN colours into grey
// or RGB. Fails for data shorter than the image or an unknown layout.
std::expected<Picture, std::string> to_picture(const ExtractedImage& image);
// The picture as a PNG file's bytes.
std::expected<std::vector<std::uint8_t>, std::string> to_png(const ExtractedImage& image);

// A JPEG as stored, or the pixels as PNG: (file bytes, "image/jpeg" or
// "image/png", "jpeg" or "png"); none when the image cannot be re-encoded.
std::optional<std::tuple<std::vector<std::uint8_t>, std::string, std::string>> encode_image_for_document(
    const ExtractedImage& image);

// A JPEG or JPEG 2000 image's codestream decoded to samples in place, so
// that pixel work treats it like any other image: at most `max_pixels`
// pixels and `output_cap` bytes of samples. False when it cannot be decoded
// within those limits.
bool decode_codestream(ExtractedImage& image, std::uint64_t max_pixels, std::size_t output_cap);

// The largest image (in pixels, and in bytes of samples) the soft-mask
// encoding below decodes: a larger one is encoded without its mask.
inline constexpr std::uint64_t MASKED_PIXEL_LIMIT = std::uint64_t{1} << 26;
inline constexpr std::size_t MASKED_DECODE_CAP = 268'435'456;

// As encode_image_for_document, but an image whose dictionary names a soft
// mask (/SMask, an image of its own) becomes a PNG with the mask as its
// alpha, the mask stretched over the image when their sizes differ: without
// it, the parts a logo or a drawing's picture leaves transparent came out
// black. An image without a mask, with one that leaves every pixel opaque,
// or whose mask or pixels cannot be read, is encoded as
// encode_image_for_document encodes it.
std::optional<std::tuple<std::vector<std::uint8_t>, std::string, std::string>> encode_image_with_mask(
    const Document& document, const ExtractedImage& image);

}  // namespace folivane_extract::images
