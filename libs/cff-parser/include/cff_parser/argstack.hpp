// The operand stack of the Type 2 (and Type 1) charstring interpreters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cff_parser::argstack {

inline constexpr std::size_t MAX_ARGUMENTS = 48;

// The two readings of a charstring. The PDF/A reader is strict: popping an
// empty stack fails, and reserved or unknown operators fail the glyph. The
// rendering path is lenient: an empty stack pops 0 and the glyph goes on
// wherever a damaged font can still be drawn.
enum class Strictness : std::uint8_t { Strict, Lenient };

// Operands over storage the caller owns (a zero-filled array of 48 values), so
// a glyph run allocates nothing.
template <class Number, Strictness S>
class BasicArgumentsStack {
public:
    explicit BasicArgumentsStack(std::span<Number> storage) : data_(storage), max_len_(storage.size()) {}

    std::size_t len() const { return len_; }
    std::size_t max_len() const { return max_len_; }
    bool is_empty() const { return len_ == 0; }

    // False when the stack is full.
    [[nodiscard]] bool push(Number value) {
        if (len_ == max_len_) return false;
        data_[len_++] = value;
        return true;
    }
    // The top value. On an empty stack the strict reading gives none; the
    // lenient one gives 0 and leaves the stack as it is.
    auto pop() {
        if constexpr (S == Strictness::Strict) {
            if (len_ == 0) return std::optional<Number>();
            return std::optional<Number>(data_[--len_]);
        } else {
            if (len_ == 0) return Number{0};
            return data_[--len_];
        }
    }
    // Entry `i` counted from the bottom. Slots above the depth keep whatever was
    // last stored there; positions past the storage read as 0.
    Number at(std::size_t i) const { return i < data_.size() ? data_[i] : Number{0}; }
    // Drops the live entries; the storage keeps its values.
    void clear() { len_ = 0; }
    void reverse();
    // The live entries as "[a, b, c]", for diagnostics.
    std::string dump() const;

private:
    std::span<Number> data_;
    std::size_t len_ = 0;
    std::size_t max_len_;
};

extern template class BasicArgumentsStack<double, Strictness::Strict>;
extern template class BasicArgumentsStack<float, Strictness::Lenient>;

// The PDF/A reader's stack: 64-bit operands, strict.
using ArgumentsStack = BasicArgumentsStack<double, Strictness::Strict>;

}  // namespace cff_parser::argstack
