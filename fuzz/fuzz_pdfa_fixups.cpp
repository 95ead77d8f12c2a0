// Input: the bytes of a PDF file. They are loaded as the conversion loads
// them, and the fix-up pass runs over the document at level 1b; the first
// byte picks the level instead when the input is long enough. The pass must
// end (every step is bounded), the document must then save, and the byte
// and token repairs run twice more must find nothing to do the second time.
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

    // The byte and token repairs leave nothing for themselves to do on what
    // they wrote. (Later steps of the pass may give them work again: a
    // removed operator leaves its line feed, which may come first.)
    const pdf_manip::pdfa_fixups::FixupStep again[] = {
        {"garbage", pdf_manip::pdfa_fixups::fix_content_stream_leading_garbage, 21},
        {"glued", pdf_manip::pdfa_fixups::fix_glued_marked_content_operators, 21},
        {"concatenated", pdf_manip::pdfa_fixups::fix_concatenated_operators, 34},
        {"non-finite", pdf_manip::pdfa_fixups::fix_non_finite_numbers_in_streams, 22},
    };
    (void)pdf_manip::pdfa_fixups::run_fixup_steps(doc, options, again);
    const auto second = pdf_manip::pdfa_fixups::run_fixup_steps(doc, options, again);
    if (second.content_stream_repairs != 0 || second.graphics_operators_fixed != 0 || second.content_numbers_fixed != 0)
        std::abort();
    return 0;
}
