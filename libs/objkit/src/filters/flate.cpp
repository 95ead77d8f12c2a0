// FlateDecode in both readings and the complete inflate, over the read
// side's zlib reading; and compression.
#include "pdf_syntax/filter/lzw_flate/flate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include "filters/decoders.hpp"
#include "folivane_objkit/filters.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::object {

namespace {

namespace flate = pdf_syntax::filter::lzw_flate::flate;

// The text this side gives a zlib error in the lenient reading.
std::string lenient_error(const flate::Inflated& r) {
    if (r.zlib_code == Z_DATA_ERROR) return "corrupt deflate stream";
    if (r.zlib_code == Z_NEED_DICT) return "requires a dictionary";
    return r.message ? r.message : "deflate decompression error";
}

}  // namespace

namespace detail {

std::expected<Bytes, Error> decode_flate(std::span<const std::uint8_t> input, std::size_t limit, bool strict,
                                         DecodeNotes& notes, std::size_t expected) {
    const std::size_t cap = cap_for(limit);
    Bytes out;
    if (strict && !input.empty()) {
        auto first = Stream::inflate_complete(input, true, limit);
        if (first) {
            out = std::move(*first);
        } else if (input.size() <= 2) {
            return std::unexpected(error::InvalidStream{"FlateDecode data is truncated or corrupt: " + first.error()});
        } else {
            auto second = Stream::inflate_complete(input.subspan(2), false, limit);
            if (!second) {
                return std::unexpected(
                    error::InvalidStream{"FlateDecode data is truncated or corrupt: " + first.error()});
            }
            out = std::move(*second);
        }
    } else if (!input.empty()) {
        // A size hint past the limit is ignored: the data cannot be that
        // large here, and a buffer of the limit's size would be wasted.
        const std::uint64_t hint = expected <= limit ? expected : 0;
        flate::Inflated r = flate::inflate(input, 15, cap, hint);
        if (r.end == flate::InflateEnd::Error) {
            folivane_support::log::warn(TARGET, "{}", lenient_error(r));
            if (r.bytes.empty() && input.size() >= 3) {
                r = flate::inflate(input.subspan(2), -15, cap, hint);
                if (r.end == flate::InflateEnd::Error) {
                    folivane_support::log::warn(TARGET, "raw deflate fallback also failed: {}", lenient_error(r));
                }
            }
        }
        out = std::move(r.bytes);
        // Damaged or cut data gives what could be inflated; the caller may
        // read it, but must not store it in place of the original.
        if (r.end == flate::InflateEnd::InputEnded) {
            folivane_support::log::warn(TARGET,
                                        "FlateDecode data ends before the end of its deflate stream; kept the {} "
                                        "bytes inflated so far",
                                        out.size());
            notes.lose("FlateDecode data is truncated or corrupt: data ends before the end of the deflate stream");
        } else if (r.end == flate::InflateEnd::Error) {
            notes.lose("FlateDecode data is truncated or corrupt: " + lenient_error(r));
        }
    }
    if (out.size() > limit) return std::unexpected(limit_exceeded(limit));
    return out;
}

}  // namespace detail

std::expected<Bytes, std::string> Stream::inflate_complete(std::span<const std::uint8_t> input, bool zlib_wrapper,
                                                           std::optional<std::size_t> limit) {
    const std::size_t cap = !limit || *limit == std::numeric_limits<std::size_t>::max()
                                ? std::numeric_limits<std::size_t>::max()
                                : *limit + 1;
    flate::Inflated r = flate::inflate(input, zlib_wrapper ? 15 : -15, cap);
    switch (r.end) {
        case flate::InflateEnd::StreamEnd:
        case flate::InflateEnd::Full:
            return std::move(r.bytes);  // at the cap the caller reports the limit
        case flate::InflateEnd::InputEnded:
            return std::unexpected(std::string("data ends before the end of the deflate stream"));
        case flate::InflateEnd::Error:
            break;
    }
    if (r.zlib_code == Z_NEED_DICT)
        return std::unexpected(std::string("deflate decompression error: requires a dictionary"));
    if (r.message) return std::unexpected(fmt::format("deflate decompression error: {}", r.message));
    return std::unexpected(std::string("deflate decompression error"));
}

}  // namespace folivane_objkit::object

namespace folivane_objkit::filters {

// libdeflate compresses whole buffers faster than zlib, and each zlib level
// is given the libdeflate level that came out smaller and (but for 6, on
// one of the two) faster on the content streams of two large manuals:
// SWIG's at zlib's level 3 took 176 ms for 4.56 MB, libdeflate's level 4
// 153 ms for 4.09 MB; fullrefman's 221 ms for 6.87 MB against 196 ms for
// 6.50 MB. The output is a zlib stream as before. One compressor per level
// and thread: making one costs more than compressing a small stream.
constexpr std::array<int, 10> LIBDEFLATE_LEVEL = {0, 1, 2, 4, 5, 6, 7, 7, 8, 9};

std::expected<std::vector<std::uint8_t>, Error> deflate(std::span<const std::uint8_t> input, std::uint32_t level) {
    const int zlevel = static_cast<int>(std::min<std::uint32_t>(level, 9));
    struct Compressors {
        std::array<libdeflate_compressor*, 10> by_level{};
        ~Compressors() {
            for (libdeflate_compressor* c : by_level) libdeflate_free_compressor(c);
        }
    };
    thread_local Compressors compressors;
    libdeflate_compressor*& compressor = compressors.by_level[static_cast<std::size_t>(zlevel)];
    if (!compressor) compressor = libdeflate_alloc_compressor(LIBDEFLATE_LEVEL[static_cast<std::size_t>(zlevel)]);
    if (!compressor)
        return std::unexpected(error::IoError::make(error::IoError::Kind::OutOfMemory, "zlib compression failed"));
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, input.size()));
    const std::size_t size = libdeflate_zlib_compress(compressor, input.data(), input.size(), out.data(), out.size());
    if (size == 0) return std::unexpected(error::IoError::make(error::IoError::Kind::Other, "zlib compression failed"));
    out.resize(size);
    // The buffer was sized for the worst case, larger than the input, and a
    // stream keeps it for as long as it lives: each page of a long run of
    // redactions held its content's plain size instead of the compressed
    // one. It is cut to what was written.
    out.shrink_to_fit();
    return out;
}

}  // namespace folivane_objkit::filters

namespace folivane_objkit::object {

std::expected<void, Error> Stream::compress_with_level(std::uint32_t level) {
    if (dict.has("Filter")) return {};
    auto out = filters::deflate(content, level);
    if (!out) return std::unexpected(out.error());
    if (out->size() + 19 < content.size()) {
        dict.set("Filter", Object::name("FlateDecode"));
        set_content(std::move(*out));
    }
    return {};
}

}  // namespace folivane_objkit::object
