#include "folivane_lib/dialog_path.hpp"

#include <cctype>

namespace folivane_lib {

DialogResult dialog_result_of(std::string_view answer) {
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (!answer.empty() && std::isalpha(static_cast<unsigned char>(answer.front()))) {
        for (std::size_t i = 1; i < answer.size(); ++i) {
            const auto c = static_cast<unsigned char>(answer[i]);
            if (c == ':') return DialogUrl{std::string(answer)};
            if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
        }
    }
    return DialogPath{std::string(answer)};
}

std::string dialog_path_failure_reason(std::string_view failure) {
    constexpr std::string_view HEAD = "Invalid dialog path: ";
    if (failure.starts_with(HEAD)) failure.remove_prefix(HEAD.size());
    return std::string(failure);
}

}  // namespace folivane_lib
