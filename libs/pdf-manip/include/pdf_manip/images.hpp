// The images a document's pages draw, taken out as files: JPEG and JPEG 2000
// data as stored, everything else decoded and turned into 8-bit grey or RGB
// pixels for a PNG file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"
#include "pdf_manip/image_encode.hpp"

namespace pdf_manip::images {

using folivane_objkit::document::Document;

// The last filter of an image's chain, which decides what is written.
enum class ImageFilter : std::uint8_t { Jpeg, CcittFax, Jbig2, Jpx, Flate, Raw, Unknown };

// An image colour space reduced to what the conversion needs.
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

struct ExtractedImage {
    // JPEG and JPEG 2000: the stored data (earlier filters of the chain
    // undone); otherwise the decoded samples, or the stored bytes when
    // `decoded` is false.
    std::vector<std::uint8_t> bytes;
    bool decoded = true;
    ImageFilter filter = ImageFilter::Raw;
    // The colour space's name or family ("DeviceRGB", "ICCBased", ...).
    std::string color_space;
    std::uint32_t page = 0;  // from 1
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bits_per_component = 8;
    bool image_mask = false;
    std::vector<double> decode;  // /Decode when given
    ColorSpace space;
};

// Every image XObject the pages draw (also inside form XObjects), in page
// order, each once.
std::expected<std::vector<ExtractedImage>, ManipError> extract_all_images(const Document& document);

// 8-bit pixels ready for the PNG encoder.
struct Picture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    image_encode::PngColor color = image_encode::PngColor::Rgb;
};

// Unpacks the samples (1, 2, 4, 8 or 16 bits), applies /Decode and turns
// grey, RGB, CMYK, Lab, indexed, separation and DeviceN colours into grey
// or RGB. Fails for data shorter than the image or an unknown layout.
std::expected<Picture, std::string> to_picture(const ExtractedImage& image);

// The picture as a PNG file's bytes.
std::expected<std::vector<std::uint8_t>, std::string> to_png(const ExtractedImage& image);

}  // namespace pdf_manip::images
