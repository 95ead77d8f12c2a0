/*
 * Gives a PDF/A profile its short name; a value outside the three cases comes back as "A2b".
 */
#include "folivane/compliance.hpp"

namespace folivane::compliance {

std::string_view to_string(PdfAProfile profile) {
    switch (profile) {
        case PdfAProfile::A1b:
            return "A1b";
        case PdfAProfile::A2b:
            return "A2b";
        case PdfAProfile::A3b:
            return "A3b";
    }
    return "A2b";
}

}  // namespace folivane::compliance
