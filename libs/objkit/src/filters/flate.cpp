// FlateDecode in both readings and the complete inflate, over the read
// side's zlib reading; and compression.
#include "pdf_syntax/filter/lzw_flate/flate.hpp"

#include <zlib.h>

#include <algorithm>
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
                                         DecodeNotes& notes) {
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
        flate::Inflated r = flate::inflate(input, 15, cap);
        if (r.end == flate::InflateEnd::Error) {
            folivane_support::log::warn(TARGET, "{}", lenient_error(r));
            if (r.bytes.empty() && input.size() >= 3) {
                r = flate::inflate(input.subspan(2), -15, cap);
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

std::expected<std::vector<std::uint8_t>, Error> deflate(std::span<const std::uint8_t> input, std::uint32_t level) {
    const int zlevel = static_cast<int>(std::min<std::uint32_t>(level, 9));
    if (input.size() > std::numeric_limits<uLong>::max() / 2) {
        return std::unexpected(
            error::IoError::make(error::IoError::Kind::InvalidInput, "stream too large to compress"));
    }
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    std::vector<std::uint8_t> out(size);
    const int rc = compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), zlevel);
    if (rc != Z_OK) {
        return std::unexpected(
            error::IoError::make(rc == Z_MEM_ERROR ? error::IoError::Kind::OutOfMemory : error::IoError::Kind::Other,
                                 fmt::format("zlib compression failed ({})", rc)));
    }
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
