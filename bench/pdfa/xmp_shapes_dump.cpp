// pdfa_xmp_shapes_dump [--part N] FILE: the predefined properties in
// element form that the value-shape stage of the XMP pass meets in FILE's
// packet, one tab-separated line each: the name, and the containers its
// value holds as the stage sees them ("Alt", "Seq", "Bag", joined by "+",
// or "none"). xmp_shapes_peer.py (tests/fixtures/pdfa) compares these
// lines with what lxml finds in the same packet.
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_engine/document.hpp"
#include "xmp/pass.hpp"

int main(int argc, char** argv) {
    int part = 1;
    int arg = 1;
    if (argc == 4 && std::string_view(argv[1]) == "--part") {
        part = std::atoi(argv[2]);
        arg = 3;
    }
    if (argc != arg + 1 || part < 1 || part > 4) {
        fmt::print(stderr, "usage: pdfa_xmp_shapes_dump [--part N] FILE\n");
        return 2;
    }
    std::ifstream in(argv[arg], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto doc = pdf_engine::document::PdfDocument::open_with(pdf_syntax::SharedBytes::from_vector(std::move(bytes)),
                                                            pdf_engine::document::OpenOptions{});
    if (!doc) {
        fmt::print("open-error\n");
        return 1;
    }
    const auto packet = pdf_compliance::check::get_xmp_metadata(doc->pdf());
    if (!packet) return 0;
    const auto text = pdf_compliance::check::xmp_packet_text(*packet);
    if (!text) {
        fmt::print("not-text\n");
        return 1;
    }
    pdf_compliance::xmp::walk_predefined_elements(
        *text, static_cast<std::uint8_t>(part), [](std::string_view) { return false; },
        [](const pdf_compliance::xmp::PredefinedElement& e) {
            std::string containers;
            for (const auto& [on, name] : {std::pair{e.alt, "Alt"}, std::pair{e.seq, "Seq"}, std::pair{e.bag, "Bag"}}) {
                if (!on) continue;
                if (!containers.empty()) containers += '+';
                containers += name;
            }
            fmt::print("{}\t{}\n", e.name, containers.empty() ? "none" : containers);
        });
    return 0;
}
