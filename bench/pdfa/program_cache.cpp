// The decoded-program cache of the PDF/A font steps on real files: every
// font descriptor's program read forty times through read_embedded_font_data
// (about as often as the font steps read each one in a conversion), once
// decoding every time and once through one conversion's ProgramCache.
//
//   pdfa_program_cache [--reads N] FILE...
//
// Prints per file the programs, their decoded megabytes and both times
// (median of 3), and the decodes the cache made.
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

int main(int argc, char** argv) {
    namespace fonts = pdf_manip::pdfa_fonts;
    int reads = 40;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--reads" && i + 1 < argc) {
            reads = std::stoi(argv[++i]);
        } else {
            files.emplace_back(arg);
        }
    }
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto document = folivane_objkit::document::Document::load_mem(bytes);
        if (!document) {
            fmt::print("{}: not loaded\n", path);
            continue;
        }
        std::vector<folivane_objkit::object::ObjectId> descriptors;
        for (const auto& [id, object] : std::as_const(document->objects))
            if (fonts::embedded_font_program_key(*document, id)) descriptors.push_back(id);
        std::size_t decoded_bytes = 0;
        for (const auto id : descriptors)
            decoded_bytes += fonts::read_embedded_font_data(*document, id).value_or(fonts::Bytes{}).size();
        const double uncached = pdfa_bench::median_ms(3, [&] {
            for (int r = 0; r < reads; ++r)
                for (const auto id : descriptors) (void)fonts::read_embedded_font_data(*document, id);
        });
        std::uint64_t decodes = 0;
        const double cached = pdfa_bench::median_ms(3, [&] {
            fonts::ProgramCache cache;
            for (int r = 0; r < reads; ++r)
                for (const auto id : descriptors) (void)fonts::read_embedded_font_data(*document, id, &cache);
            decodes = cache.decodes();
        });
        fmt::print(
            "{}: {} programs, {:.1f} MB decoded, {} reads each: {:.1f} ms decoding every time, {:.1f} ms "
            "with the cache ({} decodes)\n",
            path, descriptors.size(), static_cast<double>(decoded_bytes) / 1e6, reads, uncached, cached, decodes);
    }
    return 0;
}
