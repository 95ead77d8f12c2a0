/*
 * Turns raw pixel buffers into PNG or JPEG bytes and flattens RGBA to RGB. PNG encoding and file
 * writing are passed on to other modules, while JPEG goes through libjpeg here. encode_jpeg checks
 * the buffer length, then calls compress_jpeg, where a libjpeg error jumps out of the callback
 * back to the helper. The error text travels through a caller-owned char array and becomes the
 * std::unexpected value.
 */
#include "pdf_manip/image_encode.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <fmt/format.h>
#include <jpeglib.h>

#include "folivane_support/num.hpp"
#include "pdf_manip/output_file.hpp"

namespace pdf_manip::image_encode {

namespace {

struct JpegFailure {
    // Must stay the first member: libjpeg only knows a pointer to this manager, and jpeg_fail
    // casts it back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, so this stores the text and jumps to the
// setjmp in compress_jpeg.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->jump, 1);
}

// The compressor with libjpeg's error exit turned into a return: only plain
// C objects live in this frame, so the jump skips no destructor.
bool compress_jpeg(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality, unsigned char** out,
                   unsigned long* out_size, char* message) {
    jpeg_compress_struct cinfo;
    JpegFailure failure;
    // Zeroing leaves the memory manager pointer null, so the destroy call in the error branch has
    // nothing to release if jpeg_create_compress itself fails.
    std::memset(&cinfo, 0, sizeof cinfo);
    failure.message[0] = '\0';
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    if (setjmp(failure.jump)) {
        std::memcpy(message, failure.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, and they would overwrite a quality set earlier, so
    // the order of these calls matters.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t{width} * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // next_scanline advances with each row written. With width 5 the stride is 15, so row 2
        // starts at byte 30.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 PngColor color) {
    return folivane_extract::png::encode_png(pixels, width, height, color);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  int quality) {
    // The product is checked for overflow, so a huge size cannot wrap to a small one. A 2 by 2
    // picture needs 12 bytes; surplus bytes are accepted.
    const auto need = folivane_support::num::checked_mul<std::uint64_t>(std::uint64_t{width} * 3, height);
    if (!need || *need > rgb.size()) return std::unexpected("pixel buffer smaller than the picture");
    // Starting from null makes jpeg_mem_dest allocate the output with malloc, which is why free is
    // used and not delete.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = compress_jpeg(rgb.data(), width, height, quality, &buffer, &size, message);
    std::expected<std::vector<std::uint8_t>, std::string> out;
    if (ok && buffer)
        out = std::vector<std::uint8_t>(buffer, buffer + size);
    else
        out = std::unexpected(std::string(message[0] ? message : "JPEG encoding failed"));
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> flatten_onto_white(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
    for (std::size_t i = 0, o = 0; i + 3 < rgba.size(); i += 4, o += 3) {
        const unsigned a = rgba[i + 3];
        // Integer blend with white: a channel of 100 at alpha 128 gives (12800 + 32385) / 255 =
        // 177. Alpha 0 gives 255, and alpha 255 keeps the channel.
        for (std::size_t k = 0; k < 3; ++k)
            rgb[o + k] = static_cast<std::uint8_t>((rgba[i + k] * a + (255 - a) * 255) / 255);
    }
    return rgb;
}

std::expected<void, ManipError> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    return output_file::write_atomic(path, bytes);
}

}  // namespace pdf_manip::image_encode
