// Encoders for test data: the other direction of the decoding filters.
#pragma once

#include <zlib.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.hpp"

namespace objkit_test {

// A small LZW encoder: codes of the width the decoder will expect.
inline Bytes lzw_encode(std::string_view text, bool early_change, bool end_code = true) {
    // `bits` collects codes from the high end down and `count` says how many of its low bits are
    // still unwritten. Older bits fall off the top of the 64-bit value once their bytes are out.
    Bytes out;
    std::uint64_t bits = 0;
    unsigned count = 0;
    unsigned emitted = 0;
    const unsigned early = early_change ? 1 : 0;
    auto emit = [&](unsigned code) {
        // A decoder adds its first table entry on the second code after the clear, so it runs one
        // entry behind `next`. Width must follow the decoder's count: with early change the 255th
        // code after the clear is the first of 10 bits (257 + 254 + 1 = 512), without it the
        // 256th.
        const unsigned dec_next = 258 + (emitted >= 1 ? emitted - 1 : 0);
        unsigned width = 9;
        while (width < 12 && dec_next + early >= (1u << width)) ++width;
        bits = (bits << width) | code;
        count += width;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
        ++emitted;
    };
    std::map<std::string, unsigned> table;
    for (unsigned i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    unsigned next = 258;
    emit(256);
    // The clear code itself adds no decoder entry, so counting starts again after it.
    emitted = 0;
    std::string w;
    for (char c : text) {
        std::string wc = w + c;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        emit(table[w]);
        table[wc] = next++;
        w = std::string(1, c);
    }
    // The last match is still pending when the text ends; empty text has none.
    if (!w.empty()) emit(table[w]);
    if (end_code) emit(257);
    // The leftover bits move to the top of the final byte and zeros fill the rest.
    if (count > 0) out.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
    return out;
}

// zlib data of `n` zero bytes, made without holding them all.
inline Bytes zeros_deflated(std::size_t n) {
    z_stream z{};
    deflateInit(&z, 1);
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    Bytes out;
    std::uint8_t buf[1 << 16];
    std::size_t left = n;
    int flush = Z_NO_FLUSH;
    do {
        // Input is refilled only when used up, because a full output buffer can leave part of a
        // chunk unread.
        if (z.avail_in == 0 && left > 0) {
            const std::size_t chunk = std::min(left, zeros.size());
            z.next_in = zeros.data();
            z.avail_in = static_cast<uInt>(chunk);
            left -= chunk;
        }
        // The finish flag goes in together with the last chunk and stays set from then on, as zlib
        // requires. With `n` 0 the first pass already finishes.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_out = buf;
        z.avail_out = sizeof buf;
        deflate(&z, flush);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (!(flush == Z_FINISH && z.avail_out != 0));
    deflateEnd(&z);
    return out;
}

// ASCII85 with the ~> marker.
inline std::string ascii85_encode(std::string_view data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            v = (v << 8) | (k < n ? static_cast<std::uint8_t>(data[i + k]) : 0);
        }
        // Only a full group of zeros shortens to `z`; a short final one must keep its length.
        if (n == 4 && v == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        // A final group of n bytes gives n + 1 characters: "a" is padded to 0x61000000 and becomes
        // "@/".
        out.append(group, n + 1);
    }
    return out + "~>";
}

inline std::string hex_encode(std::string_view data) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    // With plain char, bytes from 0x80 up could give a negative index.
    for (unsigned char c : data) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out + ">";
}

// Literal runs of up to 128 bytes and repeats of up to 128, then EOD.
inline std::string run_length_encode(std::string_view data) {
    std::string out;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == data[i] && run < 128) ++run;
        if (run >= 2) {
            // Length bytes 129 to 255 mean repeats: a run of 2 gives 255, one of 128 gives 129.
            out += static_cast<char>(257 - run);
            out += data[i];
            i += run;
            continue;
        }
        std::size_t lit = 1;
        // A literal stops before a byte that starts a pair, so "abbb" becomes 0 'a' 254 'b' 128.
        while (i + lit < data.size() && lit < 128 && !(i + lit + 1 < data.size() && data[i + lit] == data[i + lit + 1]))
            ++lit;
        out += static_cast<char>(lit - 1);
        out.append(data.substr(i, lit));
        i += lit;
    }
    return out + static_cast<char>(128);
}

// PNG "Up"/"Sub"/"Paeth" rows (the filter type cycling) of `row` bytes each.
inline std::string png_predict(std::string_view data, std::size_t row, std::size_t bpp) {
    std::string out;
    // The row above the first one counts as zeros.
    std::string prev(row, '\0');
    for (std::size_t start = 0; start < data.size(); start += row) {
        const std::string cur(data.substr(start, row));
        const int type = static_cast<int>((start / row) % 5);
        out += static_cast<char>(type);
        for (std::size_t i = 0; i < cur.size(); ++i) {
            const int x = static_cast<std::uint8_t>(cur[i]);
            const int a = i >= bpp ? static_cast<std::uint8_t>(cur[i - bpp]) : 0;
            const int b = static_cast<std::uint8_t>(prev[i]);
            const int c = i >= bpp ? static_cast<std::uint8_t>(prev[i - bpp]) : 0;
            int pred = 0;
            if (type == 1) pred = a;
            if (type == 2) pred = b;
            if (type == 3) pred = (a + b) / 2;
            if (type == 4) {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to left, then up, then upper left; the decoder must choose in the same
                // order.
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            // Differences wrap modulo 256: 3 predicted as 5 is stored as 254.
            out += static_cast<char>((x - pred) & 0xFF);
        }
        // Prediction works from the raw row, not the filtered bytes, since a decoder has the
        // restored row at hand.
        prev = cur;
    }
    return out;
}

// TIFF predictor 2 on 8-bit samples.
inline std::string tiff_predict(std::string_view data, std::size_t row, std::size_t colors) {
    std::string out(data);
    for (std::size_t start = 0; start < data.size(); start += row) {
        // The first `colors` bytes of a row have no left neighbour and stay as they are. With one
        // color, 10 20 30 becomes 10 10 10.
        for (std::size_t i = std::min(start + row, data.size()); i-- > start + colors;) {
            out[i] =
                static_cast<char>(static_cast<std::uint8_t>(data[i]) - static_cast<std::uint8_t>(data[i - colors]));
        }
    }
    return out;
}

}  // namespace objkit_test
