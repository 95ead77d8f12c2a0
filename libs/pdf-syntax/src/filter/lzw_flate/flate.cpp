#include "pdf_syntax/filter/lzw_flate/flate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "../lzw_flate_stage.hpp"
#include "folivane_support/adler32.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_syntax/filter/lzw_flate/flate/fallback.hpp"
#include "pdf_syntax/leniency.hpp"

namespace pdf_syntax::filter::lzw_flate::flate {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::filter::lzw_flate::flate";

// Where zlib writes: bytes that are not zeroed first (zlib writes each one
// before anything reads it), kept by the thread between streams so that the
// next stream writes into memory that is already mapped and warm. A buffer
// that grew past RETAIN for one large stream is given back after it.
struct Scratch {
    static constexpr std::size_t RETAIN = 4 * 1024 * 1024;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;

    // Room for at least `want` bytes, keeping the first `keep`.
    void ensure(std::size_t want, std::size_t keep) {
        if (want <= capacity) return;
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(want);
        if (keep != 0) std::memcpy(bigger.get(), data.get(), keep);
        data = std::move(bigger);
        capacity = want;
    }
    void trim() {
        if (capacity > RETAIN) {
            data.reset();
            capacity = 0;
        }
    }
};

// A whole stream in one call: libdeflate inflates about twice as fast as
// zlib's streaming inflater (fullrefman's 3,030 streams: 47 ms against
// 97 ms). It answers only for a stream that ends cleanly, trailer and
// checksum included, with room to spare under the budget; for anything else
// (damaged or cut data, a preset dictionary, output that would reach the
// budget) it gives none, and zlib reads the data again, so that what callers
// get in those cases is zlib's reading as before. The output of a stream
// both read whole is the same: inflating is deterministic.
bool inflate_whole(ByteView data, int window_bits, std::uint64_t budget, std::uint64_t first_room,
                   std::uint64_t blind_room, Scratch& scratch, std::size_t& produced) {
    if (window_bits != 15 && window_bits != -15) return false;
    thread_local const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor) return false;
    // A room too small is grown twice, by four each time, before zlib is
    // left to grow its own: each try starts the stream again. A size hint
    // that proved too small is followed by the rooms a stream without one
    // gets, so that a wrong hint costs at most its own short try.
    std::uint64_t room = std::min(first_room, budget);
    const int attempts = first_room < blind_room ? 4 : 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        scratch.ensure(static_cast<std::size_t>(room), 0);
        std::size_t taken = 0;
        std::size_t written = 0;
        const libdeflate_result result =
            window_bits > 0
                ? libdeflate_zlib_decompress_ex(decompressor.get(), data.data(), data.size(), scratch.data.get(),
                                                static_cast<std::size_t>(room), &taken, &written)
                : libdeflate_deflate_decompress_ex(decompressor.get(), data.data(), data.size(), scratch.data.get(),
                                                   static_cast<std::size_t>(room), &taken, &written);
        if (result == LIBDEFLATE_SUCCESS) {
            if (written >= budget) return false;
            produced = written;
            return true;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room >= budget) return false;
        room = std::min(
            std::max(folivane_support::num::saturating_mul<std::uint64_t>(room, 4), attempt == 0 ? blind_room : 0),
            budget);
    }
    return false;
}

}  // namespace

Inflated inflate(ByteView data, int window_bits, std::uint64_t budget, std::uint64_t expected) {
    Inflated a;
    // The room zlib may fill grows geometrically from a first size, never
    // past the budget; the result is copied out at its exact length. The
    // first size is the size expected when there is one (and a byte, so
    // that zlib reaches the stream's end with room left), as far as the data
    // could expand to (deflate codes at most 258 bytes in 2 bits), else a
    // generous guess.
    constexpr std::size_t SMALL = 16 * 1024;
    constexpr std::uint64_t MOST_PER_BYTE = 1032;
    thread_local Scratch scratch;
    const std::uint64_t most = folivane_support::num::saturating_mul<std::uint64_t>(data.size(), MOST_PER_BYTE) + 64;
    const std::uint64_t blind = std::max<std::uint64_t>(std::uint64_t{data.size()} * 8, SMALL);
    const std::uint64_t guess = expected != 0 ? std::min(expected + 1, most) : blind;
    std::size_t produced = 0;
    if (inflate_whole(data, window_bits, budget, std::max<std::uint64_t>(guess, scratch.capacity),
                      std::max<std::uint64_t>(blind, scratch.capacity), scratch, produced)) {
        a.end = InflateEnd::StreamEnd;
        if (produced != 0) a.bytes.assign(scratch.data.get(), scratch.data.get() + produced);
        scratch.trim();
        return a;
    }

    z_stream zs{};
    if (inflateInit2(&zs, window_bits) != Z_OK) {
        a.zlib_code = Z_STREAM_ERROR;
        return a;
    }
    // A zlib stream's checksum is checked here, over the whole output at
    // once, instead of by zlib as it writes; a wrong one fails as zlib fails it.
    const bool check = window_bits > 0;
    if (check) inflateValidate(&zs, 0);
    std::size_t room_end = 0;  // bytes zlib may fill, at most the budget
    std::size_t consumed = 0;
    bool first = true;

    for (;;) {
        if (produced == room_end) {
            if (room_end >= budget) {
                a.end = InflateEnd::Full;
                break;
            }
            std::uint64_t want = first ? std::max<std::uint64_t>(guess, scratch.capacity)
                                       : std::max<std::uint64_t>(std::uint64_t{room_end} * 2, SMALL);
            want = std::min(want, budget);
            first = false;
            scratch.ensure(static_cast<std::size_t>(want), produced);
            room_end = static_cast<std::size_t>(want);
        }
        if (zs.avail_in == 0 && consumed < data.size()) {
            const std::size_t feed = std::min<std::size_t>(data.size() - consumed, UINT_MAX);
            zs.next_in = const_cast<Bytef*>(data.data() + consumed);
            zs.avail_in = static_cast<uInt>(feed);
            consumed += feed;
        }
        const std::size_t room = std::min<std::size_t>(room_end - produced, UINT_MAX);
        zs.next_out = scratch.data.get() + produced;
        zs.avail_out = static_cast<uInt>(room);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (ret == Z_STREAM_END) {
            a.end = InflateEnd::StreamEnd;
            // zlib has just taken the four bytes of the trailer.
            const std::size_t taken = consumed - zs.avail_in;
            if (check && taken >= 4) {
                const std::uint8_t* t = data.data() + taken - 4;
                const std::uint32_t stored = std::uint32_t{t[0]} << 24 | std::uint32_t{t[1]} << 16 |
                                             std::uint32_t{t[2]} << 8 | std::uint32_t{t[3]};
                if (stored != folivane_support::adler32_update(1, scratch.data.get(), produced)) {
                    a.end = InflateEnd::Error;
                    a.zlib_code = Z_DATA_ERROR;
                    a.message = "incorrect data check";
                }
            }
            break;
        }
        if (ret == Z_OK) continue;
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && consumed == data.size()) {
            a.end = InflateEnd::InputEnded;
            break;
        }
        if (ret == Z_BUF_ERROR) continue;  // no room: grown on the next round
        a.end = InflateEnd::Error;
        a.zlib_code = ret;
        a.message = zs.msg;
        break;
    }
    inflateEnd(&zs);
    if (produced != 0) a.bytes.assign(scratch.data.get(), scratch.data.get() + produced);
    scratch.trim();
    return a;
}

namespace {

bool has_zlib_header(ByteView data) {
    return data.size() >= 2 && (data[0] & 0x0F) == 8 && (data[1] & 0x20) == 0 &&
           (unsigned{data[0]} * 256 + data[1]) % 31 == 0;
}

}  // namespace

Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, OutputLimit limit,
                                          std::uint64_t expected) {
    const LzwFlateParams p = LzwFlateParams::from(params);
    // Each zlib attempt may fill one byte past its limit, which tells a stream
    // that is longer than the limit from one that ends right at it.
    const bool caller_bound = limit.caller_set() && detail::input_cap(p, *limit.max_bytes) < ZLIB_OUTPUT_LIMIT;
    const std::uint64_t cap = caller_bound ? detail::input_cap(p, *limit.max_bytes) : ZLIB_OUTPUT_LIMIT;

    // Data that simply end early keep what they gave; what zlib inflated
    // before an error is not trusted, and the next reading starts afresh.
    Inflated a = inflate(data, 15, cap + 1, expected);
    if (a.end == InflateEnd::Error) a = inflate(data, -15, cap + 1, expected);
    if (a.end == InflateEnd::Full) {
        if (caller_bound) return std::unexpected(DecodeStop::over_limit(a.bytes.size(), *limit.max_bytes));
        folivane_support::log::warn(TARGET, "zlib output exceeds {} bytes, truncating", ZLIB_OUTPUT_LIMIT);
        a.bytes.resize(static_cast<std::size_t>(ZLIB_OUTPUT_LIMIT));
        a.end = InflateEnd::StreamEnd;
    }
    if (a.end != InflateEnd::Error) return detail::finish(std::move(a.bytes), p, limit);

    folivane_support::log::warn(TARGET, "flate stream is broken, decoding with fallback");
    leniency::emit(leniency::FLATE_BROKEN_FALLBACK);
    const ByteView body = has_zlib_header(data) ? data.subspan(2) : data;
    OutputLimit fallback_limit;
    if (limit.caller_set()) fallback_limit.max_bytes = detail::input_cap(p, *limit.max_bytes);
    auto inflated = fallback::FlateStream(body, fallback_limit).decode();
    if (!inflated) {
        if (inflated.error().is_over_limit())
            return std::unexpected(DecodeStop::over_limit(inflated.error().size, *limit.max_bytes));
        return std::unexpected(inflated.error());
    }
    return detail::finish(std::move(*inflated), p, limit);
}

}  // namespace pdf_syntax::filter::lzw_flate::flate
