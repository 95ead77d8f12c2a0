// The pieces of one untyped content-stream instruction: the operator token and
// the operands read before it.
#pragma once

#include <absl/container/inlined_vector.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // Replaces the bytes in place, as `from_bytes` would give them: the
    // reader of a content stream keeps one operator for all its instructions.
    void set_bytes(Bytes bytes) { name_.set_decoded(bytes); }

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

// The elements of a text array ("[(A) -250 (B)] TJ") as the tokenizer read
// them: numbers and strings only, the strings' decoded bytes kept one after
// another in one buffer. Showing such an array then reads its bytes once,
// without an object per element.
class TextArray {
public:
    struct Element {
        object::Number number;
        // The string's bytes in the buffer; a number has none.
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        bool is_string = false;
    };

    std::span<const Element> elements() const { return elements_; }
    // The decoded bytes of a string element.
    Bytes string_bytes(const Element& element) const {
        return pdf_syntax::as_bytes(std::string_view(bytes_).substr(element.offset, element.size));
    }

    void clear() {
        elements_.clear();
        bytes_.clear();
    }
    void add_number(object::Number number) { elements_.push_back(Element{number, 0, 0, false}); }
    // The buffer the next string's bytes are appended to.
    std::string& string_buffer() { return bytes_; }
    // Closes the string appended to the buffer since `start`.
    void add_string(std::size_t start) {
        elements_.push_back(Element{object::Number(), static_cast<std::uint32_t>(start),
                                    static_cast<std::uint32_t>(bytes_.size() - start), true});
    }

private:
    std::vector<Element> elements_;
    std::string bytes_;
};

// The operands of one instruction in the order they were read; there is no
// upper bound on their number. Most instructions take numbers alone (a path
// point, a matrix, a colour): while every operand is a number the numbers
// are kept as they are, with no object made for each, and the operands
// become objects only when another kind arrives or when they are looked at
// as objects. A string after such numbers, the operand of every shown
// string, is kept as it is too, as the last operand.
class Stack {
public:
    using Storage = absl::InlinedVector<object::Object, 6>;

    Stack() = default;

    void push(object::Object object) {
        make_objects();
        items_.push_back(std::move(object));
    }
    // Builds the next operand in place.
    template <class V>
    void emplace(V&& value) {
        make_objects();
        items_.emplace_back(std::forward<V>(value));
    }
    void push_number(object::Number number) {
        if (!objects_ && !kept_string_ && count_ < NUMBERS) {
            numbers_[count_++] = number;
            return;
        }
        make_objects();
        items_.emplace_back(number);
    }
    // Where the next number is to be written when it can be kept as a
    // number, else null; `keep_number` then takes it. A reader that writes
    // the number there spares a copy of a number whose parts were just
    // stored one by one, which a copy reads in one wide move that waits for
    // both stores.
    object::Number* number_slot() {
        return !objects_ && !kept_string_ && count_ < NUMBERS ? &numbers_[count_] : nullptr;
    }
    void keep_number() { ++count_; }
    // A string operand; kept as a string when the operands before it are kept numbers.
    void push_string(object::String string) {
        if (!objects_ && !kept_string_) {
            string_ = std::move(string);
            kept_string_ = true;
            return;
        }
        make_objects();
        items_.emplace_back(std::move(string));
    }
    void clear() {
        count_ = 0;
        kept_string_ = false;
        if (objects_) {
            items_.clear();
            objects_ = false;
        }
        text_array_at_ = NONE;
    }
    std::size_t size() const { return objects_ ? items_.size() : count_ + (kept_string_ ? 1 : 0); }
    bool empty() const { return size() == 0; }

    // Operand i (below size()) as a number; null when it is of another kind.
    const object::Number* number_at(std::size_t i) const {
        if (objects_) return items_[i].as_number();
        return i < count_ ? &numbers_[i] : nullptr;
    }
    // Operand i (below size()) as a string; null when it is of another kind.
    const object::String* string_at(std::size_t i) const {
        if (objects_) return items_[i].as_string();
        return kept_string_ && i == count_ ? &string_ : nullptr;
    }
    // The operands when every one is a number kept as a number (size() of
    // them), else null: an operator of numbers alone takes them from here.
    const object::Number* kept_numbers() const { return objects_ || kept_string_ ? nullptr : numbers_.data(); }
    // Operand i (below size()) when it is not a number kept as a number.
    const object::Object* object_at(std::size_t i) const {
        if (!objects_ && kept_string_ && i == count_) make_objects();
        return objects_ ? &items_[i] : nullptr;
    }

    // The operands as objects (numbers kept as numbers are made objects first).
    const object::Object& operator[](std::size_t i) const {
        make_objects();
        return items_[i];
    }
    Storage::const_iterator begin() const {
        make_objects();
        return items_.begin();
    }
    Storage::const_iterator end() const {
        make_objects();
        return items_.end();
    }

    // Every operand converted to T, in order; none as soon as one is not a T.
    // Only numbers are supported.
    template <class T>
    requires std::same_as<T, object::Number> std::optional<NumberList> get_all()
    const {
        NumberList out;
        const std::size_t n = size();
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const object::Number* number = number_at(i);
            if (!number) return std::nullopt;
            out.push_back(*number);
        }
        return out;
    }

    // A text array for the next operand, to be pushed with `push_text_array`:
    // the one of the last instruction when nothing else holds it any more,
    // so that reading text arrays allocates nothing once the buffers have grown.
    TextArray& fresh_text_array() {
        if (!text_array_ || text_array_.use_count() > 1) text_array_ = std::make_shared<TextArray>();
        text_array_->clear();
        text_array_at_ = NONE;
        return *text_array_;
    }
    // Pushes the array operand whose elements `fresh_text_array` holds.
    void push_text_array(object::Object array) {
        push(std::move(array));
        text_array_at_ = items_.size() - 1;
    }
    // The elements of operand i when the tokenizer read them for it.
    std::shared_ptr<const TextArray> text_array_of(std::size_t i) const {
        if (i != text_array_at_) return nullptr;
        return text_array_;
    }
    // The same without a handle, valid while the stack holds the operands.
    const TextArray* text_array_at(std::size_t i) const { return i == text_array_at_ ? text_array_.get() : nullptr; }

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    static constexpr std::size_t NUMBERS = 8;

    // Turns the numbers kept as numbers into objects; later operands are
    // objects from the start. Looking at the operands as objects does this,
    // hence the mutable members: the operands stay the same values.
    void make_objects() const {
        if (objects_) return;
        for (std::size_t i = 0; i < count_; ++i) items_.emplace_back(numbers_[i]);
        if (kept_string_) {
            items_.emplace_back(std::move(string_));
            kept_string_ = false;
        }
        objects_ = true;
    }

    std::array<object::Number, NUMBERS> numbers_{};
    std::size_t count_ = 0;
    mutable bool objects_ = false;
    // Whether `string_` holds the last operand, after the kept numbers.
    mutable bool kept_string_ = false;
    mutable object::String string_;
    mutable Storage items_;
    std::shared_ptr<TextArray> text_array_;
    std::size_t text_array_at_ = NONE;
};

// One untyped instruction: the operands (handed over whole) and the operator.
struct Instruction {
    Stack operands;
    Operator op;
};

}  // namespace pdf_syntax::content

template <>
struct fmt::formatter<pdf_syntax::content::Operator> : pdf_syntax::DebugFormatter<pdf_syntax::content::Operator> {};
