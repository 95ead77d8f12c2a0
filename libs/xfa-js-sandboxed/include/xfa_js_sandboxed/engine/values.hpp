// The values that cross the JavaScript engine's interface: what a host native
// receives and answers, what a script or a kept method returns, and why it
// did not complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace xfa_js_sandboxed::engine {

// One argument of a call from script to a host native: the guest's string and
// number conversions of it. `present` is set for every argument that arrived.
struct Arg {
    std::string text;
    double number = 0;
    bool present = false;
};
using Args = std::vector<Arg>;

// The result of a host native; the alternatives carry the record tags 0 to 5
// in this order.
struct RetNone {
    bool operator==(const RetNone&) const = default;
};
using Ret = std::variant<RetNone, bool, std::int64_t, std::string, std::vector<std::int32_t>, std::vector<std::string>>;

using NativeFn = std::function<Ret(const Args&)>;

// One argument that the host passes to a kept script method.
using In = std::variant<std::string, bool, std::vector<std::string>>;

// The completion value of a script or a call.
struct OutUndefined {
    bool operator==(const OutUndefined&) const = default;
};
struct OutNull {
    bool operator==(const OutNull&) const = default;
};
struct OutOther {
    bool operator==(const OutOther&) const = default;
};
using Out = std::variant<OutUndefined, OutNull, bool, double, std::string, OutOther>;

// Why a script or call did not complete.
struct Fail {
    enum class Kind { Threw, Limit, Memory };
    Kind kind = Kind::Threw;
    std::string message;
    bool operator==(const Fail&) const = default;
};

// "Threw(\"…\")" and so on: the variant's name and the message as a quoted
// literal with backslash escapes.
std::string debug_text(const Fail& fail);

}  // namespace xfa_js_sandboxed::engine
