// Bytes as the ToUnicode CMap of a font, read by the PDF/A font steps' two
// whole-entry readers (simple fonts' completion and Type0 fonts' codes), the
// blank-entry reader and the forbidden-value repair: never a crash or a
// hang, and never more entries than the readers' cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pdf_manip::pdfa_fonts;
    namespace object = folivane_objkit::object;
    const std::span bytes(data, size);
    if (tounicode_entries(bytes).size() > TOUNICODE_ENTRY_LIMIT) std::abort();
    (void)tounicode_blank_entries(bytes);
    (void)fix_tounicode_forbidden_text(bytes);
    folivane_objkit::document::Document document;
    object::Dictionary font;
    font.set("ToUnicode",
             object::Object(object::Stream(object::Dictionary(), object::Bytes(bytes.begin(), bytes.end()))));
    (void)tounicode_cid_characters(document, font);
    return 0;
}
