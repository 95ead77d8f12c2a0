// The completion value of one evaluation of the AcroForm event runtime.
#pragma once

#include <string>
#include <variant>

namespace xfa_js_sandboxed::value {

struct Undefined {
    bool operator==(const Undefined&) const = default;
};
struct Object {
    bool operator==(const Object&) const = default;
};
// Number, Bool, Undefined, Object, String.
using JsValue = std::variant<double, bool, Undefined, Object, std::string>;

}  // namespace xfa_js_sandboxed::value
