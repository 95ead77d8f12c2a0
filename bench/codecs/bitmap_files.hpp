// Reading and writing the plain files the JBIG2 bench tools trade in: a
// 1-bit page as a binary PBM (P4), and coded bytes as they are.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "encoder/encoder.hpp"

namespace jbig2_bench {

// A binary PBM of at least one pixel; false on any other file.
inline bool read_pbm(const std::string& path, jbig2_test::Pixels& out) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    std::uint32_t w = 0, h = 0;
    if (!(f >> magic >> w >> h) || magic != "P4" || w == 0 || h == 0) return false;
    f.get();
    out = jbig2_test::Pixels(w, h);
    const std::size_t stride = (w + 7) / 8;
    std::string row(stride, '\0');
    for (std::uint32_t y = 0; y < h; ++y) {
        if (!f.read(row.data(), static_cast<std::streamsize>(stride))) return false;
        for (std::uint32_t x = 0; x < w; ++x)
            out.set(x, y, (static_cast<unsigned char>(row[x / 8]) >> (7 - x % 8)) & 1);
    }
    return true;
}

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace jbig2_bench
