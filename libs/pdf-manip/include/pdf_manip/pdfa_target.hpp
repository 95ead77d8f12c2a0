// The PDF/A levels a conversion can aim at, in the converter's own order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pdf_manip::pdfa {

// The numbering is the converter's (callers store and pass it as a number),
// not the order of the parts: 1b comes before 1a.
enum class PdfATarget : std::uint8_t {
    Pdfa1b = 0,
    Pdfa1a = 1,
    Pdfa2b = 2,
    Pdfa2a = 3,
    Pdfa2u = 4,
    Pdfa3b = 5,
    Pdfa3a = 6,
    Pdfa3u = 7,
};

// 1, 2 or 3.
constexpr int part(PdfATarget target) {
    switch (target) {
        case PdfATarget::Pdfa1b:
        case PdfATarget::Pdfa1a:
            return 1;
        case PdfATarget::Pdfa2b:
        case PdfATarget::Pdfa2a:
        case PdfATarget::Pdfa2u:
            return 2;
        case PdfATarget::Pdfa3b:
        case PdfATarget::Pdfa3a:
        case PdfATarget::Pdfa3u:
            return 3;
    }
    return 2;
}

// 'A', 'B' or 'U'.
constexpr char conformance(PdfATarget target) {
    switch (target) {
        case PdfATarget::Pdfa1a:
        case PdfATarget::Pdfa2a:
        case PdfATarget::Pdfa3a:
            return 'A';
        case PdfATarget::Pdfa2u:
        case PdfATarget::Pdfa3u:
            return 'U';
        case PdfATarget::Pdfa1b:
        case PdfATarget::Pdfa2b:
        case PdfATarget::Pdfa3b:
            return 'B';
    }
    return 'B';
}

// The level from its number in the converter's order (0..7).
std::optional<PdfATarget> target_from_index(std::uint32_t index);
// The level from its short name ("1a", "1b", "2a", "2b", "2u", "3a", "3b",
// "3u"; case-insensitive).
std::optional<PdfATarget> target_from_name(std::string_view name);
// "1b", "2u", ...
std::string_view target_name(PdfATarget target);

}  // namespace pdf_manip::pdfa
