// The PDF/A clean-up services on real files, for services.sh:
//
//   pdfa_services_run emc FILE     load, then balance marked content over
//                                  every page; prints "load_ms emc_ms
//                                  pages dropped appended"
//   pdfa_services_run frame MIB    the Flate frame search over a zlib
//                                  stream of MIB MiB of zeros (made here in
//                                  pieces); prints the stream's size and
//                                  the result, for a peak-RSS measurement
#include <fmt/format.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_cleanup.hpp"

namespace {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int emc(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    auto doc = folivane_objkit::document::Document::load(path);
    if (!doc) {
        fmt::print(stderr, "{}: {}\n", path, doc.error().message());
        return 1;
    }
    const double load_ms = ms_since(start);
    const auto balance = std::chrono::steady_clock::now();
    const auto counts = pdf_manip::pdfa_cleanup::fix_unbalanced_emc(*doc);
    const double emc_ms = ms_since(balance);
    fmt::print("{:.1f} {:.1f} {} {} {}\n", load_ms, emc_ms, doc->get_pages().size(), counts.dropped, counts.appended);
    return 0;
}

int frame(std::size_t mib) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return 1;
    std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<std::uint8_t> bomb;
    std::vector<Bytef> buf(1 << 16);
    for (std::size_t i = 0; i < mib; ++i) {
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(zeros.size());
        const int flush = i + 1 == mib ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            bomb.insert(bomb.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const auto start = std::chrono::steady_clock::now();
    const auto length = pdf_manip::inline_image::flate_frame_length(bomb);
    fmt::print("stream {} bytes, frame length {}, {:.0f} ms\n", bomb.size(),
               length ? std::to_string(*length) : std::string("none"), ms_since(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "emc") return emc(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "frame") return frame(std::strtoul(argv[2], nullptr, 10));
    fmt::print(stderr, "usage: pdfa_services_run emc FILE | frame MIB\n");
    return 2;
}
