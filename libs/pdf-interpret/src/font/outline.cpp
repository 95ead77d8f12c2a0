/*
 * Gathers an OpenType program's metrics, weight and style, together with the caller's flag bits,
 * name and cache key, into one OutlineFontData record.
 */
#include "pdf_interpret/font/outline.hpp"

#include <cmath>

#include "folivane_support/num.hpp"

namespace pdf_interpret::font::outline {

std::optional<std::uint32_t> round_weight(double weight) {
    // NaN needs a test of its own, since NaN <= 0 is false.
    if (std::isnan(weight) || weight <= 0) return std::nullopt;
    const auto rounded = folivane_support::num::saturating_cast<std::uint32_t>(std::round(weight));
    // A weight such as 0.4 passes the first test and then rounds to 0, so zero is tested again.
    if (rounded == 0) return std::nullopt;
    return rounded;
}

OutlineFontData open_type_font_data(const blob::OpenTypeFontBlob& program, std::optional<std::uint32_t> flags,
                                    cache::Key identity, std::optional<std::string> name) {
    OutlineFontData data;
    if (auto m = program.metrics()) {
        data.ascent = m->ascent;
        data.descent = m->descent;
        data.cap_height = m->cap_height;
        data.x_height = m->x_height;
    }
    data.program = program.data();
    data.font_identity = identity;
    data.name = std::move(name);
    if (auto w = program.weight_class()) data.weight = round_weight(*w);
    const std::uint32_t f = flags.value_or(0);
    // Either source is enough: a set bit or the program's own style.
    data.italic = (f & 64u) != 0 || program.is_italic_style();
    data.serif = (f & 2u) != 0;
    data.fixed_pitch = (f & 1u) != 0 || program.is_monospace();
    return data;
}

}  // namespace pdf_interpret::font::outline
