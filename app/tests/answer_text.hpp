#pragma once
// The one-line form of a command's answer that the command tests compare.

#include <string>

#include "folivane_lib/commands/invocation.hpp"

namespace app_test {

// "ok:{json}", "err:{json}" or "bytes:{n}".
inline std::string show(const folivane_lib::commands::Answer& a) {
    using folivane_lib::commands::AnswerKind;
    switch (a.kind) {
        case AnswerKind::Json:
            return "ok:" + a.json;
        case AnswerKind::Reject:
            return "err:" + a.json;
        case AnswerKind::Bytes:
            return "bytes:" + std::to_string(a.head.size() + a.bytes.size());
    }
    return "?";
}

}  // namespace app_test
