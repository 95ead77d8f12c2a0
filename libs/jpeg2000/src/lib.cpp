/*
 * Tells JP2 files from raw codestreams by their first bytes and holds the steps both parsers
 * share. parse_codestream checks SOC, reads the main header and fills an Image;
 * resolve_alpha_and_color_space must follow once the boxes hold their colour specification. The
 * raw parser sits between the two steps, as it has no boxes and derives the colour from the
 * component count.
 */
#include "folivane_jpeg2000/lib.hpp"

#include <new>

#include "parse_internal.hpp"

namespace folivane_jpeg2000 {

using error::MarkerError;
using error::ValidationError;

// Matches the header of the signature box, length 12 and type "jP  ". Its contents are checked
// later by the JP2 parser.
bool is_jp2(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t SIGNATURE[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    return data.size() >= 8 && std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), data.begin());
}

// Wants SOC with SIZ right behind it, which is stricter than parse_codestream's own test for SOC.
bool is_codestream(std::span<const std::uint8_t> data) {
    return data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
}

namespace detail {

// The colour space and alpha flag are fixed here, once per parse, from the
// boxes and the header.
std::expected<void, DecodeError> resolve_alpha_and_color_space(Image& image) {
    auto resolved = folivane_jpeg2000::resolve_alpha_and_color_space(image.boxes, image.header, image.options);
    if (!resolved) return std::unexpected(resolved.error());
    image.color_space = std::move(resolved->first);
    image.has_alpha = resolved->second;
    return {};
}

std::expected<Image, DecodeError> parse_codestream(std::span<const std::uint8_t> codestream, jp2::ImageBoxes boxes,
                                                   const j2c::DecodeOptions& options, j2c::ByteBudget& budget) {
    if (codestream.size() < 2 || codestream[0] != 0xFF || codestream[1] != 0x4F)
        return std::unexpected(DecodeError(MarkerError::Expected, "SOC"));
    reader::BitReader reader(codestream);
    reader.set_byte_pos(2);
    auto header = j2c::codestream::read_header(reader, options, budget);
    if (!header) return std::unexpected(header.error());
    Image image;
    image.header = std::move(*header);
    image.boxes = std::move(boxes);
    image.options = options;
    // What follows the main header, as a view: the reader stands where read_header stopped.
    image.codestream = codestream.subspan(reader.byte_pos());
    return image;
}

}  // namespace detail

namespace j2c {

std::expected<Image, DecodeError> parse(std::span<const std::uint8_t> data, DecodeOptions& options) {
    try {
        if (data.size() < 2) return std::unexpected(MarkerError::Invalid);
        ByteBudget budget(options.byte_budget);
        jp2::ImageBoxes boxes;
        // The number of components is only known from the header; the
        // colour specification follows from it.
        auto image = detail::parse_codestream(data, std::move(boxes), options, budget);
        if (!image) return image;
        // 16 is sRGB and 17 greyscale. Two components count as greyscale, four as sRGB.
        const std::uint32_t enum_cs = image->header.component_infos.size() >= 3 ? 16 : 17;
        image->boxes.color_specification = jp2::colr::Enumerated{enum_cs};
        if (auto ok = detail::resolve_alpha_and_color_space(*image); !ok) return std::unexpected(ok.error());
        return image;
    } catch (const std::bad_alloc&) {
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

}  // namespace j2c

}  // namespace folivane_jpeg2000
