/*
 * Maps PDF/A targets to and from their index and short name through one table; an unknown index or
 * name gives no target, while a target outside the table is named "2b".
 */
#include <array>

#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_target.hpp"

namespace pdf_manip::pdfa {

namespace {

// An entry's position is its enumerator's value, so reordering changes which target a name
// selects.
constexpr std::array<std::string_view, 8> NAMES = {"1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u"};

}  // namespace

std::optional<PdfATarget> target_from_index(std::uint32_t index) {
    if (index >= NAMES.size()) return std::nullopt;
    return static_cast<PdfATarget>(index);
}

std::optional<PdfATarget> target_from_name(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (folivane_support::text::ascii_eq_ignore_case(NAMES[i], name)) return static_cast<PdfATarget>(i);
    return std::nullopt;
}

std::string_view target_name(PdfATarget target) {
    const auto i = static_cast<std::size_t>(target);
    return i < NAMES.size() ? NAMES[i] : std::string_view("2b");
}

}  // namespace pdf_manip::pdfa
