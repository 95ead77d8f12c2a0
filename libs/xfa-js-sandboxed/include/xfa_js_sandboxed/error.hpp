// Why an evaluation of the AcroForm event runtime, or its creation, failed.
#pragma once

#include <string>

namespace xfa_js_sandboxed::error {

struct XfaJsError {
    enum class Kind { Runtime, UnsupportedHostCapability, Cancelled, Init };
    Kind kind = Kind::Runtime;
    // Runtime: the script's error message; UnsupportedHostCapability: the
    // capability; Init: the reason; Cancelled: empty.
    std::string text;

    static XfaJsError runtime(std::string message) { return {Kind::Runtime, std::move(message)}; }
    static XfaJsError unsupported(std::string capability) {
        return {Kind::UnsupportedHostCapability, std::move(capability)};
    }
    static XfaJsError cancelled() { return {Kind::Cancelled, {}}; }
    static XfaJsError init(std::string reason) { return {Kind::Init, std::move(reason)}; }

    // "JavaScript runtime error: …", "host capability not available in XFA
    // sandbox: …", "script execution was cancelled", "JavaScript engine
    // initialisation failed: …".
    std::string display() const;
    friend bool operator==(const XfaJsError&, const XfaJsError&) = default;
};

}  // namespace xfa_js_sandboxed::error
