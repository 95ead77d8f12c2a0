// Image pixels under redaction areas: the image is decoded, the samples
// whose pixel centres fall inside an area are set to black (masks to
// opaque), and the result is written as a new Flate image of the same size,
// so that a small area on a scanned page takes only what lies under it.
#include <cmath>
#include <functional>

#include "folivane_extract/images.hpp"
#include "folivane_support/text.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_syntax/filter/dct.hpp"
#include "pdf_syntax/filter/jpx.hpp"

namespace pdf_redact::area_filter {

namespace {

namespace images = folivane_extract::images;
using Family = images::ColorSpace::Family;

// Decoded samples, rows from the top, each row padded to whole bytes.
struct Samples {
    // blacken_decoded makes sure this holds row_bytes() * height bytes before any sample is
    // written, since set_sample does no bounds check of its own.
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0, height = 0, components = 1, bits = 8;
    // The product is widened to size_t first, so a large width cannot wrap in 32 bits. Ten pixels
    // of one 1-bit component take (10 + 7) / 8 = 2 bytes, the last six bits being padding.
    std::size_t row_bytes() const { return (std::size_t{width} * components * bits + 7) / 8; }
};

// Overwrites one sample and leaves its neighbours alone. The caller keeps x, y and component in
// range and passes a value that fits the depth. 16-bit samples are stored high byte first, as PDF
// has them.
void set_sample(Samples& s, std::uint32_t x, std::uint32_t y, std::uint32_t component, std::uint32_t value) {
    const std::size_t index = std::size_t{x} * s.components + component;
    std::uint8_t* row = s.data.data() + std::size_t{y} * s.row_bytes();
    switch (s.bits) {
        case 16:
            row[index * 2] = static_cast<std::uint8_t>(value >> 8);
            row[index * 2 + 1] = static_cast<std::uint8_t>(value);
            return;
        case 8:
            row[index] = static_cast<std::uint8_t>(value);
            return;
        default: {
            // Depths of 1, 2 and 4 bits divide 8, so a sample never straddles two bytes, and the
            // first one sits in the high bits. With 2 bits and index 5, bit is 10, so byte 1 is
            // changed with shift 4 and mask 0x30.
            const std::size_t bit = index * s.bits;
            const unsigned shift = 8 - s.bits - static_cast<unsigned>(bit % 8);
            const auto mask = static_cast<std::uint8_t>(((1u << s.bits) - 1) << shift);
            std::uint8_t& byte = row[bit / 8];
            byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
        }
    }
}

// Sets `values` (one per component) at every pixel whose centre lies under
// an area; false when no pixel did.
bool fill_under(Samples& s, const Matrix& m, const Areas& areas, std::span<const std::uint32_t> values) {
    bool any = false;
    for (std::uint32_t y = 0; y < s.height; ++y) {
        // Rows run down from the top while v runs up from the bottom of the unit square, hence the
        // flip. With a height of 4, row 0 has its centre at v = 0.875 and row 3 at 0.125.
        const double v = 1.0 - (y + 0.5) / s.height;
        for (std::uint32_t x = 0; x < s.width; ++x) {
            const double u = (x + 0.5) / s.width;
            // The matrix carries the unit square into the frame the area rectangles are given in.
            // With m = [200 0 0 100 50 30], u = 0.5 and v = 0.875 land at px = 150, py = 117.5.
            const double px = m[0] * u + m[2] * v + m[4], py = m[1] * u + m[3] * v + m[5];
            bool inside = false;
            // A centre exactly on an edge counts as inside, and the first hit ends the search, so
            // overlapping areas write a pixel only once.
            for (const Rect& r : areas.rects)
                if (px >= r[0] && px <= r[2] && py >= r[1] && py <= r[3]) {
                    inside = true;
                    break;
                }
            if (!inside) continue;
            any = true;
            for (std::uint32_t c = 0; c < s.components; ++c) set_sample(s, x, y, c, values[c]);
        }
    }
    return any;
}

// The sample value of component `c` that decodes to the low (or high) end.
std::uint32_t sample_for(const std::vector<double>& decode, std::uint32_t c, std::uint32_t max, bool high) {
    double d0 = 0, d1 = 1;
    // A Decode array too short to hold this component's pair falls back to the default range 0 to
    // 1.
    if (decode.size() >= 2 * (c + 1)) d0 = decode[2 * c], d1 = decode[2 * c + 1];
    const bool rising = d0 <= d1;
    // An inverted range swaps the ends: with Decode [1 0] and max 255, the low end is sample 255,
    // while with [0 1] it is 0. Equal ends count as rising.
    return (rising == high) ? max : 0;
}

// The palette index darkest in the base space.
std::uint32_t darkest_index(const images::ColorSpace& space) {
    if (space.base.empty()) return 0;
    const images::ColorSpace& base = space.base.front();
    // A component count of zero is taken as 1, so that the walk still steps from entry to entry.
    const std::uint32_t n = base.components ? base.components : 1;
    double best = 1e300;
    std::uint32_t index = 0;
    // The table may be shorter than hival promises, so the walk also stops at the last complete
    // entry: 30 bytes of RGB give ten candidates even when hival is 255.
    for (std::uint32_t i = 0; i <= space.hival && (std::size_t{i} + 1) * n <= space.lookup.size(); ++i) {
        const std::uint8_t* e = space.lookup.data() + std::size_t{i} * n;
        double lum;
        // The brightness figures are only compared within one palette, so the CMYK one may run on
        // a larger scale than the RGB one. Other base spaces are ranked by their first byte alone.
        if (base.family == Family::Rgb && n >= 3)
            lum = 0.299 * e[0] + 0.587 * e[1] + 0.114 * e[2];
        else if (base.family == Family::Cmyk && n >= 4)
            lum = (255.0 - e[0]) * (255.0 - e[3]) * 0.299 + (255.0 - e[1]) * (255.0 - e[3]) * 0.587 +
                  (255.0 - e[2]) * (255.0 - e[3]) * 0.114;
        else
            lum = e[0];
        // The strict comparison keeps the lowest index among equally dark entries.
        if (lum < best) best = lum, index = i;
    }
    return index;
}

// A JPEG or JPEG 2000 image's codestream decoded to samples in place,
// within the redaction's limits.
bool decode_codestream(images::ExtractedImage& image) {
    return images::decode_codestream(image, IMAGE_PIXEL_LIMIT, DECODE_CAP);
}

// The size and depth here may differ from those of the image's dictionary, so callers write them
// back from the samples. A converted space also tells them that the old colour space and Decode
// array no longer describe the data.
struct Blackened {
    Samples samples;
    // Set when the samples were converted to 8-bit RGB or grey.
    std::optional<std::string> converted_space;
};

// The decoded image with the pixels under the areas filled; none when it
// cannot be decoded or read.
std::optional<Blackened> blacken_decoded(const images::ExtractedImage& image, const Matrix& m, const Areas& areas,
                                         PixelFill fill) {
    if (image.width == 0 || image.height == 0) return std::nullopt;
    // One factor is widened to 64 bits before multiplying, as two 32-bit sizes could wrap and slip
    // under the limit.
    if (std::uint64_t{image.width} * image.height > IMAGE_PIXEL_LIMIT) return std::nullopt;
    Blackened out;
    Samples& s = out.samples;
    s.width = image.width;
    s.height = image.height;
    s.bits = image.bits_per_component;
    const Family family = image.space.family;
    // These images keep their own depth and colour space, so only the covered samples change. An
    // indexed image with a Decode array is left to the conversion below, because the array would
    // remap the palette index written here.
    const bool direct = image.image_mask || family == Family::Gray || family == Family::Rgb || family == Family::Cmyk ||
                        (family == Family::Indexed && image.decode.empty());
    const bool bits_ok = s.bits == 1 || s.bits == 2 || s.bits == 4 || s.bits == 8 || s.bits == 16;
    if (direct && bits_ok) {
        s.components = image.image_mask ? 1 : std::max<std::uint32_t>(image.space.components, 1);
        // The size must be checked before the copy, which reads exactly this many bytes from the
        // image; whatever follows the last row is dropped.
        if (s.row_bytes() * s.height > image.data.size() || s.row_bytes() * s.height > DECODE_CAP) return std::nullopt;
        s.data.assign(image.data.begin(), image.data.begin() + static_cast<std::ptrdiff_t>(s.row_bytes() * s.height));
        const std::uint32_t max = (s.bits == 16) ? 65535u : (1u << s.bits) - 1;
        std::vector<std::uint32_t> values(s.components);
        // For a 1-bit stencil without Decode, Black writes 1 (unpainted) and Opaque writes 0
        // (painted); Decode [1 0] swaps the two.
        if (image.image_mask) {
            // A stencil paints where it decodes to 0: black leaves the area
            // unpainted, opaque paints it.
            values[0] = sample_for(image.decode, 0, max, fill == PixelFill::Black);
        } else if (family == Family::Indexed) {
            // A palette can have more entries than the depth can address. The clamp keeps the
            // index within the sample's range instead of letting its high bits be cut off.
            values[0] = std::min(darkest_index(image.space), max);
        } else if (fill == PixelFill::Opaque) {
            for (std::uint32_t c = 0; c < s.components; ++c) values[c] = sample_for(image.decode, c, max, true);
        } else {
            // The fill goes through Decode, so it is black as shown and not merely zero in the
            // data: 8-bit CMYK without Decode gets 0 0 0 255, and with every pair inverted 255 255
            // 255 0.
            for (std::uint32_t c = 0; c < s.components; ++c) {
                // CMYK black is 0 0 0 1; additive spaces are black at 0.
                const bool high = family == Family::Cmyk && c == 3;
                values[c] = sample_for(image.decode, c, max, high);
            }
        }
        fill_under(s, m, areas, values);
        return out;
    }
    // The remaining colour spaces and depths are converted to 8-bit grey or RGB. A picture with
    // alpha is refused, since the result has no channel to hold it.
    auto picture = images::to_picture(image);
    if (!picture || picture->color == folivane_extract::png::PngColor::Rgba) return std::nullopt;
    s.components = picture->color == folivane_extract::png::PngColor::Gray ? 1 : 3;
    s.bits = 8;
    s.width = picture->width;
    s.height = picture->height;
    // Once this has passed, the resize below can only trim surplus bytes and never pads the
    // picture with invented ones.
    if (s.row_bytes() * s.height > picture->pixels.size()) return std::nullopt;
    s.data = std::move(picture->pixels);
    s.data.resize(s.row_bytes() * s.height);
    // Decode plays no part here: the samples are already plain grey or RGB, where 0 is black and
    // 255 is full opacity for a mask.
    const std::uint32_t level = fill == PixelFill::Opaque ? 255 : 0;
    std::vector<std::uint32_t> values(s.components, level);
    fill_under(s, m, areas, values);
    out.converted_space = s.components == 1 ? "DeviceGray" : "DeviceRGB";
    return out;
}

// The expected sample bytes of an image dictionary, or none when it names
// no usable size.
std::optional<std::uint64_t> declared_bytes(const Document& document, const Dictionary& dict) {
    auto width = number(document, dict.find("Width") ? *dict.find("Width") : Object());
    auto height = number(document, dict.find("Height") ? *dict.find("Height") : Object());
    // The negated comparisons also turn away NaN. The upper bounds come before the casts, so the
    // conversion to integers is defined and the product stays at or below 1e18, which fits 64
    // bits.
    if (!width || !height || !(*width >= 1) || !(*height >= 1) || *width > 1e9 || *height > 1e9) return std::nullopt;
    const auto w = static_cast<std::uint64_t>(*width), h = static_cast<std::uint64_t>(*height);
    if (w * h > IMAGE_PIXEL_LIMIT) return std::nullopt;
    // At most four components of 16 bits.
    return w * h * 8;
}

}  // namespace

// Returns a replacement stream and leaves the stored image as it was; putting the result in place
// is up to the caller. The refusals all come before the masks are treated, so no mask object is
// added for an image that yields none.
std::optional<Stream> blacken_image(Document& document, ObjectId id, const Matrix& matrix, const Areas& areas,
                                    PixelFill fill) {
    auto object = document.get_object(id);
    const Stream* stream = object ? (*object)->if_stream() : nullptr;
    if (!stream) return std::nullopt;
    // The edits below go into this copy, because the stored image may be drawn elsewhere in the
    // document too.
    Dictionary dict = stream->dict;
    // The declared size is tested before decoding, so an oversized image is turned away before
    // memory is spent on it. blacken_decoded tests the limit again on the size the decoder
    // reports.
    if (!declared_bytes(document, dict)) return std::nullopt;
    auto image = images::decode_image(document, id, 0);
    if (!image) return std::nullopt;
    if ((image->data_format == images::DataFormat::Jpeg || image->data_format == images::DataFormat::Jpx) &&
        !decode_codestream(*image))
        return std::nullopt;
    // Data still in another encoding cannot be addressed pixel by pixel, so the image is refused.
    if (image->data_format != images::DataFormat::Samples) return std::nullopt;
    auto blackened = blacken_decoded(*image, matrix, areas, fill);
    if (!blackened) return std::nullopt;
    dict.set("Width", Object(static_cast<std::int64_t>(blackened->samples.width)));
    dict.set("Height", Object(static_cast<std::int64_t>(blackened->samples.height)));
    if (!image->image_mask) dict.set("BitsPerComponent", Object(static_cast<std::int64_t>(blackened->samples.bits)));
    if (blackened->converted_space) {
        dict.set("ColorSpace", Object::name(*blackened->converted_space));
        // The old Decode array belonged to the former colour space; left in place, it would be
        // applied to samples that are already decoded.
        dict.remove("Decode");
    }
    if (!dict.has("ColorSpace") && !image->image_mask) {
        // A JPEG 2000 image may carry its colour space in the codestream.
        dict.set("ColorSpace", Object::name(blackened->samples.components == 1   ? "DeviceGray"
                                            : blackened->samples.components == 4 ? "DeviceCMYK"
                                                                                 : "DeviceRGB"));
    }
    // This entry speaks of opacity held inside JPEG 2000 data, and the new stream holds plain
    // samples.
    dict.remove("SMaskInData");
    // The masks would still carry the removed shape: they lose it too, or
    // go when they cannot be read.
    for (const char* key : {"SMask", "Mask"}) {
        const Object* value = dict.find(key);
        const ObjectId* mask = value ? value->if_reference() : nullptr;
        // A Mask may also be an array of colour-key ranges, which refers to no image; it stays as
        // it is.
        if (!mask) continue;
        const ObjectId mask_id = *mask;
        // A mask is stretched over the same unit square as its image, so the same matrix fits
        // whatever its own resolution. It is made opaque under the areas so that the black there
        // is fully painted and shows no outline of what was masked.
        std::optional<Stream> treated = blacken_image(document, mask_id, matrix, areas, PixelFill::Opaque);
        if (treated)
            dict.set(key, Object(document.add_object(Object(std::move(*treated)))));
        else
            dict.remove(key);
    }
    return flate_stream(std::move(dict), blackened->samples.data);
}

// Works on one image drawn within page content, where the dictionary uses short keys. The image is
// decoded through a one-object document and returned with short keys again, or none when it cannot
// be read.
std::optional<Stream> blacken_inline_image(const Document& document, const Stream& image, const Dictionary& resources,
                                           const Matrix& matrix, const Areas& areas) {
    // The abbreviated dictionary written out in full, so the image reads as
    // an image XObject of a document of its own.
    auto full_key = [](std::string_view k) -> std::string_view {
        if (k == "W") return "Width";
        if (k == "H") return "Height";
        if (k == "BPC") return "BitsPerComponent";
        if (k == "CS") return "ColorSpace";
        if (k == "D") return "Decode";
        if (k == "F") return "Filter";
        if (k == "DP") return "DecodeParms";
        if (k == "IM") return "ImageMask";
        return k;
    };
    auto full_name = [](std::string_view n) -> std::string_view {
        if (n == "G") return "DeviceGray";
        if (n == "RGB") return "DeviceRGB";
        if (n == "CMYK") return "DeviceCMYK";
        if (n == "I") return "Indexed";
        if (n == "Fl") return "FlateDecode";
        if (n == "AHx") return "ASCIIHexDecode";
        if (n == "A85") return "ASCII85Decode";
        if (n == "LZW") return "LZWDecode";
        if (n == "RL") return "RunLengthDecode";
        if (n == "CCF") return "CCITTFaxDecode";
        if (n == "DCT") return "DCTDecode";
        return n;
    };
    // Arrays are expanded at every depth, so [/I /RGB 1 <...>] becomes Indexed over DeviceRGB and
    // a filter list such as [/A85 /DCT] gets its full names. Other values, dictionaries among
    // them, pass through unchanged.
    std::function<Object(const Object&)> expand = [&](const Object& v) -> Object {
        if (const std::string* n = v.if_name()) return Object::name(std::string(full_name(*n)));
        if (const auto* arr = v.if_array()) {
            folivane_objkit::object::Array out;
            for (const Object& item : *arr) out.push_back(expand(item));
            return Object(std::move(out));
        }
        return v;
    };
    Dictionary full{{"Type", Object::name("XObject")}, {"Subtype", Object::name("Image")}};
    for (const auto& entry : image.dict) {
        const std::string_view key = full_key(entry.key);
        Object value = expand(entry.value);
        if (key == "ColorSpace") {
            if (const std::string* n = entry.value.if_name(); n && *n != "G" && *n != "RGB" && *n != "CMYK" &&
                                                              *n != "DeviceGray" && *n != "DeviceRGB" &&
                                                              *n != "DeviceCMYK") {
                // A named colour space of the resources, followed once; one
                // that holds references is beyond this small document.
                const Object* spaces = get(document, resources, "ColorSpace");
                const Dictionary* dict = spaces ? dict_of(document, *spaces) : nullptr;
                const Object* named = dict ? dict->find(*n) : nullptr;
                // Without its colour space the number of components is unknown and the samples
                // cannot be laid out, so the whole image is refused.
                if (!named) return std::nullopt;
                value = resolve(document, *named);
                std::function<bool(const Object&)> self_contained = [&](const Object& o) {
                    // A reference would point into the real document, which the local one cannot
                    // reach: [/ICCBased 12 0 R] is refused, while [/Indexed /DeviceRGB 3 <...>]
                    // passes.
                    if (o.is_reference() || o.is_stream()) return false;
                    if (const auto* arr = o.if_array())
                        for (const Object& item : *arr)
                            if (!self_contained(item)) return false;
                    return true;
                };
                if (!self_contained(value)) return std::nullopt;
            }
        }
        full.set(key, std::move(value));
    }
    Document local;
    if (!declared_bytes(local, full)) return std::nullopt;
    const ObjectId id{1, 0};
    local.objects.emplace(id, Object(Stream(full, image.content)));
    // Kept in step with the one object entered by hand, whose number is 1.
    local.max_id = 1;
    auto decoded = images::decode_image(local, id, 0);
    if (!decoded) return std::nullopt;
    // Only JPEG is handled here, as PDF does not allow the JPEG 2000 filter for inline images.
    if (decoded->data_format == images::DataFormat::Jpeg && !decode_codestream(*decoded)) return std::nullopt;
    if (decoded->data_format != images::DataFormat::Samples) return std::nullopt;
    auto blackened = blacken_decoded(*decoded, matrix, areas, PixelFill::Black);
    if (!blackened) return std::nullopt;
    // Compressed with an empty dictionary, so that the entries found in it afterwards come from
    // the compression alone.
    Stream compressed = flate_stream(Dictionary{}, blackened->samples.data);
    // Built afresh rather than copied, because the old filter and its parameters describe the
    // former encoding and must not go with the new bytes.
    Dictionary dict;
    dict.set("W", Object(static_cast<std::int64_t>(blackened->samples.width)));
    dict.set("H", Object(static_cast<std::int64_t>(blackened->samples.height)));
    if (decoded->image_mask) {
        // A stencil keeps its Decode array, since the fill value was chosen through it; dropping
        // an inverted one would swap painted and unpainted.
        dict.set("IM", Object(true));
        if (const Object* d = image.dict.find("D")) dict.set("D", *d);
        if (const Object* d = image.dict.find("Decode")) dict.set("D", *d);
    } else {
        dict.set("BPC", Object(static_cast<std::int64_t>(blackened->samples.bits)));
        if (blackened->converted_space) {
            dict.set("CS", Object::name(blackened->samples.components == 1 ? "G" : "RGB"));
        } else {
            // The colour space is copied as the image wrote it, not in its expanded form, so a
            // named space is still looked up in the resources.
            const Object* cs = image.dict.find("CS");
            if (!cs) cs = image.dict.find("ColorSpace");
            if (cs) dict.set("CS", *cs);
            const Object* d = image.dict.find("D");
            if (!d) d = image.dict.find("Decode");
            if (d) dict.set("D", *d);
        }
    }
    // The filter is named only when flate_stream has set one, so the entry always agrees with how
    // the bytes are stored.
    if (compressed.dict.has("Filter")) dict.set("F", Object::name("Fl"));
    return Stream(std::move(dict), std::move(compressed.content));
}

}  // namespace pdf_redact::area_filter
