// One fix-up step run over a document at a level, with what it counted and
// the warnings it gave.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"

namespace fixups_test {

struct StepRun {
    std::uint64_t count = 0;
    std::vector<std::string> warnings;
};

// `unwrapped_opentype`: the OpenType programs the font steps would have
// unwrapped before the pass.
inline StepRun run_step(folivane_objkit::document::Document& doc,
                        std::uint64_t (*step)(pdf_manip::pdfa_fixups::FixupContext&),
                        pdf_manip::pdfa::PdfATarget level = pdf_manip::pdfa::PdfATarget::Pdfa2b,
                        const std::map<folivane_objkit::object::ObjectId, pdf_manip::pdfa_fonts::UnwrappedOpenType>*
                            unwrapped_opentype = nullptr) {
    StepRun run;
    pdf_manip::pdfa_fixups::FixupOptions options;
    options.level = level;
    options.unwrapped_opentype = unwrapped_opentype;
    options.warn = [&](std::string text) { run.warnings.push_back(std::move(text)); };
    pdf_manip::pdfa_fixups::FixupContext context(doc, options);
    run.count = step(context);
    return run;
}

}  // namespace fixups_test
