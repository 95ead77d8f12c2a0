// The default-appearance parser over arbitrary text (invalid UTF-8, odd
// white space, numbers of any form): it never fails and keeps its shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "folivane_forms/appearance.hpp"
#include "folivane_forms/metrics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto da = folivane_forms::appearance::parse_da(text);
    const std::size_t n = da.color.size();
    if (da.color_operator.has_value() != (n != 0)) std::abort();
    if (da.color_operator && !((*da.color_operator == "g" && n == 1) || (*da.color_operator == "rg" && n == 3) ||
                               (*da.color_operator == "k" && n == 4)))
        std::abort();
    if (da.font_name) (void)folivane_forms::metrics::from_font_name(*da.font_name);
    return 0;
}
