/*
 * Places a PNG or JPEG picture on a PDF page. PNG data is decoded to 8-bit samples and
 * recompressed, with any alpha split off into a soft mask; JPEG data is only scanned for its frame
 * header and embedded as it is. insert_image picks a free resource name, encodes the drawing
 * operators and builds the image object, then registers the resources and attaches the content
 * stream. Every error return comes before the first object is added, so a failed insert leaves the
 * document as it was.
 */
#include "pdf_manip/image_insert.hpp"

#include <fmt/format.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/filters.hpp"
#include "pdf_manip/image_edit.hpp"
#include "pdf_manip/watermark.hpp"

namespace pdf_manip::image_insert {

using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::real32;
using folivane_objkit::object::Stream;

namespace {

ManipError image_error(std::string text) { return error::Image{std::move(text)}; }

ManipError too_large(std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel) {
    return error::ImageTooLarge{width, height, MAX_DIMENSION, MAX_ALLOCATION, bytes_per_pixel};
}

// The side check runs first, so the product is formed only from bounded sides, and widening the
// first factor makes the whole multiplication 64-bit. A 1000 by 500 picture at 4 bytes per pixel
// counts as 2,000,000 bytes. Zero sides pass.
bool within_limits(std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel) {
    if (width > MAX_DIMENSION || height > MAX_DIMENSION) return false;
    const std::uint64_t product = std::uint64_t{width} * height * bytes_per_pixel;
    return product <= MAX_ALLOCATION && product <= std::numeric_limits<std::uint32_t>::max();
}

// Reads a big-endian value: the bytes 00 00 01 2C give 300. The caller must make sure that at + 3
// is inside the span.
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) |
           std::uint32_t{d[at + 3]};
}

// ---- PNG through libpng -------------------------------------------------------------

struct PngRead {
    // One PngRead serves libpng as both error pointer and I/O pointer, so the callbacks below
    // share this state with decode_png_into.
    std::span<const std::uint8_t> data;
    // Never passes data.size(), because png_read_bytes checks the remainder before it advances.
    std::size_t pos = 0;
    char message[256] = {0};
};

// libpng does not allow an error callback to return, so this keeps the text and jumps to the
// setjmp in decode_png_into.
void png_fail(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngRead*>(png_get_error_ptr(png));
    // The "%s" format keeps percent signs in the text from being read as conversions, and snprintf
    // cuts long texts to the array.
    std::snprintf(state->message, sizeof state->message, "%s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

// An empty handler replaces libpng's default one, which prints to stderr. Decoding goes on after a
// warning.
void png_warn(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngRead*>(png_get_io_ptr(png));
    // Comparing with the remainder avoids the overflow that pos + length could have. With 100
    // bytes and pos at 90, a request for 12 fails because only 10 are left.
    if (state->data.size() - state->pos < length) png_error(png, "the data ends inside the image");
    std::memcpy(out, state->data.data() + state->pos, length);
    state->pos += length;
}

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;
    Bytes pixels;  // 8-bit RGB or RGBA, rows from the top
};

// Fills `out`; false with the decoder's text in `state.message`, or with an
// empty message when the decoded size breaks the limits. Only plain data
// lives across the setjmp: the buffers belong to the caller.
bool decode_png_into(PngRead& state, DecodedPng& out, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_warn);
    if (!png) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    // A png_error raised from here on lands in this branch, with the message already filled in by
    // png_fail. png and info are assigned before the setjmp and not changed until they are
    // destroyed, so both are still valid after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, png_read_bytes);
    // Makes png_read_info itself fail on larger sides, before any pixel buffer is allocated.
    png_set_user_limits(png, MAX_DIMENSION, MAX_DIMENSION);
    png_set_chunk_malloc_max(png, MAX_ALLOCATION);
    png_read_info(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    // Together with the expansion above and the grey conversion below, this reduces every PNG
    // colour type to 8-bit RGB or RGBA, the two layouts accepted further down.
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Recomputes the info for the transforms set above, so the values read next describe the
    // output rows and not the file. A 4-bit palette image with tRNS now reports 8 bits and 4
    // channels.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    const bool alpha = channels == 4;
    if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::snprintf(state.message, sizeof state.message, "unexpected sample layout after conversion");
        return false;
    }
    // The check is repeated on the converted layout because a tRNS chunk can turn an RGB image,
    // estimated at 3 bytes per pixel from its header, into 4. The size goes back through out so
    // that the caller can report it.
    if (!within_limits(width, height, alpha ? 4 : 3)) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.width = width;
        out.height = height;
        out.alpha = alpha;
        state.message[0] = 0;
        return false;
    }
    const std::size_t stride = std::size_t{width} * channels;
    out.pixels.assign(stride * height, 0);
    rows.resize(height);
    // The row pointers point into out.pixels, so that buffer must not be resized between here and
    // the end of the read.
    for (std::size_t r = 0; r < height; ++r) rows[r] = out.pixels.data() + r * stride;
    png_read_image(png, rows.data());
    // Reads the chunks after the pixel data, so data that breaks off there is also reported as a
    // failure.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.width = width;
    out.height = height;
    out.alpha = alpha;
    return true;
}

// Serves both the colour image and its mask. The fixed FlateDecode filter means that the stream
// bytes must come from flate_compress.
Dictionary image_dict(std::uint32_t width, std::uint32_t height, std::string_view colour_space) {
    return Dictionary{{"Type", "XObject"},      {"Subtype", "Image"},    {"Width", width},
                      {"Height", height},       {"BitsPerComponent", 8}, {"ColorSpace", colour_space},
                      {"Filter", "FlateDecode"}};
}

// ---- JPEG marker scan ----------------------------------------------------------------

bool is_frame_marker(std::uint8_t code) {
    // C4, C8 and CC lie inside the range but do not start a frame: they are Huffman tables, a
    // reserved code and arithmetic coding conditioning.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t components = 0;
    bool adobe = false;  // an APP14 "Adobe" segment came before the frame
};

// Walks the marker segments after the two-byte start marker until a frame header turns up. No
// pixel data is decoded.
std::expected<JpegFrame, ManipError> scan_jpeg(std::span<const std::uint8_t> d) {
    if (d.size() <= 3 || d[0] != 0xFF || d[1] != 0xD8) return std::unexpected(image_error("not a valid JPEG"));
    const auto no_sof = [] { return std::unexpected(image_error("no SOF marker found in JPEG")); };
    std::size_t pos = 2;
    bool adobe = false;
    for (;;) {
        if (pos >= d.size() || d[pos] != 0xFF) return std::unexpected(image_error("invalid JPEG marker"));
        // Markers may be preceded by extra FF fill bytes. For FF FF C0, pos moves up by one so
        // that d[pos + 1] is the C0. Reading d[pos + 1] is in range because the size check at the
        // top and the one at the end of each round guarantee it.
        while (d[pos + 1] == 0xFF) {
            if (pos + 2 >= d.size()) return no_sof();
            ++pos;
        }
        const std::uint8_t code = d[pos + 1];
        if (is_frame_marker(code)) break;
        if (pos + 3 >= d.size()) return no_sof();
        // The length counts its own two bytes but not the two marker bytes, hence the 2 + length
        // step. A segment at 2 with length 16 ends at 20, where the next marker must start.
        const std::size_t length = (std::size_t{d[pos + 2]} << 8) | d[pos + 3];
        // 7 is the smallest length that can hold the two length bytes and the five letters
        // compared here.
        if (code == 0xEE && length >= 7 && pos + 2 + length <= d.size() &&
            std::memcmp(d.data() + pos + 4, "Adobe", 5) == 0)
            adobe = true;
        pos += 2 + length;
        if (pos + 1 >= d.size()) return no_sof();
    }
    // From pos, the header holds the marker (2 bytes), length (2), precision (1), height (2),
    // width (2) and component count (1), so pos + 9 is the last byte read. Height comes before
    // width.
    if (pos + 9 >= d.size()) return std::unexpected(image_error("truncated JPEG SOF"));
    // An image of another sample precision would be read as 8-bit samples
    // and shown as noise.
    if (d[pos + 4] != 8)
        return std::unexpected(image_error(fmt::format("unsupported JPEG sample precision {}", d[pos + 4])));
    JpegFrame f;
    f.height = (std::uint32_t{d[pos + 5]} << 8) | d[pos + 6];
    f.width = (std::uint32_t{d[pos + 7]} << 8) | d[pos + 8];
    f.components = d[pos + 9];
    f.adobe = adobe;
    return f;
}

// The first "Im{n}" not used in the page's (possibly inherited) /XObject.
std::string free_image_name(const Document& document, ObjectId page) {
    const Dictionary resources = image_edit::inherited_resources(document, page);
    const Object* xobjects = resources.find("XObject");
    const Dictionary* existing = xobjects ? image_edit::dict_of(document, *xobjects) : nullptr;
    // Gaps are filled: with Im1 and Im3 taken, the result is Im2. Without an XObject dictionary
    // Im1 is free at once.
    for (std::uint64_t n = 1;; ++n) {
        std::string name = fmt::format("Im{}", n);
        if (!existing || !existing->has(name)) return name;
    }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ManipError> flate_compress(std::span<const std::uint8_t> data) {
    auto out = folivane_objkit::filters::deflate(data, 6);
    if (!out) return std::unexpected(image_error(fmt::format("compression failed: {}", out.error().message())));
    return std::move(*out);
}

std::expected<NewImageObject, ManipError> create_png_xobject(Document& document, std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr std::uint8_t IHDR[8] = {0, 0, 0, 0x0D, 0x49, 0x48, 0x44, 0x52};
    // The length test also covers the fixed-offset header reads below, the last of which is byte
    // 25.
    if (data.size() <= 28 || std::memcmp(data.data(), SIGNATURE, 8) != 0)
        return std::unexpected(image_error("not a valid PNG"));
    if (std::memcmp(data.data() + 8, IHDR, 8) != 0) return std::unexpected(image_error("invalid PNG IHDR"));
    const std::uint32_t header_width = be32(data, 16);
    const std::uint32_t header_height = be32(data, 20);
    // Byte 25 is the colour type. Grey (0) and RGB (2) count as 3 bytes per pixel; palette (3) and
    // the two alpha types (4 and 6) count as 4. The early check turns away oversized pictures
    // before any decoding.
    const std::uint32_t header_bpp = (data[25] & ~2u) == 0 ? 3 : 4;
    if (!within_limits(header_width, header_height, header_bpp))
        return std::unexpected(too_large(header_width, header_height, header_bpp));

    PngRead state{data};
    DecodedPng png;
    std::vector<png_bytep> rows;
    if (!decode_png_into(state, png, rows)) {
        if (state.message[0] == 0) return std::unexpected(too_large(png.width, png.height, png.alpha ? 4 : 3));
        return std::unexpected(image_error(fmt::format("failed to decode PNG: {}", state.message)));
    }
    const std::size_t pixels = std::size_t{png.width} * png.height;
    Bytes colour;
    Bytes alpha;
    if (png.alpha) {
        colour.resize(pixels * 3);
        alpha.resize(pixels);
        // PDF keeps transparency in a separate grey image, so each pixel is split. Pixel 2 takes
        // its colour from bytes 8 to 10, written to 6 to 8, and its alpha from byte 11.
        for (std::size_t p = 0; p < pixels; ++p) {
            std::memcpy(&colour[p * 3], &png.pixels[p * 4], 3);
            alpha[p] = png.pixels[p * 4 + 3];
        }
    } else {
        colour = std::move(png.pixels);
    }
    auto packed = flate_compress(colour);
    if (!packed) return std::unexpected(std::move(packed.error()));
    Dictionary dict = image_dict(png.width, png.height, "DeviceRGB");
    std::optional<Bytes> packed_alpha;
    if (png.alpha) {
        auto a = flate_compress(alpha);
        if (!a) return std::unexpected(std::move(a.error()));
        packed_alpha = std::move(*a);
    }
    // Both compressions have succeeded by now, so an error cannot leave a stray mask object
    // behind. The mask is added first because the image dictionary needs its id.
    if (packed_alpha) {
        const ObjectId mask =
            document.add_object(Stream(image_dict(png.width, png.height, "DeviceGray"), std::move(*packed_alpha)));
        dict.set("SMask", mask);
    }
    const ObjectId image = document.add_object(Stream(std::move(dict), std::move(*packed)));
    return NewImageObject{image, png.width, png.height};
}

std::expected<NewImageObject, ManipError> create_jpeg_xobject(Document& document, std::span<const std::uint8_t> data) {
    auto frame = scan_jpeg(data);
    if (!frame) return std::unexpected(std::move(frame.error()));
    const std::string_view space =
        frame->components == 1 ? "DeviceGray" : (frame->components == 4 ? "DeviceCMYK" : "DeviceRGB");
    Dictionary dict{{"Type", "XObject"},     {"Subtype", "Image"},  {"Width", frame->width}, {"Height", frame->height},
                    {"BitsPerComponent", 8}, {"ColorSpace", space}, {"Filter", "DCTDecode"}};
    // Adobe CMYK JPEGs usually store inverted ink values. One 1 0 pair for each of the four
    // components flips them back, so a sample of 255 means no ink.
    if (frame->components == 4 && frame->adobe) dict.set("Decode", Array{1, 0, 1, 0, 1, 0, 1, 0});
    const ObjectId image = document.add_object(Stream(std::move(dict), Bytes(data.begin(), data.end())));
    return NewImageObject{image, frame->width, frame->height};
}

void ensure_page_resource(Document& document, ObjectId page, std::string_view category, std::string_view name,
                          ObjectId target) {
    // A page's own Resources entry replaces an inherited one as a whole, so the new dictionary
    // starts from the inherited contents. Otherwise the page would lose the fonts and images it
    // gets from its parents.
    Dictionary resources = image_edit::inherited_resources(document, page);
    Dictionary sub;
    if (const Object* value = resources.find(category)) {
        // The category is copied and stored directly in the page's Resources, so a dictionary
        // shared with other pages does not gain the new name.
        if (const Dictionary* d = image_edit::dict_of(document, *value)) sub = *d;
    }
    sub.set(name, Object(target));
    resources.set(category, std::move(sub));
    auto page_object = document.get_object_mut(page);
    // If the page object is missing or is not a dictionary, nothing is stored and the caller is
    // not told.
    if (!page_object || !(*page_object)->if_dict()) return;
    (*page_object)->if_dict()->set("Resources", std::move(resources));
}

std::expected<InsertedImage, ManipError> insert_image(Document& document, const InsertImageOptions& options) {
    const auto pages = document.get_pages();
    const auto it = pages.find(options.page_number);
    if (it == pages.end())
        return std::unexpected(ManipError::page_out_of_range(
            options.page_number, static_cast<std::uint32_t>(std::min<std::size_t>(pages.size(), UINT32_MAX))));
    const ObjectId page = it->second;

    const std::string name = free_image_name(document, page);
    // A missing opacity, or one equal to 1 within rounding, needs no graphics state, so neither
    // the gs operator nor its resource is created.
    const bool translucent =
        options.opacity && std::abs(*options.opacity - 1.0) > std::numeric_limits<double>::epsilon();
    const std::string gs_name = "GS_" + name;
    // A content the page already has is put inside q … Q (the Q opens the
    // new stream, a q stream goes first): scanner output often leaves a cm
    // in force, which would otherwise move and scale the image.
    const bool wrap = !document.get_page_contents(page).empty();
    std::vector<Operation> ops;
    if (wrap) ops.emplace_back("Q", std::vector<Object>{});
    ops.emplace_back("q", std::vector<Object>{});
    // Set after q, so the closing Q also ends the opacity and nothing drawn later is affected.
    if (translucent) ops.emplace_back("gs", std::vector<Object>{Object::name(gs_name)});
    // An image fills the unit square, and this matrix scales and moves it. Width 200 and height
    // 100 at (50, 60) give 200 0 0 100 50 60, which puts the top right corner at (250, 160).
    ops.emplace_back("cm", std::vector<Object>{real32(options.width), Object(0.0f), Object(0.0f),
                                               real32(options.height), real32(options.x), real32(options.y)});
    ops.emplace_back("Do", std::vector<Object>{Object::name(name)});
    ops.emplace_back("Q", std::vector<Object>{});
    auto bytes = Content{std::move(ops), 0}.encode();
    if (!bytes)
        return std::unexpected(image_error(fmt::format("failed to encode image content: {}", bytes.error().message())));

    auto built = options.format == InsertImageFormat::Png ? create_png_xobject(document, options.data)
                                                          : create_jpeg_xobject(document, options.data);
    if (!built) return std::unexpected(std::move(built.error()));

    if (translucent) {
        // ca applies to fills and images, CA to strokes; both get the same value.
        const ObjectId gs = document.add_object(
            Dictionary{{"Type", "ExtGState"}, {"ca", real32(*options.opacity)}, {"CA", real32(*options.opacity)}});
        ensure_page_resource(document, page, "ExtGState", gs_name, gs);
    }
    ensure_page_resource(document, page, "XObject", name, built->object_id);
    const ObjectId stream = document.add_object(Stream(Dictionary{}, std::move(*bytes)));
    watermark::add_content_to_page(document, page, stream, true);
    // This q is the partner of the Q that opens the drawing stream, so both must depend on the
    // same flag. The flag was read before the new stream was attached; testing the page for
    // content here would also count that stream.
    if (wrap) {
        const ObjectId save = document.add_object(Stream(Dictionary{}, Bytes{'q', '\n'}));
        watermark::add_content_to_page(document, page, save, false);
    }
    return InsertedImage{name, built->object_id, built->pixel_width, built->pixel_height};
}

}  // namespace pdf_manip::image_insert
