// The stream filter chain.
//
// What is here: the chain itself (parameter selection, size limits), Flate
// inflating in both readings and the DCT pass-through. The remaining filters
// and the predictors plug into `decode_one` as they are added; until then
// such a stream reports Unimplemented, which callers treat like any other
// undecodable stream.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "folivane_objkit/object.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::object {

namespace {

constexpr std::string_view LOG_TARGET = "folivane_objkit::object";
constexpr std::size_t CHUNK = 32 * 1024;

std::size_t cap_for(std::optional<std::size_t> limit) {
    if (!limit || *limit == std::numeric_limits<std::size_t>::max()) return std::numeric_limits<std::size_t>::max();
    return *limit + 1;
}

Error limit_exceeded(std::size_t limit) { return error::DecompressError::memory_limit_exceeded(limit); }

const Dictionary* params_for(const Dictionary& dict, std::size_t filter_index) {
    const Object* parms = dict.find("DecodeParms");
    if (!parms) return nullptr;
    if (const Dictionary* d = parms->if_dict()) return d;
    if (const Array* a = parms->if_array()) {
        if (filter_index < a->size()) return (*a)[filter_index].if_dict();
    }
    return nullptr;
}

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

// Streams the input through the inflater until the end of the deflate data,
// the end of the input, an error or the cap. Returns the codec's error text
// on an error (what was produced stays in `out`).
std::optional<std::string> inflate_lenient(std::span<const std::uint8_t> input, int window_bits, std::size_t cap,
                                           Bytes& out) {
    ZStream zs(window_bits);
    if (!zs.ok) return std::string("deflate decompression error");
    std::size_t consumed = 0;
    std::uint8_t buf[CHUNK];
    for (;;) {
        if (zs.z.avail_in == 0 && consumed < input.size()) {
            const std::size_t n = std::min(CHUNK, input.size() - consumed);
            zs.z.next_in = const_cast<Bytef*>(input.data() + consumed);
            zs.z.avail_in = static_cast<uInt>(n);
            consumed += n;
        }
        if (out.size() >= cap) return std::nullopt;
        const std::size_t room = std::min<std::size_t>(sizeof buf, cap - out.size());
        zs.z.next_out = buf;
        zs.z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs.z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (room - zs.z.avail_out));
        if (rc == Z_STREAM_END) return std::nullopt;
        if (rc == Z_OK) continue;
        // No progress is possible: the input ran out before the end of the
        // deflate data. What was inflated is kept without a message.
        if (rc == Z_BUF_ERROR) return std::nullopt;
        if (rc == Z_DATA_ERROR) return std::string("corrupt deflate stream");
        if (rc == Z_NEED_DICT) return std::string("requires a dictionary");
        return std::string(zs.z.msg ? zs.z.msg : "deflate decompression error");
    }
}

std::expected<Bytes, Error> decode_flate(std::span<const std::uint8_t> input, std::optional<std::size_t> limit,
                                         bool strict) {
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
        if (auto err = inflate_lenient(input, 15, cap, out)) {
            folivane_support::log::warn(LOG_TARGET, "{}", *err);
            if (out.empty() && input.size() >= 3) {
                if (auto err2 = inflate_lenient(input.subspan(2), -15, cap, out)) {
                    folivane_support::log::warn(LOG_TARGET, "raw deflate fallback also failed: {}", *err2);
                }
            }
        }
    }
    if (limit && out.size() > *limit) return std::unexpected(limit_exceeded(*limit));
    return out;
}

// Undoes a predictor. Only the identity predictors are available so far.
std::expected<Bytes, Error> decompress_predictor(Bytes data, const Dictionary* params) {
    if (!params) return data;
    const Object* p = params->find("Predictor");
    const std::int64_t* predictor = p ? p->if_integer() : nullptr;
    if (!predictor || *predictor == 0 || *predictor == 1) return data;
    return std::unexpected(error::Unimplemented{"decompression algorithms"});
}

std::expected<Bytes, Error> decode_one(std::string_view name, std::span<const std::uint8_t> input,
                                       const Dictionary* params, std::optional<std::size_t> limit, bool strict) {
    if (name == "FlateDecode") {
        auto out = decode_flate(input, limit, strict);
        if (!out) return out;
        return decompress_predictor(std::move(*out), params);
    }
    if (name == "DCTDecode" || name == "DCT") return Bytes(input.begin(), input.end());
    return std::unexpected(error::Unimplemented{"decompression algorithms"});
}

}  // namespace

std::expected<Bytes, std::string> Stream::inflate_complete(std::span<const std::uint8_t> input, bool zlib_wrapper,
                                                           std::optional<std::size_t> limit) {
    ZStream zs(zlib_wrapper ? 15 : -15);
    if (!zs.ok) return std::unexpected(std::string("deflate decompression error"));
    const std::size_t cap = cap_for(limit);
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

std::expected<Bytes, Error> Stream::decode_filters_mode(std::optional<std::size_t> limit, bool strict) const {
    auto names = filters();
    if (!names || names->empty()) {
        if (limit && content.size() > *limit) return std::unexpected(limit_exceeded(*limit));
        return content;
    }
    Bytes current;
    for (std::size_t i = 0; i < names->size(); ++i) {
        std::span<const std::uint8_t> input = i == 0 ? std::span<const std::uint8_t>(content) : current;
        auto out = decode_one((*names)[i], input, params_for(dict, i), limit, strict);
        if (!out) return std::unexpected(out.error());
        if (limit && out->size() > *limit) return std::unexpected(limit_exceeded(*limit));
        current = std::move(*out);
    }
    return current;
}

std::expected<void, Error> Stream::decompress() {
    auto out = decode_filters_mode(std::nullopt, false);
    if (!out) return std::unexpected(out.error());
    dict.remove("DecodeParms");
    dict.remove("Filter");
    set_content(std::move(*out));
    return {};
}

std::expected<void, Error> Stream::decompress_with_limit(std::size_t limit) {
    auto out = decode_filters_mode(limit, false);
    if (!out) return std::unexpected(out.error());
    dict.remove("DecodeParms");
    dict.remove("Filter");
    set_content(std::move(*out));
    return {};
}

std::expected<Bytes, Error> Stream::get_plain_content() const {
    auto names = filters();
    if (names && !names->empty()) return decode_filters_mode(std::nullopt, false);
    return content;
}

}  // namespace folivane_objkit::object
