// One program embedded into one font of a file, for the peer checks of
// font_embed_check.sh where the conversion's own choice by name would pick
// another source (an installed OpenType face for a name the built-in faces
// also answer):
//
//   pdfa_embed_one_run IN OUT FONT_NUMBER FONT_FILE [--part1]
//
// The font is taken as a simple font unless it is a Type0 font (then its
// first descendant carries the descriptor). Saves OUT and prints "embedded"
// or the failure's text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

int main(int argc, char** argv) {
    using namespace pdf_manip::pdfa_fonts;
    if (argc < 5) {
        std::fprintf(stderr, "usage: pdfa_embed_one_run IN OUT FONT_NUMBER FONT_FILE [--part1]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto document = folivane_objkit::document::Document::load_mem(file);
    if (!document) {
        std::fprintf(stderr, "%s: not loaded\n", argv[1]);
        return 1;
    }
    const ObjectId font{static_cast<std::uint32_t>(std::stoul(argv[3])), 0};
    const auto* dict = (*document->get_object(font))->if_dict();
    if (dict == nullptr) {
        std::fprintf(stderr, "object %s is no dictionary\n", argv[3]);
        return 1;
    }
    NonEmbeddedFont target{get_name(*dict, "BaseFont").value_or("Unknown"), get_name(*dict, "Subtype").value_or(""),
                           font, font, false};
    if (target.subtype == "Type0") {
        target.is_type0 = true;
        if (const auto descendant = type0_descendant_id(*document, *dict)) target.descriptor_owner_id = *descendant;
    }
    const bool part1 = argc > 5 && std::string_view(argv[5]) == "--part1";
    const auto done =
        embed_font_on_target(*document, target, FontSource{FontSource::SystemFile{argv[4]}}, {part1, false});
    if (!done) {
        std::printf("%s\n", done.error().to_string().c_str());
        return 1;
    }
    if (auto saved = document->save(argv[2]); !saved) {
        std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
        return 1;
    }
    std::printf("embedded\n");
    return 0;
}
