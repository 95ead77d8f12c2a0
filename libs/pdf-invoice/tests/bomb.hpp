// A zlib stream that inflates a few bytes per 258 output bytes: one dynamic
// Huffman block whose only symbols are the literal 0, the length 258 at
// distance 1 (one bit each) and the end of the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace invoice_test {

// What flate_bomb(target) inflates to: a zero byte and whole runs of 258.
inline std::size_t flate_bomb_size(std::size_t target) { return 1 + (target - 1) / 258 * 258; }

inline std::string flate_bomb(std::size_t target) {
    std::string out = "\x78\x01";
    std::uint32_t acc = 0;
    int bits = 0;
    auto put = [&](std::uint32_t value, int count) {  // LSB first, as deflate packs
        acc |= value << bits;
        bits += count;
        while (bits >= 8) {
            out.push_back(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    auto code = [&](std::uint32_t value, int count) {  // Huffman codes go MSB first
        for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
    };
    put(1, 1);   // last block
    put(2, 2);   // dynamic Huffman codes
    put(29, 5);  // 286 literal/length codes
    put(0, 5);   // 1 distance code
    put(14, 4);  // 18 code-length codes, in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const int lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int l : lengths) put(static_cast<std::uint32_t>(l), 3);
    // Code-length codes: 18 = "0", 1 = "10", 2 = "11".
    auto zeros = [&](int n) {  // symbol 18: 11 to 138 zero lengths
        code(0, 1);
        put(static_cast<std::uint32_t>(n - 11), 7);
    };
    code(3, 2);  // literal 0: length 2
    zeros(138);
    zeros(117);  // literals 1..255
    code(3, 2);  // end of block: length 2
    zeros(28);   // lengths 257..284
    code(2, 2);  // length 258 (symbol 285): length 1
    code(2, 2);  // distance code 0: length 1
    // Literal/length codes: 285 = "0", 0 = "10", 256 = "11"; distance 0 = "0".
    code(2, 2);  // the literal zero
    std::size_t runs = (target - 1) / 258;
    // Each run is two zero bits: align to a byte, then whole zero bytes.
    while (runs > 0 && bits != 0) {
        put(0, 2);
        --runs;
    }
    out.append(runs / 4, '\0');
    for (std::size_t i = 0; i < runs % 4; ++i) put(0, 2);
    code(3, 2);  // end of block
    if (bits) put(0, 8 - bits);
    // Adler-32 of the output: 1 zero byte and the runs, all zeros.
    const std::uint64_t n = flate_bomb_size(target);
    const std::uint32_t a = 1;
    const std::uint32_t b = static_cast<std::uint32_t>(n % 65521);
    const std::uint32_t adler = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((adler >> shift) & 0xFF));
    return out;
}

}  // namespace invoice_test
