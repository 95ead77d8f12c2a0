// The pieces of one untyped content-stream instruction: the operator token and
// the operands read before it.
#pragma once

#include <absl/container/inlined_vector.h>

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pdf_syntax/debug.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::content {

// Numbers of the colour operators; six fit without a heap allocation.
using NumberList = absl::InlinedVector<object::Number, 6>;

// An operator token: its bytes with "#xx" escapes decoded as in names, 23
// bytes inline.
class Operator {
public:
    Operator() = default;
    explicit Operator(object::Name name) : name_(std::move(name)) {}
    // An operator whose bytes are given decoded.
    static Operator from_bytes(std::string_view bytes) { return Operator(object::Name::from_decoded(bytes)); }

    const object::Name& name() const { return name_; }
    Bytes as_bytes() const { return name_.as_bytes(); }
    std::string_view view() const { return name_.view(); }
    std::size_t size() const { return name_.size(); }
    // The bytes as text when they are valid UTF-8, else "{non-ascii key}".
    std::string_view as_str() const { return name_.as_str(); }

    friend bool operator==(const Operator& a, const Operator& b) { return a.name_ == b.name_; }
    friend bool operator==(const Operator& a, std::string_view b) { return a.view() == b; }

    // The longest run of bytes that are neither white space nor a delimiter;
    // none, with the position unchanged, when not even one byte forms a token.
    static std::optional<Operator> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);

    // The bytes as text ("{non-ascii key}" when they are not UTF-8).
    std::string debug_string(bool /*alternate*/ = false) const { return std::string(as_str()); }

private:
    object::Name name_;
};

// The operands of one instruction in the order they were read. The first six
// live inline; there is no upper bound on their number.
class Stack {
public:
    using Storage = absl::InlinedVector<object::Object, 6>;

    Stack() = default;

    void push(object::Object object) { items_.push_back(std::move(object)); }
    // Builds the next operand in place.
    template <class V>
    void emplace(V&& value) {
        items_.emplace_back(std::forward<V>(value));
    }
    void clear() { items_.clear(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const object::Object& operator[](std::size_t i) const { return items_[i]; }
    Storage::const_iterator begin() const { return items_.begin(); }
    Storage::const_iterator end() const { return items_.end(); }

    // Every operand converted to T, in order; none as soon as one is not a T.
    // Only numbers are supported.
    template <class T>
    requires std::same_as<T, object::Number> std::optional<NumberList> get_all()
    const {
        NumberList out;
        out.reserve(items_.size());
        for (const object::Object& item : items_) {
            const object::Number* number = item.as_number();
            if (!number) return std::nullopt;
            out.push_back(*number);
        }
        return out;
    }

private:
    Storage items_;
};

// One untyped instruction: the operands (handed over whole) and the operator.
struct Instruction {
    Stack operands;
    Operator op;
};

}  // namespace pdf_syntax::content

template <>
struct fmt::formatter<pdf_syntax::content::Operator> : pdf_syntax::DebugFormatter<pdf_syntax::content::Operator> {};
