// Image XObjects and inline images: what the interpreter hands a device, and
// how a device turns one into pixel planes when it needs them. Also the
// XObject value the Do operator makes of a stream of either kind.
//
// Decoding is lazy and memoised: an ImageXObject is a cheap copy that shares
// its stream, cache and colour space; `decoded_object` runs the stream's
// filters, unpacks and converts the samples, builds the alpha, and keeps the
// result in the cache's bounded image store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/color.hpp"
#include "pdf_interpret/interpret/settings.hpp"
#include "pdf_interpret/interpret/state.hpp"
#include "pdf_interpret/x_object.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::object::Stream;
using SizeHint = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// One decoded plane. A device draws it with the image transform
// pre-multiplied by [scale_x 0 0 scale_y 0 0], so a plane decoded at another
// resolution covers the same area as the image.
struct ImagePlane {
    std::vector<std::uint8_t> data;
    // The image's width over the decoded width, and likewise for the height.
    float scale_x = 1;
    float scale_y = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The image asked for smooth sampling when scaled up. A renderer smooths
    // when it scales down whatever this says.
    bool interpolate = false;

    friend bool operator==(const ImagePlane&, const ImagePlane&) = default;
};

struct DecodedImageXObject {
    // 3 bytes per pixel, rows from the top.
    std::optional<ImagePlane> rgb;
    // The 8-bit samples of a DeviceCMYK image, where they come cheaply.
    std::optional<ImagePlane> cmyk;
    // 1 byte per pixel: the mask of a stencil or mask image, or the alpha
    // of a raster image (0 transparent, 255 opaque).
    std::optional<ImagePlane> alpha;

    // The bytes it holds: its size in the image store.
    std::size_t cost() const;
};

// Looks up a colour-space resource by name.
using ColorSpaceResolver = std::function<std::optional<color::ColorSpace>(const pdf_syntax::object::Name&)>;

class ImageXObject {
public:
    // None when the width or height is missing or 0. "IM" or "ImageMask"
    // makes a stencil mask (always DeviceGray); otherwise "CS" or
    // "ColorSpace" is parsed, or looked up through `resolver` by name.
    // `as_mask` marks the SMask and Mask images of another image, which
    // decode to a single mask plane.
    static std::optional<ImageXObject> create(const Stream& stream, const ColorSpaceResolver& resolver,
                                              const interpret::WarningSink& sink, const cache::Cache& cache,
                                              std::optional<interpret::state::ActiveTransferFunction> transfer_function,
                                              bool as_mask);

    // Whether the image brings transparency of its own: a stencil mask, a
    // soft mask (SMask stream or SMaskInData 1) or a Mask stream or
    // colour-key array.
    bool has_alpha() const;
    // Whether the image's own soft mask takes the place of the graphics
    // state's: a stencil mask, an SMask stream, or SMaskInData 1. A Mask
    // entry or SMaskInData 0 leaves the graphics state's soft mask in force.
    bool replaces_soft_mask() const;

    // The pixel planes at about `hint` pixels (the decoder may reduce
    // resolution towards it); none when the image cannot be drawn. Failures
    // reach the warning sink each time and are not cached.
    std::optional<DecodedImageXObject> decoded_object(SizeHint hint) const;
    // The same planes as the image store keeps them, not copied: for callers
    // that only read them (a page image's planes are tens of megabytes).
    std::shared_ptr<const DecodedImageXObject> decoded_shared(SizeHint hint) const;
    // The key of the decoded planes in the image store: the dictionary and
    // the data of the stream, the size hint, and how the image is decoded.
    cache::Key cache_key(SizeHint hint) const;

    std::optional<interpret::state::ActiveTransferFunction> transfer_function;
    cache::Cache cache;
    Stream stream;
    interpret::WarningSink warning_sink;
    std::optional<color::ColorSpace> color_space;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool interpolate = false;
    bool is_image_mask = false;
    bool as_mask = false;
    // The most pixels a decode may produce; the document's limit when it
    // sets one (inline images carry no document context of their own).
    std::optional<std::uint32_t> max_pixels;
    // Distinguishes images whose colour space was looked up by name in the
    // resources: the same dictionary text may name different spaces.
    std::uint64_t color_space_identity = 0;

private:
    ImageXObject(Stream s) : stream(std::move(s)) {}
};

// A form or an image, as the Do operator finds it.
struct XObject {
    std::variant<ImageXObject, FormXObject> value;

    // By "Subtype": "Image" or "Form"; none for anything else or a stream
    // that does not make one.
    static std::optional<XObject> create(const Stream& stream, const ColorSpaceResolver& resolver,
                                         const interpret::WarningSink& sink, const cache::Cache& cache,
                                         std::optional<interpret::state::ActiveTransferFunction> transfer_function);
};

void draw_xobject(const XObject& xobject, const Resources& parent_resources, context::Context& context,
                  device::Device& device);
// Draws an image onto the unit square of the current user space, first row
// at the top, inside a transparency group carrying the fill alpha, the blend
// mode and the soft mask (unless the image replaces it).
void draw_image_xobject(const ImageXObject& image, context::Context& context, device::Device& device);

// The samples of `width` × `height` pixels of the colour space's components
// at `bits_per_component`: 8 and 16 bits read the whole data (16 big-endian,
// an odd last byte dropped); other depths below 16 read exactly the pixels
// asked for, rows starting on byte boundaries, missing bits as 0. Depth 0
// or above 16: none, with the warning "unsupported bits per component: ".
std::optional<std::vector<std::uint16_t>> get_components(std::span<const std::uint8_t> data, std::uint32_t width,
                                                         std::uint32_t height, const color::ColorSpace& color_space,
                                                         std::uint8_t bits_per_component);
// Each sample of a pixel's component i mapped into decode range i; components
// without a range give no value.
std::vector<float> decode(std::span<const std::uint16_t> samples, const color::ColorSpace& color_space,
                          std::uint8_t bits_per_component, const color::DecodeRanges& ranges);
// Short data loses its missing rows (a partial last row is completed with
// zeros); long data is cut. False when the width or the resulting height is 0.
bool fix_image_length(std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t& height,
                      const color::ColorSpace& color_space);

}  // namespace pdf_interpret::x_object
