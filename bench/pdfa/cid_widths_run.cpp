// The width steps alone on one file, for cid_widths_check.py and
// simple_widths_check.sh:
//
//   pdfa_cid_widths_run IN OUT STEP...     STEP: tt_cid_widths, cff_widths,
//                                          missing_widths, width_mismatches,
//                                          symbolic_widths, remaining_tt_widths
//                                          or custom_cff_enc_widths
//
// Runs the steps in the order given, saves the document to OUT and prints
// "STEP count" and the steps' warnings.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"

// Applies the named width steps one after another to a single document held in memory, so a step
// sees what the earlier ones changed, and the order on the command line matters. The document is
// written once, after the last step. Exit status 2 means bad usage or an unknown step, 1 a failed
// load or save.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pdfa_cid_widths_run IN OUT STEP...\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto document = folivane_objkit::document::Document::load_mem(file);
    if (!document) {
        std::fprintf(stderr, "%s: not loaded\n", argv[1]);
        return 1;
    }
    std::vector<std::string> warnings;
    for (int i = 3; i < argc; ++i) {
        const std::string_view step = argv[i];
        std::uint64_t count = 0;
        if (step == "tt_cid_widths") {
            // The one step here that is handed the warnings list.
            count = pdf_manip::pdfa_fonts::fix_truetype_cid_widths(*document, &warnings);
        } else if (step == "cff_widths") {
            count = pdf_manip::pdfa_fonts::fix_cff_widths(*document);
        } else if (step == "missing_widths") {
            count = pdf_manip::pdfa_fonts::fix_missing_simple_font_widths(*document);
        } else if (step == "width_mismatches") {
            count = pdf_manip::pdfa_fonts::fix_font_width_mismatches(*document, false);
        } else if (step == "symbolic_widths") {
            count = pdf_manip::pdfa_fonts::fix_symbolic_font_widths(*document, false);
        } else if (step == "remaining_tt_widths") {
            count = pdf_manip::pdfa_fonts::fix_remaining_tt_width_mismatches(*document);
        } else if (step == "custom_cff_enc_widths") {
            count = pdf_manip::pdfa_fonts::fix_custom_cff_encoding_widths(*document);
        } else {
            std::fprintf(stderr, "unknown step %s\n", argv[i]);
            // Leaves before the save, so a misspelt step writes no OUT, even though the counts of
            // the steps before it are already printed.
            return 2;
        }
        // The cast makes the argument match %llu on platforms where std::uint64_t is unsigned
        // long.
        std::printf("%s %llu\n", argv[i], static_cast<unsigned long long>(count));
    }
    // Comes after all the counts and before the save, so the warnings are printed even when saving
    // fails.
    for (const auto& w : warnings) std::printf("warning: %s\n", w.c_str());
    if (!document->save(argv[2])) {
        std::fprintf(stderr, "%s: not saved\n", argv[2]);
        return 1;
    }
    return 0;
}
