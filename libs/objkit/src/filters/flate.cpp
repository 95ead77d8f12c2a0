// FlateDecode in both readings, the complete inflate, and compression.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "filters/decoders.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::object {

namespace {

constexpr std::size_t CHUNK = 32 * 1024;

struct ZStream {
    z_stream z{};
    bool ok = false;
    explicit ZStream(int window_bits) { ok = inflateInit2(&z, window_bits) == Z_OK; }
    ~ZStream() {
        if (ok) inflateEnd(&z);
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
};

enum class InflateEnd { Complete, InputEnded, Cap, Error };

struct LenientInflate {
    InflateEnd end = InflateEnd::Complete;
    std::string error;  // for InflateEnd::Error
};

// Streams the input through the inflater until the end of the deflate data,
// the end of the input, an error or the cap; what was produced stays in `out`.
LenientInflate inflate_lenient(std::span<const std::uint8_t> input, int window_bits, std::size_t cap, Bytes& out) {
    ZStream zs(window_bits);
    if (!zs.ok) return {InflateEnd::Error, "deflate decompression error"};
    std::size_t consumed = 0;
    std::uint8_t buf[CHUNK];
    for (;;) {
        if (zs.z.avail_in == 0 && consumed < input.size()) {
            const std::size_t n = std::min(CHUNK, input.size() - consumed);
            zs.z.next_in = const_cast<Bytef*>(input.data() + consumed);
            zs.z.avail_in = static_cast<uInt>(n);
            consumed += n;
        }
        if (out.size() >= cap) return {InflateEnd::Cap, {}};
        const std::size_t room = std::min<std::size_t>(sizeof buf, cap - out.size());
        zs.z.next_out = buf;
        zs.z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs.z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (room - zs.z.avail_out));
        if (rc == Z_STREAM_END) return {InflateEnd::Complete, {}};
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) return {InflateEnd::InputEnded, {}};
        if (rc == Z_DATA_ERROR) return {InflateEnd::Error, "corrupt deflate stream"};
        if (rc == Z_NEED_DICT) return {InflateEnd::Error, "requires a dictionary"};
        return {InflateEnd::Error, zs.z.msg ? zs.z.msg : "deflate decompression error"};
    }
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
        out.reserve(std::min(cap, input.size() * 2));
        LenientInflate r = inflate_lenient(input, 15, cap, out);
        if (r.end == InflateEnd::Error) {
            folivane_support::log::warn(FILTER_LOG_TARGET, "{}", r.error);
            if (out.empty() && input.size() >= 3) {
                r = inflate_lenient(input.subspan(2), -15, cap, out);
                if (r.end == InflateEnd::Error) {
                    folivane_support::log::warn(FILTER_LOG_TARGET, "raw deflate fallback also failed: {}", r.error);
                }
            }
        }
        // Damaged or cut data gives what could be inflated; the caller may
        // read it, but must not store it in place of the original.
        if (r.end == InflateEnd::InputEnded) {
            folivane_support::log::warn(FILTER_LOG_TARGET,
                                        "FlateDecode data ends before the end of its deflate stream; kept the {} "
                                        "bytes inflated so far",
                                        out.size());
            notes.lose("FlateDecode data is truncated or corrupt: data ends before the end of the deflate stream");
        } else if (r.end == InflateEnd::Error) {
            notes.lose("FlateDecode data is truncated or corrupt: " + r.error);
        }
    }
    if (out.size() > limit) return std::unexpected(limit_exceeded(limit));
    return out;
}

}  // namespace detail

std::expected<Bytes, std::string> Stream::inflate_complete(std::span<const std::uint8_t> input, bool zlib_wrapper,
                                                           std::optional<std::size_t> limit) {
    ZStream zs(zlib_wrapper ? 15 : -15);
    if (!zs.ok) return std::unexpected(std::string("deflate decompression error"));
    const std::size_t cap = !limit || *limit == std::numeric_limits<std::size_t>::max()
                                ? std::numeric_limits<std::size_t>::max()
                                : *limit + 1;
    Bytes out;
    out.resize(std::min(cap, input.size() * 2));
    std::size_t used = 0;
    zs.z.next_in = const_cast<Bytef*>(input.data());
    std::size_t remaining_in = input.size();
    for (;;) {
        if (used == out.size()) {
            if (out.size() >= cap) {
                out.resize(used);
                return out;  // reached the cap: the caller reports the limit
            }
            const std::size_t grow = std::max<std::size_t>(out.size(), 4096);
            out.resize(out.size() + std::min(grow, cap - out.size()));
        }
        const uInt in_now = static_cast<uInt>(std::min<std::size_t>(remaining_in, std::numeric_limits<uInt>::max()));
        const uInt out_now =
            static_cast<uInt>(std::min<std::size_t>(out.size() - used, std::numeric_limits<uInt>::max()));
        zs.z.avail_in = in_now;
        zs.z.next_out = out.data() + used;
        zs.z.avail_out = out_now;
        const int rc = inflate(&zs.z, Z_NO_FLUSH);
        const std::size_t consumed = in_now - zs.z.avail_in;
        const std::size_t produced = out_now - zs.z.avail_out;
        remaining_in -= consumed;
        used += produced;
        if (rc == Z_STREAM_END) {
            out.resize(used);
            return out;
        }
        if (rc == Z_NEED_DICT)
            return std::unexpected(std::string("deflate decompression error: requires a dictionary"));
        if (rc == Z_BUF_ERROR || (rc == Z_OK && consumed == 0 && produced == 0)) {
            if (consumed == 0 && produced == 0) {
                return std::unexpected(std::string("data ends before the end of the deflate stream"));
            }
            continue;
        }
        if (rc != Z_OK) {
            if (zs.z.msg) return std::unexpected(fmt::format("deflate decompression error: {}", zs.z.msg));
            return std::unexpected(std::string("deflate decompression error"));
        }
    }
}

std::expected<void, Error> Stream::compress_with_level(std::uint32_t level) {
    if (dict.has("Filter")) return {};
    const int zlevel = static_cast<int>(std::min<std::uint32_t>(level, 9));
    if (content.size() > std::numeric_limits<uLong>::max() / 2) {
        return std::unexpected(
            error::IoError::make(error::IoError::Kind::InvalidInput, "stream too large to compress"));
    }
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    const int rc = compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), zlevel);
    if (rc != Z_OK) {
        return std::unexpected(
            error::IoError::make(rc == Z_MEM_ERROR ? error::IoError::Kind::OutOfMemory : error::IoError::Kind::Other,
                                 fmt::format("zlib compression failed ({})", rc)));
    }
    out.resize(size);
    if (out.size() + 19 < content.size()) {
        dict.set("Filter", Object::name("FlateDecode"));
        set_content(std::move(out));
    }
    return {};
}

}  // namespace folivane_objkit::object
