// JP2 files: the box structure around a codestream, and the boxes of the
// JP2 header that say what the components mean.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "folivane_jpeg2000/error.hpp"
#include "folivane_jpeg2000/j2c.hpp"

namespace folivane_jpeg2000 {
struct Image;
}

namespace folivane_jpeg2000::jp2 {

namespace cdef {
struct ChannelDefinition {
    std::uint16_t channel_index = 0;
    std::optional<std::uint16_t> association;  // absent for 0, the whole image
    bool is_opacity = false;
    friend bool operator==(const ChannelDefinition&, const ChannelDefinition&) = default;
};
}  // namespace cdef

namespace pclr {
struct PaletteColumn {
    std::uint8_t bit_depth = 0;
};
struct PaletteBox {
    std::vector<std::vector<std::uint64_t>> entries;  // one row per entry, one value per column
    std::vector<PaletteColumn> columns;
};
}  // namespace pclr

namespace cmap {
struct ComponentMappingEntry {
    std::uint8_t mapping_type = 0;  // 0 direct, 1 through the palette
    std::uint8_t palette_column = 0;
    std::uint16_t component_index = 0;
    friend bool operator==(const ComponentMappingEntry&, const ComponentMappingEntry&) = default;
};
}  // namespace cmap

namespace colr {
struct Enumerated {
    std::uint32_t enum_cs = 0;
};
// EnumCS 14 with its optional parameters.
struct CieLab {
    std::optional<std::uint32_t> rl, ol, ra, oa, rb, ob;
};
struct IccProfile {
    std::vector<std::uint8_t> profile;
};
using ColorSpecification = std::variant<Enumerated, CieLab, IccProfile>;
}  // namespace colr

struct ImageBoxes {
    std::optional<std::vector<cdef::ChannelDefinition>> channel_definitions;
    std::optional<pclr::PaletteBox> palette;
    std::optional<std::vector<cmap::ComponentMappingEntry>> component_mapping;
    std::optional<colr::ColorSpecification> color_specification;
    // The lenient reader cut a box running past the end of the data, or
    // passed over a tail too short for a box header.
    bool cut_to_end = false;
};

namespace cmap {
// Stores the entries of a component mapping box body, replacing earlier ones.
std::expected<void, DecodeError> parse(ImageBoxes& boxes, std::span<const std::uint8_t> body);
}  // namespace cmap

// Parses a JP2 file (its signature box first) into an image.
std::expected<Image, DecodeError> parse(std::span<const std::uint8_t> data, j2c::DecodeOptions& options);

// One box of a file, for tools that list the structure.
struct BoxInfo {
    std::string type;          // the four characters of TBox
    std::uint64_t offset = 0;  // of the box header in the file
    std::uint64_t length = 0;  // whole box, header included
    std::uint32_t depth = 0;   // 0 at top level, 1 inside a superbox, ...
};
// Every box of the file in file order, superboxes walked.
std::expected<std::vector<BoxInfo>, DecodeError> list_boxes(std::span<const std::uint8_t> data);

}  // namespace folivane_jpeg2000::jp2
