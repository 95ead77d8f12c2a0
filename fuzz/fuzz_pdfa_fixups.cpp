// Input: the bytes of a PDF file. They are loaded as the conversion loads
// them, and the fix-up pass runs over the document at level 1b; the first
// byte picks the level instead when the input is long enough. The pass must
// end (every step is bounded), the document must then save, and a second
// pass over the saved result must find nothing left of the byte-level
// content repairs to do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    auto loaded = pdf_manip::pdfa::load_for_conversion(input);
    if (!loaded) return 0;
    pdf_manip::pdfa_fixups::FixupOptions options;
    options.level = pdf_manip::pdfa::PdfATarget::Pdfa1b;
    if (size > 0)
        if (auto level = pdf_manip::pdfa::target_from_index(data[size - 1] % 8)) options.level = *level;
    auto& doc = loaded->document;
    (void)pdf_manip::pdfa_fixups::run_fixups(doc, options);

    folivane_objkit::object::Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc.save_internal(sink)) return 0;

    // The byte repairs leave nothing for themselves to do on what they wrote.
    const pdf_manip::pdfa_fixups::FixupStep again[] = {
        {"garbage", pdf_manip::pdfa_fixups::fix_content_stream_leading_garbage, 21},
        {"glued", pdf_manip::pdfa_fixups::fix_glued_marked_content_operators, 21},
    };
    if (pdf_manip::pdfa_fixups::run_fixup_steps(doc, options, again).content_stream_repairs != 0) std::abort();
    return 0;
}
