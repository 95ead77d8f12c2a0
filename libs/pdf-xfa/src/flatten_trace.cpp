/*
 * Tracing is on when XFA_FLATTEN_TRACE holds anything but empty text or "0", so "false" enables it
 * too.
 */
#include "pdf_xfa/flatten_trace.hpp"

#include <cstdlib>
#include <string_view>

namespace pdf_xfa::flatten_trace {

bool enabled() {
    const char* value = std::getenv("XFA_FLATTEN_TRACE");
    if (value == nullptr) return false;
    const std::string_view text(value);
    return !text.empty() && text != "0";
}

}  // namespace pdf_xfa::flatten_trace
