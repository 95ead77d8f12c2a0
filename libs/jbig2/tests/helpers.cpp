/*
 * Checks an encoded JBIG2 stream by decoding it and comparing pixels. expect_round_trip stores the
 * input through save_seed, decodes it in process in both drawing modes, and then may pass it to
 * decode_jbig2dec. That last step exchanges data with the external program through files under
 * /tmp and parses the bitmap it writes.
 */
#include "helpers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace jbig2_test {

bool have_jbig2dec() { return std::system("jbig2dec --version >/dev/null 2>&1") == 0; }

namespace {

std::string temp_path(const char* stem) {
    std::string p = std::string("/tmp/") + stem + "-XXXXXX";
    // mkstemp fills in the X's in place and creates the file, so the name is taken from here on;
    // only the path is needed afterwards.
    const int fd = mkstemp(p.data());
    if (fd >= 0) close(fd);
    return p;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::optional<Pixels> decode_jbig2dec(const std::vector<std::uint8_t>& stream,
                                      const std::vector<std::uint8_t>* globals) {
    const std::string in = temp_path("jbig2-page"), out = temp_path("jbig2-out");
    std::string g;
    write_file(in, stream);
    // The globals file has to precede the page file among the arguments.
    std::string cmd = "jbig2dec -q -e -t pbm -o " + out + " ";
    if (globals) {
        g = temp_path("jbig2-globals");
        write_file(g, *globals);
        cmd += g + " ";
    }
    cmd += in + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    std::optional<Pixels> result;
    std::ifstream f(out, std::ios::binary);
    std::string magic;
    std::uint32_t w = 0, h = 0;
    if (rc == 0 && f >> magic >> w >> h && magic == "P4") {
        // Extraction of h stops before the one whitespace byte that ends the header; unskipped, it
        // would shift every row by a byte.
        f.get();
        Pixels p(w, h);
        // Rows are padded to whole bytes with the leftmost pixel in the high bit: width 77 takes
        // 10 bytes, and x = 9 is bit 6 of byte 1.
        const std::size_t stride = (w + 7) / 8;
        std::vector<char> row(stride);
        bool ok = true;
        for (std::uint32_t y = 0; y < h && ok; ++y) {
            // A short read leaves result empty, so a truncated picture counts as a failed decode.
            ok = static_cast<bool>(f.read(row.data(), static_cast<std::streamsize>(stride)));
            for (std::uint32_t x = 0; x < w && ok; ++x)
                p.set(x, y, (static_cast<std::uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1);
        }
        if (ok) result = std::move(p);
    }
    if (std::getenv("JBIG2_TEST_KEEP")) {
        std::fprintf(stderr, "kept %s %s %s\n", in.c_str(), out.c_str(), g.c_str());
        return result;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (!g.empty()) std::remove(g.c_str());
    return result;
}

void save_seed(const std::string& name, const std::vector<std::uint8_t>& globals,
               const std::vector<std::uint8_t>& stream) {
    const char* dir = std::getenv("JBIG2_SEED_DIR");
    if (!dir) return;
    std::string file = name;
    // "a/b 1" becomes "a-b-1", which keeps the seed directly inside dir. The cast matters because
    // isalnum is undefined for negative char values.
    for (char& ch : file)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
    std::vector<std::uint8_t> bytes = u32(static_cast<std::uint32_t>(globals.size()));
    bytes.insert(bytes.end(), globals.begin(), globals.end());
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    write_file(std::string(dir) + "/" + file, bytes);
}

void expect_round_trip(const std::string& name, const std::vector<std::uint8_t>& stream,
                       const std::vector<std::uint8_t>& globals, const Pixels& expected, bool peer) {
    SCOPED_TRACE(name);
    save_seed(name, globals, stream);
    std::optional<std::span<const std::uint8_t>> g;
    if (!globals.empty()) g = std::span<const std::uint8_t>(globals);
    for (bool direct : {true, false}) {
        const auto ours = decode_ours(stream, g, direct);
        // ASSERT leaves the function, so a failed decode also skips the remaining mode and
        // jbig2dec.
        ASSERT_TRUE(ours.has_value()) << "direct " << direct;
        EXPECT_TRUE(*ours == expected) << "direct " << direct;
    }
    // Static, so the program is probed for once per process.
    static const bool installed = have_jbig2dec();
    if (installed && peer) {
        const auto theirs = decode_jbig2dec(stream, globals.empty() ? nullptr : &globals);
        ASSERT_TRUE(theirs.has_value()) << "jbig2dec failed";
        EXPECT_TRUE(*theirs == expected) << "jbig2dec differs";
    }
}

}  // namespace jbig2_test
