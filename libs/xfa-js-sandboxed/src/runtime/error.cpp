/*
 * Builds the message of a sandbox error: a prefix for its kind followed by its text, except for
 * cancellation, which has a fixed sentence.
 */
#include "xfa_js_sandboxed/error.hpp"

namespace xfa_js_sandboxed::error {

std::string XfaJsError::display() const {
    switch (kind) {
        case Kind::Runtime:
            return "JavaScript runtime error: " + text;
        case Kind::UnsupportedHostCapability:
            return "host capability not available in XFA sandbox: " + text;
        case Kind::Cancelled:
            return "script execution was cancelled";
        case Kind::Init:
            return "JavaScript engine initialisation failed: " + text;
    }
    // Reached only for a kind that has no case above.
    return text;
}

}  // namespace xfa_js_sandboxed::error
