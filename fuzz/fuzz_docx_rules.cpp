// Reads the input as a page's content and collects its ruling lines: every
// rule is horizontal or vertical with its ends in order, and there are never
// more than the limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf_docx/rules.hpp"

namespace fuzz_docx_rules_local {

bool ordered(const pdf_docx::rules::Rule& r) {
    // A rule holds what the path held: NaN ends compare false, infinite ones are kept.
    const bool horizontal = r.y0 == r.y1 && r.x0 <= r.x1;
    const bool vertical = r.x0 == r.x1 && r.y0 <= r.y1;
    return horizontal || vertical || std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1);
}

}  // namespace fuzz_docx_rules_local

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rules = pdf_docx::rules::content_rules(std::span(data, size));
    if (rules.size() > pdf_docx::rules::MAX_RULES) std::abort();
    for (const auto& r : rules)
        if (!fuzz_docx_rules_local::ordered(r)) std::abort();
    return 0;
}
