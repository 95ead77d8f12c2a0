// The regular-expression guard over arbitrary bytes, as a whole script and
// as one pattern: it must never fail, and a reason it gives names one of
// the fixed rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf_xfa/js_runtime/regex_guard.hpp"

namespace {

void check_reason(const std::optional<std::string>& reason) {
    if (!reason) return;
    std::string_view r = *reason;
    if (r.starts_with("new RegExp: ")) r.remove_prefix(12);
    if (!r.starts_with("regex pattern exceeds") && !r.starts_with("nested quantifier on group") &&
        !r.starts_with("overlapping alternation"))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace guard = pdf_xfa::js_runtime::regex_guard;
    check_reason(guard::scan_script_for_redos(text));
    check_reason(guard::pattern_is_dangerous(text));
    return 0;
}
