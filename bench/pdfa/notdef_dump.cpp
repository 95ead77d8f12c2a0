// The .notdef repairs of simple fonts on files, for used_codes_check.py,
// blank_space_check.py and notdef_check.py to hold against mutool, fontTools
// and the PDF tools:
//
//   pdfa_notdef_dump used FILE         the census: "NUM GEN<TAB>hex codes" per font
//   pdfa_notdef_dump blank IN OUT      add_blank_space_glyph on every Type1 and
//                                      MMType1 font, saved as OUT; "NUM GEN added"
//                                      or "NUM GEN none" per font
//   pdfa_notdef_dump notdef_refs IN OUT
//                                      the step alone, saved as OUT; prints the
//                                      count, then each warning
//   pdfa_notdef_dump simple_range_notdef IN OUT
//                                      the same for that step: the two
//                                      stream counts, then each warning
//   pdfa_notdef_dump cid_notdef IN OUT
//                                      the same for that step: the stream
//                                      count, then each warning
//   pdfa_notdef_dump subset_missing_glyphs IN OUT
//   pdfa_notdef_dump symbolic_notdef IN OUT
//                                      the same for those steps: the stream
//                                      count, then each warning
//   pdfa_notdef_dump containers FILE   the text containers: "page|form NUM
//                                      GEN" and, per font of its map,
//                                      "<TAB>NAME NUM GEN"
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/containers.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/notdef_text.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::document::Document;

int used(const char* path) {
    auto document = Document::load(path);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    for (const auto& [id, codes] : collect_simple_font_used_codes(*document)) {
        std::string hex;
        for (const std::uint32_t c : codes) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", c & 0xFF);
            hex += digits;
        }
        std::printf("%u %u\t%s\n", id.number, id.generation, hex.c_str());
    }
    return 0;
}

int save(Document& document, const char* path) {
    if (auto saved = document.save(path); !saved) {
        std::fprintf(stderr, "cannot save %s\n", path);
        return 1;
    }
    return 0;
}

int blank(const char* in, const char* out) {
    auto document = Document::load(in);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", in);
        return 1;
    }
    std::vector<ObjectId> fonts;
    for (const auto& [id, object] : document->objects)
        if (const auto* dict = object.if_dict(); dict != nullptr && is_font_dict(*dict)) {
            const auto subtype = get_name(*dict, "Subtype");
            if (subtype == "Type1" || subtype == "MMType1") fonts.push_back(id);
        }
    for (const ObjectId id : fonts)
        std::printf("%u %u %s\n", id.number, id.generation, add_blank_space_glyph(*document, id) ? "added" : "none");
    return save(*document, out);
}

int notdef_refs(const char* in, const char* out) {
    auto document = Document::load(in);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", in);
        return 1;
    }
    std::vector<std::string> warnings;
    std::printf("notdef_refs %llu\n", static_cast<unsigned long long>(fix_notdef_glyph_refs(*document, &warnings)));
    for (const auto& warning : warnings) std::printf("warning %s\n", warning.c_str());
    return save(*document, out);
}

int simple_range_notdef(const char* in, const char* out) {
    auto document = Document::load(in);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", in);
        return 1;
    }
    std::vector<std::string> warnings;
    const auto [range, control] = fix_simple_font_streams(*document, &warnings);
    std::printf("simple_range_notdef %llu %llu\n", static_cast<unsigned long long>(range),
                static_cast<unsigned long long>(control));
    for (const auto& warning : warnings) std::printf("warning %s\n", warning.c_str());
    return save(*document, out);
}

int cid_notdef(const char* in, const char* out) {
    auto document = Document::load(in);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", in);
        return 1;
    }
    std::vector<std::string> warnings;
    std::printf("cid_notdef %llu\n", static_cast<unsigned long long>(fix_cid_font_notdef(*document, &warnings)));
    for (const auto& warning : warnings) std::printf("warning %s\n", warning.c_str());
    return save(*document, out);
}

// One of the steps that count the streams they rewrote.
int counting_step(const char* name, std::uint64_t (*step)(Document&, pdf_manip::pdfa_fonts::FontWarnings),
                  const char* in, const char* out) {
    auto document = Document::load(in);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", in);
        return 1;
    }
    std::vector<std::string> warnings;
    std::printf("%s %llu\n", name, static_cast<unsigned long long>(step(*document, &warnings)));
    for (const auto& warning : warnings) std::printf("warning %s\n", warning.c_str());
    return save(*document, out);
}

int containers(const char* path) {
    auto document = Document::load(path);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    for (const ContentContainer& container : collect_notdef_content_containers(*document)) {
        std::printf("%s %u %u\n", container.kind == ContentContainer::Kind::Page ? "page" : "form", container.id.number,
                    container.id.generation);
        if (const auto map = resolve_notdef_container_font_map(*document, container))
            for (const auto& [name, id] : *map) std::printf("\t%s %u %u\n", name.c_str(), id.number, id.generation);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view kind = argc > 1 ? argv[1] : "";
    if (kind == "used" && argc == 3) return used(argv[2]);
    if (kind == "blank" && argc == 4) return blank(argv[2], argv[3]);
    if (kind == "notdef_refs" && argc == 4) return notdef_refs(argv[2], argv[3]);
    if (kind == "simple_range_notdef" && argc == 4) return simple_range_notdef(argv[2], argv[3]);
    if (kind == "cid_notdef" && argc == 4) return cid_notdef(argv[2], argv[3]);
    if (kind == "subset_missing_glyphs" && argc == 4)
        return counting_step("subset_missing_glyphs", fix_type1_subset_missing_glyphs, argv[2], argv[3]);
    if (kind == "symbolic_notdef" && argc == 4)
        return counting_step("symbolic_notdef", fix_symbolic_font_notdef_streams, argv[2], argv[3]);
    if (kind == "containers" && argc == 3) return containers(argv[2]);
    std::fprintf(stderr,
                 "usage: pdfa_notdef_dump used FILE | blank IN OUT | notdef_refs IN OUT | simple_range_notdef IN OUT "
                 "| cid_notdef IN OUT | subset_missing_glyphs IN OUT | symbolic_notdef IN OUT | containers FILE\n");
    return 2;
}
