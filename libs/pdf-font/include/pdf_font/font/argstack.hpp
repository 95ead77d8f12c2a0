// The operand stack shared by the Type 2 and Type 1 charstring interpreters.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pdf_font::font::argstack {

inline constexpr std::size_t MAX_ARGUMENTS = 48;

// Operands over storage the caller owns (a zero-filled array of 48 values), so
// a glyph run allocates nothing.
class ArgumentsStack {
public:
    explicit ArgumentsStack(std::span<float> storage) : data_(storage), max_len_(storage.size()) {}

    std::size_t len() const { return len_; }
    std::size_t max_len() const { return max_len_; }
    bool is_empty() const { return len_ == 0; }

    // False when the stack is full.
    [[nodiscard]] bool push(float value) {
        if (len_ == max_len_) return false;
        data_[len_++] = value;
        return true;
    }
    // The top value; 0 on an empty stack, which stays as it is.
    float pop() {
        if (len_ == 0) return 0.0f;
        return data_[--len_];
    }
    // Entry `i` counted from the bottom. Slots above the depth keep whatever was
    // last stored there; positions past the storage read as 0.
    float at(std::size_t i) const { return i < data_.size() ? data_[i] : 0.0f; }
    // Drops the live entries; the storage keeps its values.
    void clear() { len_ = 0; }
    void reverse();
    // The live entries as "[a, b, c]", for diagnostics.
    std::string dump() const;

private:
    std::span<float> data_;
    std::size_t len_ = 0;
    std::size_t max_len_;
};

}  // namespace pdf_font::font::argstack
