// The operand stack of the Type 2 charstring interpreter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cff_parser::argstack {

inline constexpr std::size_t MAX_ARGUMENTS = 48;

// Operands over storage the caller owns (a zero-filled array of 48 values), so
// a glyph run allocates nothing.
class ArgumentsStack {
public:
    explicit ArgumentsStack(std::span<double> storage) : data_(storage), max_len_(storage.size()) {}

    std::size_t len() const { return len_; }
    std::size_t max_len() const { return max_len_; }
    bool is_empty() const { return len_ == 0; }

    // False when the stack is full.
    [[nodiscard]] bool push(double value) {
        if (len_ == max_len_) return false;
        data_[len_++] = value;
        return true;
    }
    // The top value; none on an empty stack.
    std::optional<double> pop() {
        if (len_ == 0) return std::nullopt;
        return data_[--len_];
    }
    // Entry `i` counted from the bottom; callers stay below len().
    double at(std::size_t i) const { return data_[i]; }
    void clear() { len_ = 0; }
    void reverse();
    // The live entries as "[a, b, c]", for diagnostics.
    std::string dump() const;

private:
    std::span<double> data_;
    std::size_t len_ = 0;
    std::size_t max_len_;
};

}  // namespace cff_parser::argstack
