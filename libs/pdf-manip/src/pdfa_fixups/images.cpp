// JBIG2 images that depend on shared globals and JPEG 2000 images PDF/A
// cannot describe, decoded and stored again so that they show the same
// picture.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "folivane_jbig2/jbig2.hpp"
#include "folivane_jpeg2000/lib.hpp"
#include "folivane_objkit/filters.hpp"
#include "pdf_manip/pdfa_fixups/streams.hpp"
#include "stream_steps.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
namespace steps = stream_steps;

namespace {

bool names_filter(const Dictionary& dict, std::string_view want) {
    const Object* filter = dict.find("Filter");
    if (filter == nullptr) return false;
    if (const std::string* name = filter->if_name()) return *name == want;
    if (const Array* items = filter->if_array())
        return std::any_of(items->begin(), items->end(),
                           [&](const Object& item) { return item.if_name() && *item.if_name() == want; });
    return false;
}

// The filter is the first (or only) one: the stored bytes are its data.
bool first_filter_is(const Dictionary& dict, std::string_view want) {
    const Object* filter = dict.find("Filter");
    if (filter == nullptr) return false;
    if (const std::string* name = filter->if_name()) return *name == want;
    const Array* items = filter->if_array();
    return items && !items->empty() && (*items)[0].if_name() && *(*items)[0].if_name() == want;
}

// The bytes of a copy of the stream with the filters before the first image
// filter taken off; the stored bytes when that fails.
Bytes data_before_image_filter(const Stream& stream) {
    Stream copy = stream;
    if (!copy.decompress()) return stream.content;
    return std::move(copy.content);
}

const Object* resolved(const Document& document, const Object* object);

// The globals stream the image names. The parameters, and each entry of an
// array of them, may be indirect dictionaries: producers write them so,
// and readers follow the reference like any other.
std::optional<ObjectId> globals_reference(const Document& document, const Dictionary& dict) {
    const auto named = [](const Object* entry) -> std::optional<ObjectId> {
        const Dictionary* d = entry ? entry->if_dict() : nullptr;
        const Object* g = d ? d->find("JBIG2Globals") : nullptr;
        if (g && g->if_reference()) return *g->if_reference();
        return std::nullopt;
    };
    const Object* parms = resolved(document, dict.find("DecodeParms"));
    if (const Array* items = parms ? parms->if_array() : nullptr) {
        for (const Object& item : *items)
            if (const auto g = named(resolved(document, &item))) return g;
    } else if (const auto g = named(parms)) {
        return g;
    }
    // Some producers put the globals into the stream dictionary, where no
    // filter reads them: they are still the ones the image was coded with.
    const Object* stray = dict.find("JBIG2Globals");
    if (stray && stray->if_reference()) return *stray->if_reference();
    return std::nullopt;
}

std::uint32_t jp2_be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           d[at + 3];
}
std::uint64_t jp2_be64(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint64_t{jp2_be32(d, at)} << 32) | jp2_be32(d, at + 4);
}
bool box_type(std::span<const std::uint8_t> d, std::size_t at, std::string_view type) {
    return std::equal(type.begin(), type.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
}

// A box's length and header size at `p` (8 bytes there at least): LBox 1
// takes the 64-bit length after the type, LBox 0 runs to `enclosing_end`.
// None when the long length does not fit in the data.
struct BoxHeader {
    std::uint64_t length;
    std::uint64_t header;
};
std::optional<BoxHeader> box_header(std::span<const std::uint8_t> data, std::uint64_t p, std::uint64_t enclosing_end) {
    const std::size_t at = static_cast<std::size_t>(p);
    const std::uint32_t lbox = jp2_be32(data, at);
    if (lbox == 1) {
        if (p + 16 > data.size()) return std::nullopt;
        return BoxHeader{jp2_be64(data, at + 8), 16};
    }
    if (lbox == 0) return BoxHeader{enclosing_end > p ? enclosing_end - p : 0, 8};
    return BoxHeader{lbox, 8};
}

// The enumerated colour boxes (METH 1) of a JP2 file: the offset of each
// EnumCS and its value, walking jp2h and res as the reader does.
struct EnumeratedColour {
    std::size_t offset;
    std::uint32_t enum_cs;
};
std::vector<EnumeratedColour> enumerated_colours(std::span<const std::uint8_t> data) {
    std::vector<EnumeratedColour> out;
    if (data.size() < 8) return out;
    std::vector<std::uint64_t> ends{data.size()};
    std::uint64_t p = 0;
    while (p + 8 <= data.size()) {
        const auto box = box_header(data, p, ends.back());
        if (!box) break;
        const std::size_t at = static_cast<std::size_t>(p);
        if (box_type(data, at + 4, "jp2h") || box_type(data, at + 4, "res ")) {
            // Its end, kept within the data so that a length near 2^64
            // cannot wrap around.
            ends.push_back(box->length > data.size() - p ? data.size() : p + box->length);
            p += box->header;
            continue;
        }
        if (box_type(data, at + 4, "colr")) {
            const std::uint64_t q = p + box->header;
            if (q + 7 <= data.size() && data[q] == 1)
                out.push_back({static_cast<std::size_t>(q + 3), jp2_be32(data, static_cast<std::size_t>(q + 3))});
        }
        if (box->length == 0 || box->length > data.size() - p) break;
        p += box->length;
        while (ends.size() > 1 && ends.back() <= p) ends.pop_back();
    }
    return out;
}

bool accepted_enum_cs(std::uint32_t value) { return value == 16 || value == 17 || value == 18; }
// Colour spaces whose samples are no RGB or grey: naming sRGB or grey in
// their place would recolour the picture.
bool transforming_enum_cs(std::uint32_t value) { return value == 12 || value == 13 || value == 14; }

Bytes deflate_or_empty(std::span<const std::uint8_t> bytes, std::uint32_t level) {
    auto out = folivane_objkit::filters::deflate(bytes, level);
    return out ? std::move(*out) : Bytes{};
}

constexpr std::uint64_t JPX_TRANSCODE_BUDGET = std::uint64_t{512} << 20;

// The decoded planes interleaved as 16-bit big-endian samples, each plane
// scaled from its own depth to the full 16-bit range; empty when a plane is
// short.
std::vector<std::uint8_t> samples_u16(const std::vector<folivane_jpeg2000::j2c::ComponentData>& planes) {
    if (planes.empty()) return {};
    const std::uint64_t pixels = planes[0].pixel_count;
    for (const auto& plane : planes)
        if (plane.samples.size() < pixels || plane.bit_depth == 0 || plane.bit_depth > 32) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels * planes.size() * 2));
    for (std::size_t k = 0; k < planes.size(); ++k) {
        const double scale = 65535.0 / (std::ldexp(1.0, planes[k].bit_depth) - 1.0);
        const float* in = planes[k].samples.data();
        for (std::uint64_t j = 0; j < pixels; ++j) {
            const double v = std::isnan(in[j]) ? 0.0 : std::clamp(std::round(in[j] * scale), 0.0, 65535.0);
            const auto sample = static_cast<std::uint16_t>(v);
            const std::size_t at = static_cast<std::size_t>((j * planes.size() + k) * 2);
            out[at] = static_cast<std::uint8_t>(sample >> 8);
            out[at + 1] = static_cast<std::uint8_t>(sample & 0xFF);
        }
    }
    return out;
}

const Object* resolved(const Document& document, const Object* object) {
    for (int hops = 0; object && object->if_reference() && hops < 8; ++hops)
        object = steps::stored(document, *object->if_reference());
    return object;
}

// The number of colour components a colour space object paints with; none
// where that cannot be told (a pattern space, a malformed array).
std::optional<std::size_t> space_components(const Document& document, const Object* space) {
    space = resolved(document, space);
    if (space == nullptr) return std::nullopt;
    const std::string* family = space->if_name();
    const Array* array = space->if_array();
    if (array && !array->empty()) family = (*array)[0].if_name();
    if (family == nullptr) return std::nullopt;
    if (*family == "DeviceGray" || *family == "CalGray" || *family == "G" || *family == "Indexed" || *family == "I" ||
        *family == "Separation")
        return 1;
    if (*family == "DeviceRGB" || *family == "CalRGB" || *family == "RGB" || *family == "Lab") return 3;
    if (*family == "DeviceCMYK" || *family == "CMYK") return 4;
    if (array && array->size() >= 2 && *family == "ICCBased") {
        const Object* profile = resolved(document, &(*array)[1]);
        const Stream* stream = profile ? profile->if_stream() : nullptr;
        const Object* n = stream ? stream->dict.find("N") : nullptr;
        if (n && n->if_integer() && *n->if_integer() > 0) return static_cast<std::size_t>(*n->if_integer());
        return std::nullopt;
    }
    if (array && array->size() >= 2 && *family == "DeviceN") {
        const Object* names = resolved(document, &(*array)[1]);
        if (names && names->if_array() && !names->if_array()->empty()) return names->if_array()->size();
    }
    return std::nullopt;
}

bool indexed_space(const Document& document, const Object* space) {
    space = resolved(document, space);
    const Array* array = space ? space->if_array() : nullptr;
    const std::string* family = array && !array->empty() ? (*array)[0].if_name() : nullptr;
    return family && (*family == "Indexed" || *family == "I");
}

// The JPEG 2000 image decoded and written into the stream as an 8-bit Flate
// image; false, with nothing changed, when the decoder refuses it.
bool transcode_jpx(FixupContext& fixup, ObjectId id) {
    Document& document = fixup.document;
    namespace j2k = folivane_jpeg2000;
    const Stream* source = steps::stream_at(document, id);
    if (source == nullptr) return false;
    const Bytes data = data_before_image_filter(*source);
    const std::span<const std::uint8_t> bytes(data);
    const Object* own_space = source->dict.find("ColorSpace");
    if (own_space && own_space->is_null()) own_space = nullptr;
    j2k::j2c::DecodeOptions options;
    // An /Indexed colour space of the dictionary reads the palette indices.
    options.apply_palette = !indexed_space(document, own_space);
    // A colour space in the dictionary overrides the file's colour
    // specification: its samples are read in that space as coded, without
    // the sYCC, YCCK or CIELab conversions the file itself asks for.
    options.convert_colors = false;
    // The conversion decodes every JPEG 2000 image of a PDF/A-1 file in the
    // desktop process: the decoder's own bound (2 GiB) let a small file take
    // 2.5 GB and seconds. Half a gigabyte is the read side's limit for an
    // image's samples too; a larger image stays as it is, with a warning.
    options.byte_budget = JPX_TRANSCODE_BUDGET;
    auto image = j2k::is_jp2(bytes) ? j2k::jp2::parse(bytes, options) : j2k::j2c::parse(bytes, options);
    if (!image || !image->color_space) return false;
    j2k::j2c::decode::DecoderContext context;
    auto decoded = image->decode(context);
    if (!decoded || decoded->components == nullptr || decoded->components->empty()) return false;
    std::vector<j2k::j2c::ComponentData>& decoded_planes = *decoded->components;
    const std::size_t planes = decoded_planes.size();
    const std::uint64_t width = image->header.size_data.image_width();
    const std::uint64_t height = image->header.size_data.image_height();
    const bool alpha = image->has_alpha.value_or(false) && planes >= 2;
    const std::size_t colours = planes - (alpha ? 1 : 0);
    if (own_space) {
        // A dictionary colour space for another number of channels than the
        // file holds cannot describe its samples: the file's own colour
        // specification does, as readers then fall back to it.
        const auto needed = space_components(document, own_space);
        if (needed && *needed != colours) {
            fixup.warn(
                fmt::format("JPEG 2000 image {} {} R has {} colour channels where its /ColorSpace needs {}: "
                            "the file's own colour space was used",
                            id.number, id.generation, colours, *needed));
            own_space = nullptr;
        }
    }
    if (own_space == nullptr && !j2k::convert_colors(decoded_planes, image->boxes.color_specification)) return false;
    // Samples deeper than 8 bits keep 16 where the level has them: PDF 1.4,
    // the base of PDF/A-1, knows no 16-bit image.
    const auto deep = [&](std::size_t first, std::size_t count) {
        return fixup.part() >= 2 && std::any_of(decoded_planes.begin() + static_cast<std::ptrdiff_t>(first),
                                                decoded_planes.begin() + static_cast<std::ptrdiff_t>(first + count),
                                                [](const auto& plane) { return plane.bit_depth > 8; });
    };
    const bool deep_colour = deep(0, colours);
    const bool deep_alpha = alpha && deep(colours, 1);
    const std::vector<std::uint8_t> samples =
        deep_colour || deep_alpha ? samples_u16(decoded_planes) : decoded->data_u8();
    const std::size_t sample_bytes = deep_colour || deep_alpha ? 2 : 1;
    if (width == 0 || height == 0 || samples.size() != planes * width * height * sample_bytes) return false;

    const Dictionary& dict = source->dict;
    std::optional<Object> space;
    std::optional<Stream> profile;
    if (own_space == nullptr) {
        const j2k::ColorSpace& cs = *image->color_space;
        auto device = [&](std::size_t n) -> std::optional<Object> {
            if (n == 1) return Object("DeviceGray");
            if (n == 3) return Object("DeviceRGB");
            if (n == 4) return Object("DeviceCMYK");
            return std::nullopt;
        };
        switch (cs.kind) {
            case j2k::ColorSpace::Kind::Gray:
                if (colours == 1) space = Object("DeviceGray");
                break;
            case j2k::ColorSpace::Kind::Rgb:
                if (colours == 3) space = Object("DeviceRGB");
                break;
            case j2k::ColorSpace::Kind::Cmyk:
                if (colours == 4) space = Object("DeviceCMYK");
                break;
            case j2k::ColorSpace::Kind::Unspecified:
                space = device(colours);
                break;
            case j2k::ColorSpace::Kind::Icc:
                if (cs.num_channels == colours && !cs.profile.empty()) {
                    Stream icc(Dictionary{{"N", Object(static_cast<std::int64_t>(colours))}},
                               Bytes(cs.profile.begin(), cs.profile.end()));
                    (void)icc.compress_with_level(6);
                    profile = std::move(icc);
                }
                break;
        }
        if (!space && !profile) return false;
    }

    Bytes colour_bytes;
    Bytes alpha_bytes;
    const std::size_t pixels = static_cast<std::size_t>(width * height);
    if (alpha || (sample_bytes == 2 && !deep_colour)) {
        // Each plane goes out at its own depth: 16 bits read as their high
        // byte where only the other part is deep.
        const std::size_t colour_width = deep_colour ? 2 : 1;
        const std::size_t alpha_width = deep_alpha ? 2 : 1;
        colour_bytes.resize(pixels * colours * colour_width);
        if (alpha) alpha_bytes.resize(pixels * alpha_width);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::size_t in = i * planes * sample_bytes;
            for (std::size_t k = 0; k < colours; ++k)
                std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(in + k * sample_bytes), colour_width,
                            colour_bytes.begin() + static_cast<std::ptrdiff_t>((i * colours + k) * colour_width));
            if (alpha)
                std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(in + colours * sample_bytes), alpha_width,
                            alpha_bytes.begin() + static_cast<std::ptrdiff_t>(i * alpha_width));
        }
    } else {
        colour_bytes.assign(samples.begin(), samples.end());
    }
    // The alpha channel is the image's soft mask only where /SMaskInData
    // says so (2: the colours are premultiplied by it); otherwise readers
    // draw the image without it. A /SMask of the dictionary takes its place.
    const Object* in_data = dict.find("SMaskInData");
    const std::int64_t in_data_value = in_data && in_data->if_integer() ? *in_data->if_integer() : 0;
    const bool alpha_used = alpha && in_data_value != 0 && !dict.has("SMask");
    if (alpha_used && in_data_value == 2) {
        // The colours are the picture blended by the alpha with the matte of
        // the dictionary's /Matte (black without one): c' = m + a (c - m).
        // They are taken back to c where the alpha is not 0, so that the
        // mask (soft or stencil) applies to the picture itself; a /Matte on
        // the new soft mask would say the same, but not every reader
        // honours one.
        const std::size_t colour_width = deep_colour ? 2 : 1;
        const std::size_t alpha_width = deep_alpha ? 2 : 1;
        const auto read = [](const Bytes& b, std::size_t at, std::size_t w) -> std::int64_t {
            return w == 2 ? (std::int64_t{b[at]} << 8) | b[at + 1] : b[at];
        };
        const std::int64_t colour_max = colour_width == 2 ? 65535 : 255;
        const std::int64_t alpha_max = alpha_width == 2 ? 65535 : 255;
        std::vector<std::int64_t> matte(colours, 0);
        const Object* matte_entry = resolved(document, dict.find("Matte"));
        if (const Array* values = matte_entry ? matte_entry->if_array() : nullptr; values && values->size() == colours)
            for (std::size_t k = 0; k < colours; ++k) {
                const Object& v = (*values)[k];
                const double x = v.if_integer() ? static_cast<double>(*v.if_integer())
                                 : v.if_real()  ? *v.if_real()
                                                : 0.0;
                matte[k] = std::lround(std::clamp(x, 0.0, 1.0) * static_cast<double>(colour_max));
            }
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::int64_t a = read(alpha_bytes, i * alpha_width, alpha_width);
            if (a == 0 || a == alpha_max) continue;
            for (std::size_t k = 0; k < colours; ++k) {
                const std::size_t at = (i * colours + k) * colour_width;
                const std::int64_t above = (read(colour_bytes, at, colour_width) - matte[k]) * alpha_max;
                const std::int64_t rounded = (above >= 0 ? above + a / 2 : above - a / 2) / a;
                const std::int64_t c = std::clamp<std::int64_t>(matte[k] + rounded, 0, colour_max);
                if (colour_width == 2) {
                    colour_bytes[at] = static_cast<std::uint8_t>(c >> 8);
                    colour_bytes[at + 1] = static_cast<std::uint8_t>(c & 0xFF);
                } else {
                    colour_bytes[at] = static_cast<std::uint8_t>(c);
                }
            }
        }
    }
    std::optional<Object> smask;
    std::optional<Object> stencil;
    if (alpha_used && fixup.part() >= 2) {
        Bytes mask = deflate_or_empty(alpha_bytes, 6);
        if (!mask.empty()) {
            Dictionary mask_dict{{"Type", Object("XObject")},
                                 {"Subtype", Object("Image")},
                                 {"Width", Object(static_cast<std::int64_t>(width))},
                                 {"Height", Object(static_cast<std::int64_t>(height))},
                                 {"ColorSpace", Object("DeviceGray")},
                                 {"BitsPerComponent", Object(deep_alpha ? 16 : 8)},
                                 {"Filter", Object("FlateDecode")}};
            smask = Object(document.add_object(Object(Stream(std::move(mask_dict), std::move(mask)))));
        }
    } else if (alpha_used && dict.has("Mask")) {
        fixup.warn(fmt::format("JPEG 2000 image {} {} R lost its transparency: PDF/A-1 allows no soft mask", id.number,
                               id.generation));
    } else if (alpha_used) {
        // PDF/A-1 allows no soft mask, but a stencil one (/Mask): the image
        // is painted where its alpha is at least half, which is exact for an
        // alpha of only transparent and opaque pixels. Samples are 8-bit at
        // this level.
        bool partial = false;
        bool transparent = false;
        const std::size_t row_bytes = static_cast<std::size_t>((width + 7) / 8);
        Bytes mask_bits(row_bytes * static_cast<std::size_t>(height), 0);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t a = alpha_bytes[i];
            partial = partial || (a != 0 && a != 255);
            if (a < 128) {
                transparent = true;
                const std::size_t x = i % static_cast<std::size_t>(width);
                const std::size_t y = i / static_cast<std::size_t>(width);
                mask_bits[y * row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        if (partial)
            fixup.warn(
                fmt::format("JPEG 2000 image {} {} R lost its partial transparency: PDF/A-1 allows no soft "
                            "mask, only a stencil one",
                            id.number, id.generation));
        if (transparent) {
            Bytes mask = deflate_or_empty(mask_bits, 9);
            if (!mask.empty())
                stencil = Object(
                    document.add_object(Object(Stream(Dictionary{{"Type", Object("XObject")},
                                                                 {"Subtype", Object("Image")},
                                                                 {"Width", Object(static_cast<std::int64_t>(width))},
                                                                 {"Height", Object(static_cast<std::int64_t>(height))},
                                                                 {"ImageMask", Object(true)},
                                                                 {"BitsPerComponent", Object(1)},
                                                                 {"Filter", Object("FlateDecode")}},
                                                      std::move(mask)))));
        }
    }
    Bytes compressed = deflate_or_empty(colour_bytes, 6);
    if (compressed.empty()) return false;

    if (profile) space = Object(Array{Object("ICCBased"), Object(document.add_object(Object(std::move(*profile))))});
    Stream& target = *document.objects.at(id).if_stream();
    target.dict.remove("DecodeParms");
    target.dict.remove("SMaskInData");
    // The matte the colours were blended with is taken out above.
    if (in_data) target.dict.remove("Matte");
    // Readers (poppler, MuPDF and ours) apply a /Decode to JPEG 2000
    // samples too, so it stays where it fits the colours written.
    const Object* image_mask = target.dict.find("ImageMask");
    const Object* decode = resolved(document, target.dict.find("Decode"));
    const bool decode_fits = decode && decode->if_array() && decode->if_array()->size() == 2 * colours;
    if (!(image_mask && image_mask->if_bool() && *image_mask->if_bool()) && !decode_fits) target.dict.remove("Decode");
    target.dict.set("Filter", Object("FlateDecode"));
    target.dict.set("Width", Object(static_cast<std::int64_t>(width)));
    target.dict.set("Height", Object(static_cast<std::int64_t>(height)));
    target.dict.set("BitsPerComponent", Object(deep_colour ? 16 : 8));
    if (space) target.dict.set("ColorSpace", std::move(*space));
    if (smask) target.dict.set("SMask", std::move(*smask));
    if (stencil) target.dict.set("Mask", std::move(*stencil));
    target.set_content(std::move(compressed));
    return true;
}

}  // namespace

// ---- JBIG2 -------------------------------------------------------------

namespace fix_jbig2_globals {

namespace {
constexpr std::uint64_t JBIG2_BUDGET_BASE = std::uint64_t{16} << 20;
}  // namespace

void ByteCollector::put_byte(std::uint8_t byte) {
    if (row_.size() < row_bytes_) row_.push_back(byte);
}

void ByteCollector::push_pixel(bool black) {
    current_ = static_cast<std::uint8_t>(current_ | ((black ? 0 : 1) << (7 - bits_)));
    if (++bits_ == 8) {
        put_byte(current_);
        current_ = 0;
        bits_ = 0;
    }
}

void ByteCollector::push_byte_run(bool black, std::uint32_t count) {
    if (bits_ != 0) {
        for (std::uint32_t i = 0; i < count * 8; ++i) push_pixel(black);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) put_byte(black ? 0x00 : 0xFF);
}

void ByteCollector::next_line() {
    if (bits_ != 0) put_byte(current_);
    current_ = 0;
    bits_ = 0;
    row_.resize(row_bytes_, 0);
    output.insert(output.end(), row_.begin(), row_.end());
    row_.clear();
    ++rows;
}

namespace {

// A globals stream that several images name: its bytes, and its segments
// decoded once when every image sees them alike. A decode that failed for
// want of memory is tried again for an image with more room; any other
// failure holds for every image.
struct GlobalsEntry {
    Bytes bytes;
    folivane_jbig2::SharedGlobals::Layout layout;
    std::optional<folivane_jbig2::SharedGlobals> decoded;
    bool failed = false;
    bool failed_for_room = false;
    std::uint64_t room_tried = 0;
};

std::uint64_t page_budget(std::uint32_t width, std::uint32_t height);

// Decodes the image over its globals into `collector` (made for the page's
// width); false when it cannot be decoded.
bool decode_with_globals(GlobalsEntry& entry, const Bytes& image_bytes, std::optional<ByteCollector>& collector,
                         std::uint32_t& width) {
    const std::span<const std::uint8_t> globals(entry.bytes);
    if (entry.layout.shareable) {
        auto image = folivane_jbig2::Image::new_embedded(image_bytes, std::nullopt);
        if (!image) return false;
        // An image whose segment numbers interleave with the globals' decodes
        // them along with its own, below.
        if (image->follows(entry.layout.last_segment_number)) {
            const std::uint64_t budget = page_budget(image->width(), image->height());
            const std::uint64_t room = image->room_for_globals(budget);
            if (!entry.decoded && (!entry.failed || (entry.failed_for_room && room > entry.room_tried))) {
                auto decoded = folivane_jbig2::SharedGlobals::decode(globals, room);
                entry.failed = !decoded;
                if (decoded) {
                    entry.decoded = std::move(*decoded);
                } else {
                    entry.failed_for_room =
                        decoded.error() == folivane_jbig2::DecodeError(folivane_jbig2::OverflowError::ImageTooLarge);
                    entry.room_tried = room;
                }
            }
            if (!entry.decoded) return false;
            width = image->width();
            collector.emplace(image->width());
            return image->decode(*collector, budget, *entry.decoded).has_value();
        }
    }
    auto image = folivane_jbig2::Image::new_embedded(image_bytes, globals);
    if (!image) return false;
    width = image->width();
    collector.emplace(image->width());
    return image->decode(*collector, page_budget(image->width(), image->height())).has_value();
}

// The decode's memory (and with it its time) is held to what the page can
// need: its own bitmap several times over and room for symbols and regions.
// Without a bound a few kilobytes of symbol dictionary keep the conversion
// busy for a minute; a page beyond the bound stays JBIG2, with a warning.
std::uint64_t page_budget(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t page_bytes = std::uint64_t{(width + 7) / 8} * height;
    return std::min(folivane_jbig2::DEFAULT_BUDGET, JBIG2_BUDGET_BASE + 8 * page_bytes);
}

}  // namespace

std::uint64_t run(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    // Books coded with one dictionary for all pages (or for each run of
    // pages) name the same globals from image after image: the last globals
    // stream is kept, read and decoded once. Only one is kept, so that a
    // document of many dictionaries holds no more than one at a time.
    std::optional<std::pair<ObjectId, GlobalsEntry>> shared;
    for (const ObjectId id : steps::object_ids(document)) {
        const Stream* stream = steps::stream_at(document, id);
        if (stream == nullptr || !names_filter(stream->dict, "JBIG2Decode")) continue;
        const auto globals_id = globals_reference(document, stream->dict);
        if (!globals_id) continue;
        const Stream* globals = steps::stream_at(document, *globals_id);
        if (globals == nullptr) continue;
        if (!shared || shared->first != *globals_id) {
            shared.reset();
            GlobalsEntry made;
            made.bytes = data_before_image_filter(*globals);
            made.layout = folivane_jbig2::SharedGlobals::layout(made.bytes);
            shared.emplace(*globals_id, std::move(made));
        }
        const Bytes image_bytes = data_before_image_filter(*stream);
        std::optional<ByteCollector> collector;
        std::uint32_t width = 0;
        if (!decode_with_globals(shared->second, image_bytes, collector, width)) {
            context.warn(fmt::format("JBIG2 image {} {} R could not be decoded and keeps its globals", id.number,
                                     id.generation));
            continue;
        }
        auto compressed = folivane_objkit::filters::deflate(collector->output, 9);
        if (!compressed) continue;
        Stream& target = *document.objects.at(id).if_stream();
        target.dict.set("Filter", Object("FlateDecode"));
        target.dict.remove("DecodeParms");
        target.dict.remove("JBIG2Globals");
        target.dict.set("Width", Object(static_cast<std::int64_t>(width)));
        target.dict.set("Height", Object(static_cast<std::int64_t>(collector->rows)));
        target.dict.set("BitsPerComponent", Object(1));
        target.set_content(std::move(*compressed));
        // An image that is itself another's globals has new bytes now.
        if (shared && shared->first == id) shared.reset();
        ++count;
    }
    return count;
}

}  // namespace fix_jbig2_globals

// ---- JPEG 2000 ---------------------------------------------------------

std::optional<std::uint16_t> jpx_channel_count(std::span<const std::uint8_t> data) {
    if (data.size() < 4) return std::nullopt;
    std::uint64_t p = 0;
    while (p + 8 <= data.size()) {
        const auto box = box_header(data, p, data.size());
        if (!box || box->length < box->header || box->length > data.size() - p) break;
        if (box_type(data, static_cast<std::size_t>(p) + 4, "ihdr") && box->length - box->header >= 10) {
            const std::size_t nc = static_cast<std::size_t>(p + box->header + 8);
            return static_cast<std::uint16_t>((data[nc] << 8) | data[nc + 1]);
        }
        p += box->length;
    }
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] != 0xFF || data[i + 1] != 0x51) continue;
        const std::size_t lsiz = (std::size_t{data[i + 2]} << 8) | data[i + 3];
        if (lsiz < 38 || i + lsiz + 2 > data.size()) continue;
        return static_cast<std::uint16_t>((data[i + 38] << 8) | data[i + 39]);
    }
    return std::nullopt;
}

std::uint64_t fix_jpx_images(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    for (const ObjectId id : steps::object_ids(document)) {
        const Stream* stream = steps::stream_at(document, id);
        if (stream == nullptr || !names_filter(stream->dict, "JPXDecode")) continue;
        // PDF/A-1 (PDF 1.4) has no JPXDecode at all.
        bool transcode = context.part() == 1;
        std::vector<std::pair<std::size_t, std::uint8_t>> relabels;  // EnumCS offset, new value
        if (!transcode && first_filter_is(stream->dict, "JPXDecode")) {
            const std::span<const std::uint8_t> data(stream->content);
            const auto channels = jpx_channel_count(data);
            if (channels && *channels != 1 && *channels != 3 && *channels != 4) {
                transcode = true;
            } else {
                for (const EnumeratedColour& colour : enumerated_colours(data)) {
                    if (accepted_enum_cs(colour.enum_cs)) continue;
                    // Relabelling is only true to the picture when the
                    // samples already are RGB or grey.
                    if (!transforming_enum_cs(colour.enum_cs) && channels == std::uint16_t{3}) {
                        relabels.emplace_back(colour.offset, std::uint8_t{16});
                    } else if (!transforming_enum_cs(colour.enum_cs) && channels == std::uint16_t{1}) {
                        relabels.emplace_back(colour.offset, std::uint8_t{17});
                    } else {
                        transcode = true;
                        break;
                    }
                }
            }
        }
        if (transcode) {
            if (transcode_jpx(context, id)) {
                ++count;
            } else {
                context.warn(
                    fmt::format("JPEG 2000 image {} {} R could not be decoded and was kept", id.number, id.generation));
            }
            continue;
        }
        if (relabels.empty()) continue;
        Stream& target = *document.objects.at(id).if_stream();
        for (const auto& [offset, value] : relabels) {
            target.content[offset] = 0;
            target.content[offset + 1] = 0;
            target.content[offset + 2] = 0;
            target.content[offset + 3] = value;
        }
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
