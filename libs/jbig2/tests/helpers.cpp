#include "helpers.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace jbig2_test {

bool have_jbig2dec() { return std::system("jbig2dec --version >/dev/null 2>&1") == 0; }

namespace {

std::string temp_path(const char* stem) {
    std::string p = std::string("/tmp/") + stem + "-XXXXXX";
    const int fd = mkstemp(p.data());
    if (fd >= 0) close(fd);
    return p;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::optional<Pixels> decode_jbig2dec(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>* globals) {
    const std::string in = temp_path("jbig2-page"), out = temp_path("jbig2-out");
    std::string g;
    write_file(in, stream);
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
        f.get();
        Pixels p(w, h);
        const std::size_t stride = (w + 7) / 8;
        std::vector<char> row(stride);
        bool ok = true;
        for (std::uint32_t y = 0; y < h && ok; ++y) {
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

}  // namespace jbig2_test
