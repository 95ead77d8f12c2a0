// The decoding driver: tiles to planes, the palette and channel definitions,
// the colour conversions and the 8-bit interleaved output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "builtin_profiles.hpp"
#include "folivane_jpeg2000/lib.hpp"
#include "folivane_support/huge_pages.hpp"
#include "j2c/simd.hpp"

namespace folivane_jpeg2000 {

using error::ColorError;
using error::FormatError;
using error::ValidationError;

namespace {

// The result is a multiple of 8 strictly above the pixel count, so 16 and 17 pixels both give 24.
// A loop that takes whole groups of 8 samples therefore still reaches the last pixel.
std::size_t padded_length(std::uint64_t pixel_count) { return static_cast<std::size_t>(8 * (pixel_count / 8 + 1)); }

// Rounds to the nearest integer, with exact halves going toward zero: 2.6 gives 3, 2.5 gives 2 and
// -0.4 gives 0. A negative result wraps to a huge unsigned value, so -1 becomes 2^64 - 1 and the
// caller's single upper-bound test catches both ends. NaN counts as index 0.
std::uint64_t palette_index(float v) {
    if (std::isnan(v)) return 0;
    // The conversion truncates as std::trunc would, without a library call per sample.
    const double r = static_cast<double>(v) + std::copysign(0.49999997, static_cast<double>(v));
    // The bounds are 2^63 and its negative. Converting a double outside the int64 range is
    // undefined, so such values, infinities included, are clamped before the cast.
    if (r >= 9.2233720368547758e18) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (r <= -9.2233720368547758e18) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(r));
}

// `nearest_entry`: an index outside the palette takes the nearest entry
// instead of failing. Index planes of irreversibly coded files come out of
// the wavelet with values a little below 0 or above the last entry; the
// lenient decode keeps those images.
std::expected<void, DecodeError> apply_palette(std::vector<j2c::ComponentData>& planes, const jp2::ImageBoxes& boxes,
                                               bool nearest_entry) {
    // Both optionals are dereferenced unchecked; decode() calls this only when the palette and the
    // component mapping are present.
    const auto& palette = *boxes.palette;
    const auto& mapping = *boxes.component_mapping;
    std::vector<j2c::ComponentData> out;
    out.reserve(mapping.size());
    std::vector<float> column;
    std::vector<std::uint8_t> present;
    std::vector<std::uint32_t> indices;  // of component `indexed`
    // Means that no component has been indexed yet. A component index that passed the bounds check
    // is below planes.size(), so it cannot equal this value.
    std::size_t indexed = std::numeric_limits<std::size_t>::max();
    for (const auto& entry : mapping) {
        if (entry.component_index >= planes.size()) return std::unexpected(ColorError::InvalidPaletteMapping);
        const auto& source = planes[entry.component_index];
        if (entry.mapping_type == 0) {
            // Copied rather than moved, because a later mapping entry may name the same component
            // again.
            out.push_back(source);
            continue;
        }
        if (entry.palette_column >= palette.columns.size()) return std::unexpected(ColorError::InvalidPaletteMapping);
        // The index loop reads pixel_count samples without further checks, so a shorter plane has
        // to be refused here.
        if (source.samples.size() < source.pixel_count) return std::unexpected(ColorError::InvalidPaletteMapping);
        j2c::ComponentData plane;
        plane.pixel_count = source.pixel_count;
        // The depth is that of the palette column, not of the index plane: 4-bit indices into an
        // 8-bit column give an 8-bit plane, and later scaling relies on this.
        plane.bit_depth = palette.columns[entry.palette_column].bit_depth;
        j2c::decode::assign_zeros(plane.samples, padded_length(source.pixel_count));
        // The column as a table of floats; an entry too short to have the
        // column is refused only when an index reaches it.
        const std::size_t entries = palette.entries.size();
        column.resize(entries);
        present.resize(entries);
        for (std::size_t e = 0; e < entries; ++e) {
            const auto& row = palette.entries[e];
            present[e] = entry.palette_column < row.size();
            column[e] = present[e] ? static_cast<float>(row[entry.palette_column]) : 0.0f;
        }
        // Every index is checked before the palette is read, once for all
        // the columns that one component indexes.
        if (entry.component_index != indexed) {
            indices.resize(source.pixel_count);
            for (std::uint64_t i = 0; i < source.pixel_count; ++i) {
                std::uint64_t index = palette_index(source.samples[i]);
                if (index >= entries) {
                    // An empty palette has no nearest entry, so it fails even in the lenient case.
                    // Without that test entries - 1 would wrap around.
                    if (!nearest_entry || entries == 0) return std::unexpected(ColorError::InvalidPaletteMapping);
                    // The signed view tells the two ends apart. With 256 entries, an index of -1
                    // becomes 0 and an index of 260 becomes 255.
                    index = static_cast<std::int64_t>(index) < 0 ? 0 : entries - 1;
                }
                indices[i] = static_cast<std::uint32_t>(index);
            }
            indexed = entry.component_index;
        }
        for (std::uint64_t i = 0; i < source.pixel_count; ++i) {
            const std::uint32_t index = indices[i];
            // A row without this column is an error in the lenient case too, since nearest_entry
            // only moves indices that lie outside the palette.
            if (!present[index]) return std::unexpected(ColorError::InvalidPaletteMapping);
            plane.samples[i] = column[index];
        }
        out.push_back(std::move(plane));
    }
    // The planes are replaced only once every entry has succeeded, so an error leaves the input as
    // it was. The new order is that of the mapping.
    planes = std::move(out);
    return {};
}

// Definition i is paired with plane i by position, and the planes are then put in ascending order
// of association: associations 3, 2, 1 reverse three planes. A definition without an association
// takes the key 65535 and so goes behind smaller ones.
void apply_channel_definitions(std::vector<j2c::ComponentData>& planes,
                               const std::vector<jp2::cdef::ChannelDefinition>& definitions) {
    const std::size_t n = std::min(planes.size(), definitions.size());
    std::vector<std::pair<std::uint32_t, std::size_t>> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) keys.emplace_back(definitions[i].association.value_or(65535), i);
    // Stability keeps planes with equal keys in their stored order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<j2c::ComponentData> out;
    out.reserve(n);
    // Each index occurs once among the keys, so no plane is moved from twice.
    for (const auto& [key, index] : keys) out.push_back(std::move(planes[index]));
    planes = std::move(out);
}

// Gives the sample count that the vector routines may process in the first `count` planes: the
// shortest length rounded down to a multiple of 8, so lengths 24, 24 and 20 give 16. The caller
// must have checked that this many planes exist.
std::size_t group_samples(const std::vector<j2c::ComponentData>& planes, std::size_t count) {
    std::size_t len = std::numeric_limits<std::size_t>::max();
    for (std::size_t k = 0; k < count; ++k) len = std::min(len, planes[k].samples.size());
    return len / 8 * 8;
}

// Converts the first three planes in place and leaves any further ones alone. The range and the
// midpoint come from the depth of plane 0 alone: 8 bits give a maximum of 255 and a midpoint of
// 128.
std::expected<void, DecodeError> convert_ycc(std::vector<j2c::ComponentData>& planes, bool ycck) {
    if (planes.size() < 3) return std::unexpected(ColorError::InvalidYccComponents);
    const std::uint8_t p0 = planes[0].bit_depth;
    const auto max = static_cast<float>(std::ldexp(1.0, p0) - 1.0);
    const auto o = static_cast<float>(std::ldexp(1.0, p0 - 1));
    j2c::simd::ycc_to_rgb(planes[0].samples.data(), planes[1].samples.data(), planes[2].samples.data(),
                          group_samples(planes, 3), o, max, ycck);
    return {};
}

std::expected<void, DecodeError> convert_lab(std::vector<j2c::ComponentData>& planes, const jp2::colr::CieLab& lab) {
    if (planes.size() < 3) return std::unexpected(ColorError::InvalidLabComponents);
    // The lower limit keeps the divisors dl, da and db at 15 or more.
    for (int k = 0; k < 3; ++k)
        if (planes[k].bit_depth < 4) return std::unexpected(ColorError::InvalidLabComponents);
    const int p0 = planes[0].bit_depth;
    const double max = std::ldexp(1.0, p0) - 1.0;
    const double rl = lab.rl.value_or(100), ol = lab.ol.value_or(0), ra = lab.ra.value_or(170);
    const double oa = lab.oa ? double(*lab.oa) : std::ldexp(1.0, p0 - 1);
    const double rb = lab.rb.value_or(200);
    // Defaults for a and b offsets follow the depth of plane 0: at 8 bits oa is 128 and ob is 64 +
    // 32 = 96.
    const double ob = lab.ob ? double(*lab.ob) : std::ldexp(1.0, p0 - 2) + std::ldexp(1.0, p0 - 3);
    const double dl = std::ldexp(1.0, planes[0].bit_depth) - 1.0;
    const double da = std::ldexp(1.0, planes[1].bit_depth) - 1.0;
    const double db = std::ldexp(1.0, planes[2].bit_depth) - 1.0;
    // L to L* x max / 100, a and b to (a* + 128) x max / 255: the encoding the
    // built-in Lab profile reads.
    const float scale[3] = {static_cast<float>(max / 100.0 * rl / dl), static_cast<float>(max / 255.0 * ra / da),
                            static_cast<float>(max / 255.0 * rb / db)};
    const float offset[3] = {static_cast<float>(ol), static_cast<float>(oa), static_cast<float>(ob)};
    // This is the +128 shift of a and b in output units, exactly 128 when plane 0 has 8 bits. L
    // needs no shift, hence the zero in `add`.
    const auto ab_add = static_cast<float>(max / 255.0 * 128.0);
    const float add[3] = {0.0f, ab_add, ab_add};
    j2c::simd::lab_scale(planes[0].samples.data(), planes[1].samples.data(), planes[2].samples.data(),
                         group_samples(planes, 3), scale, offset, add);
    return {};
}

// Counts colour channels without alpha. Gray, Rgb and Cmyk are counted by kind because
// resolve_alpha_and_color_space leaves num_channels unset for them; the other kinds carry their
// own count.
std::uint8_t channel_count(const ColorSpace& cs) {
    switch (cs.kind) {
        case ColorSpace::Kind::Gray:
            return 1;
        case ColorSpace::Kind::Rgb:
            return 3;
        case ColorSpace::Kind::Cmyk:
            return 4;
        default:
            return cs.num_channels;
    }
}

}  // namespace

// Works on planes 0 to 2, so the palette and the channel order must already be applied. The cases
// have to agree with resolve_alpha_and_color_space: 18 is reported there as Rgb, 13 as Cmyk, and
// Lab through the built-in profile. Other specifications leave the samples untouched.
std::expected<void, DecodeError> convert_colors(std::vector<j2c::ComponentData>& planes,
                                                const std::optional<jp2::colr::ColorSpecification>& specification) {
    if (!specification) return {};
    if (const auto* e = std::get_if<jp2::colr::Enumerated>(&*specification)) {
        if (e->enum_cs == 18) return convert_ycc(planes, false);
        if (e->enum_cs == 13) return convert_ycc(planes, true);
        if (e->enum_cs == 14) return convert_lab(planes, jp2::colr::CieLab{});
        return {};
    }
    if (const auto* lab = std::get_if<jp2::colr::CieLab>(&*specification)) return convert_lab(planes, *lab);
    return {};
}

// Returns the colour space and whether an alpha channel is present. It first takes what the boxes
// declare, then checks that against the number of coded components, and falls back to a choice by
// count where the two disagree.
std::expected<std::pair<ColorSpace, bool>, DecodeError> resolve_alpha_and_color_space(
    const jp2::ImageBoxes& boxes, const j2c::codestream::Header& header, const j2c::DecodeOptions& options) {
    const std::size_t n = header.component_infos.size();
    const bool palette_on = boxes.palette && options.apply_palette;
    const std::size_t c = palette_on ? boxes.palette->columns.size() : n;
    // Only the last definition is looked at; an opacity channel listed earlier does not count as
    // declared alpha.
    const bool declared_alpha = boxes.channel_definitions && !boxes.channel_definitions->empty() &&
                                boxes.channel_definitions->back().is_opacity;

    auto by_count = [&](std::size_t count) {
        ColorSpace cs;
        if (count == 1)
            cs.kind = ColorSpace::Kind::Gray;
        else if (count == 3)
            cs.kind = ColorSpace::Kind::Rgb;
        else if (count == 4)
            cs.kind = ColorSpace::Kind::Cmyk;
        else {
            cs.kind = ColorSpace::Kind::Unspecified;
            // The count is clamped to fit the byte. The comparison with n further down uses c for
            // this kind, so the clamp does not affect it.
            cs.num_channels = static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));
        }
        return cs;
    };
    auto plain = [](ColorSpace::Kind kind) {
        ColorSpace cs;
        cs.kind = kind;
        return cs;
    };

    ColorSpace cs;
    if (!boxes.color_specification) {
        cs = by_count(c);
    } else if (const auto* e = std::get_if<jp2::colr::Enumerated>(&*boxes.color_specification)) {
        switch (e->enum_cs) {
            case 12:
            case 13:
                cs = plain(ColorSpace::Kind::Cmyk);
                break;
            case 14:
            case 21: {
                // Lab and ROMM-RGB samples, read through a built-in profile.
                const auto profile = e->enum_cs == 14 ? builtin::lab_profile() : builtin::romm_rgb_profile();
                cs.kind = ColorSpace::Kind::Icc;
                cs.num_channels = 3;
                cs.profile.assign(profile.begin(), profile.end());
                break;
            }
            case 16:
            case 18:
            case 20:
                cs = plain(ColorSpace::Kind::Rgb);
                break;
            case 17:
                cs = plain(ColorSpace::Kind::Gray);
                break;
            default:
                // An unlisted enumerated value fails even in a lenient decode, before the
                // component count is considered.
                return std::unexpected(FormatError::UnsupportedColorSpace);
        }
    } else if (std::holds_alternative<jp2::colr::CieLab>(*boxes.color_specification)) {
        const auto profile = builtin::lab_profile();
        cs.kind = ColorSpace::Kind::Icc;
        cs.num_channels = 3;
        cs.profile.assign(profile.begin(), profile.end());
    } else {
        const auto& profile = std::get<jp2::colr::IccProfile>(*boxes.color_specification).profile;
        // The ICC header keeps the data colour space in bytes 16 to 19, so fewer than 20 bytes
        // cannot name one.
        if (profile.size() < 20) {
            cs = plain(ColorSpace::Kind::Rgb);
        } else {
            const std::string_view space(reinterpret_cast<const char*>(profile.data()) + 16, 4);
            static constexpr std::string_view THREE[] = {"RGB ", "XYZ ", "Lab ", "Luv ", "YCbr", "Yxy ",
                                                         "HSV ", "HLS ", "LMS ", "CMY ", "3CLR"};
            std::uint8_t channels = 0;
            if (space == "GRAY" || space == "1CLR")
                channels = 1;
            else if (space == "CMYK" || space == "4CLR")
                channels = 4;
            else if (std::find(std::begin(THREE), std::end(THREE), space) != std::end(THREE))
                channels = 3;
            if (channels == 0) {
                // An unknown signature drops the profile and assumes Rgb; the count check below
                // can still replace that.
                cs = plain(ColorSpace::Kind::Rgb);
            } else {
                cs.kind = ColorSpace::Kind::Icc;
                cs.num_channels = channels;
                cs.profile = profile;
            }
        }
    }

    // With the palette left unapplied the planes hold raw indices, so they are reported as Gray
    // without alpha whatever the boxes say.
    if (boxes.palette && !options.apply_palette) return std::pair{plain(ColorSpace::Kind::Gray), false};
    // No comparison with n here: it counts the components before the palette expands them.
    if (palette_on) return std::pair{std::move(cs), declared_alpha};

    const std::size_t k = cs.kind == ColorSpace::Kind::Unspecified ? c : channel_count(cs);
    if (n == k + (declared_alpha ? 1 : 0)) return std::pair{std::move(cs), declared_alpha};
    // One surplus component is taken as undeclared alpha: four components with an Rgb
    // specification give Rgb plus alpha. Under strict the same file goes on to the switch and
    // comes out as Cmyk.
    if (!options.strict && !declared_alpha && n == k + 1) return std::pair{std::move(cs), true};
    // Here the count overrides the declared space, and any profile is dropped. Four components
    // with declared alpha and no colour specification arrive with k = 4, while n would have to be
    // 5; they leave as Rgb plus alpha.
    switch (n) {
        case 1:
            return std::pair{plain(ColorSpace::Kind::Gray), declared_alpha};
        case 2:
            if (declared_alpha) return std::pair{plain(ColorSpace::Kind::Gray), declared_alpha};
            return std::unexpected(ValidationError::InvalidChannelCount);
        case 3:
            return std::pair{plain(ColorSpace::Kind::Rgb), declared_alpha};
        case 4:
            return std::pair{plain(declared_alpha ? ColorSpace::Kind::Rgb : ColorSpace::Kind::Cmyk), declared_alpha};
        default:
            return std::unexpected(ValidationError::InvalidChannelCount);
    }
}

// The result points at ctx.components instead of owning the planes, so it is usable only while ctx
// lives and its planes are not replaced, for example by another decode.
std::expected<jp2::DecodedImage, DecodeError> Image::decode(j2c::decode::DecoderContext& ctx) const {
    try {
        j2c::ByteBudget budget(options.byte_budget);
        if (auto ok = j2c::decode::decode(codestream, header, ctx, budget); !ok) return std::unexpected(ok.error());
        jp2::DecodedImage result;
        result.boxes = boxes;
        if (options.apply_palette && boxes.palette && boxes.component_mapping) {
            // Strict decoding turns nearest_entry off, so an index outside the palette becomes an
            // error.
            if (auto ok = apply_palette(ctx.components, boxes, !options.strict); !ok)
                return std::unexpected(ok.error());
        }
        // Has to follow the palette, whose output planes the definitions describe, and precede the
        // colour conversion, which takes the first three planes by position.
        if (boxes.channel_definitions) apply_channel_definitions(ctx.components, *boxes.channel_definitions);
        if (options.convert_colors) {
            if (auto ok = convert_colors(ctx.components, boxes.color_specification); !ok)
                return std::unexpected(ok.error());
        }
        result.components = &ctx.components;
        return result;
    } catch (const std::bad_alloc&) {
        // Running out of memory in any of the steps above is reported as an error value and does
        // not leave as an exception.
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

// Writes as many whole pixels as fit: 10 bytes and 3 planes give 3 pixels, and the last byte stays
// untouched. Each plane must hold that many samples, which is not checked here; data_u8() checks
// it first.
void interleave_and_convert(const jp2::DecodedImage& image, std::span<std::uint8_t> out) {
    const auto& planes = *image.components;
    const std::size_t count = planes.size();
    if (count == 0) return;
    const std::uint64_t pixels = std::min<std::uint64_t>(planes[0].pixel_count, out.size() / count);
    // At most four planes go through the vector loop, more one sample at a
    // time; 8-bit planes are scaled by 1, which leaves every value as it is.
    float scale[4];
    const float* sources[4];
    for (std::size_t first = 0; first < count; first += 4) {
        const std::size_t n = std::min<std::size_t>(4, count - first);
        for (std::size_t k = 0; k < n; ++k) {
            const auto& plane = planes[first + k];
            sources[k] = plane.samples.data();
            // Maps the full range of the plane to 0 to 255: a 12-bit plane is scaled by 255 /
            // 4095, a 1-bit plane by 255.
            scale[k] =
                plane.bit_depth == 8 ? 1.0f : static_cast<float>(255.0 / (std::ldexp(1.0, plane.bit_depth) - 1.0));
        }
        // Up to four planes fit in the first group, so this call writes the whole image and the
        // loop ends.
        if (count <= 4) {
            j2c::simd::interleave_bytes(sources, scale, count, pixels, out.data());
            return;
        }
        // Each group fills its own bytes within every pixel. With six planes, plane 5 has first =
        // 4 and k = 1, so its sample of pixel 2 goes to byte 2 * 6 + 5 = 17.
        for (std::size_t k = 0; k < n; ++k)
            for (std::uint64_t j = 0; j < pixels; ++j)
                out[j * count + first + k] = j2c::simd::to_byte(sources[k][j] * scale[k]);
    }
}

namespace jp2 {

// An empty result means that there are no planes or that one is shorter than the pixel count of
// the first, which interleave_and_convert would read past.
std::vector<std::uint8_t> DecodedImage::data_u8() const {
    if (!components || components->empty()) return {};
    for (const auto& plane : *components)
        if (plane.samples.size() < (*components)[0].pixel_count) return {};
    const auto size = static_cast<std::size_t>(components->size() * (*components)[0].pixel_count);
    std::vector<std::uint8_t> out;
    // Reserving first provides the memory without writing to it, so the huge-page advice comes
    // before resize() touches the pages with zeros. The resize stays within the capacity, so the
    // advised buffer is the one that gets filled.
    out.reserve(size);
    folivane_support::advise_huge_pages(out.data(), size);
    out.resize(size);
    interleave_and_convert(*this, out);
    return out;
}

}  // namespace jp2

}  // namespace folivane_jpeg2000
