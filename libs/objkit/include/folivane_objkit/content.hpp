// Decoded content streams: a page's drawing instructions as a list of
// operations, and the conversions between that list and content bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_objkit::content {

// One operator with the operands that precede it. An inline image is the
// operator "BI" with the image as its single operand: a Stream whose
// dictionary holds the image's key/value pairs and whose content holds the
// image bytes exactly as stored (still encoded when /F names filters).
// The operands of one operation. Most operations have two operands or
// fewer (a glyph run, a text move, a font, a path point), and a page holds
// tens of thousands of them: those live inside the operation instead of in
// an allocation of their own each; longer lists go to the heap.
class Operands {
public:
    static constexpr std::size_t INLINE = 2;
    using value_type = object::Object;
    using iterator = object::Object*;
    using const_iterator = const object::Object*;
    using size_type = std::size_t;

    Operands() noexcept = default;
    Operands(std::initializer_list<object::Object> items) { assign_copy(items.begin(), items.size()); }
    Operands(const std::vector<object::Object>& items) { assign_copy(items.data(), items.size()); }  // NOLINT
    Operands(std::vector<object::Object>&& items) {                                                  // NOLINT
        reserve(items.size());
        for (object::Object& item : items) {
            new (data_ + size_) object::Object(std::move(item));
            ++size_;
        }
    }
    Operands(const Operands& other) { assign_copy(other.data_, other.size_); }
    Operands(Operands&& other) noexcept { take(std::move(other)); }
    Operands& operator=(const Operands& other) {
        if (this != &other) {
            Operands copy(other);
            release();
            take(std::move(copy));
        }
        return *this;
    }
    Operands& operator=(Operands&& other) noexcept {
        if (this != &other) {
            release();
            take(std::move(other));
        }
        return *this;
    }
    ~Operands() { release(); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    object::Object* data() noexcept { return data_; }
    const object::Object* data() const noexcept { return data_; }
    object::Object* begin() noexcept { return data_; }
    object::Object* end() noexcept { return data_ + size_; }
    const object::Object* begin() const noexcept { return data_; }
    const object::Object* end() const noexcept { return data_ + size_; }
    object::Object& operator[](std::size_t i) noexcept { return data_[i]; }
    const object::Object& operator[](std::size_t i) const noexcept { return data_[i]; }
    const object::Object& at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("operand index out of range");
        return data_[i];
    }
    object::Object& front() noexcept { return data_[0]; }
    const object::Object& front() const noexcept { return data_[0]; }
    object::Object& back() noexcept { return data_[size_ - 1]; }
    const object::Object& back() const noexcept { return data_[size_ - 1]; }
    operator std::span<const object::Object>() const noexcept { return {data_, size_}; }  // NOLINT
    std::vector<object::Object> to_vector() const { return {begin(), end()}; }

    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        auto* grown = static_cast<object::Object*>(::operator new(n * sizeof(object::Object)));
        for (std::size_t i = 0; i < size_; ++i) {
            new (grown + i) object::Object(std::move(data_[i]));
            data_[i].~Object();
        }
        if (!is_inline()) ::operator delete(data_);
        data_ = grown;
        capacity_ = n;
    }
    template <class... Args>
    object::Object& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            // Built before the list grows: the arguments may refer into it.
            object::Object item(std::forward<Args>(args)...);
            reserve(capacity_ * 2);
            return *new (data_ + size_++) object::Object(std::move(item));
        }
        return *new (data_ + size_++) object::Object(std::forward<Args>(args)...);
    }
    void push_back(const object::Object& item) { emplace_back(item); }
    void push_back(object::Object&& item) { emplace_back(std::move(item)); }
    void clear() noexcept {
        for (std::size_t i = 0; i < size_; ++i) data_[i].~Object();
        size_ = 0;
    }

    friend bool operator==(const Operands& a, const Operands& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const Operands& a, const std::vector<object::Object>& b) {
        return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    bool is_inline() const noexcept { return data_ == reinterpret_cast<const object::Object*>(inline_); }
    void assign_copy(const object::Object* items, std::size_t n) {
        try {
            reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                new (data_ + size_) object::Object(items[i]);
                ++size_;
            }
        } catch (...) {
            // A constructor that throws runs no destructor: what was copied
            // so far goes here.
            release();
            throw;
        }
    }
    // Leaves `other` empty and inline.
    void take(Operands&& other) noexcept {
        if (other.is_inline()) {
            data_ = reinterpret_cast<object::Object*>(inline_);
            capacity_ = INLINE;
            for (std::size_t i = 0; i < other.size_; ++i) {
                new (data_ + i) object::Object(std::move(other.data_[i]));
                other.data_[i].~Object();
            }
            size_ = other.size_;
        } else {
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = reinterpret_cast<object::Object*>(other.inline_);
            other.capacity_ = INLINE;
        }
        other.size_ = 0;
    }
    void release() noexcept {
        clear();
        if (!is_inline()) ::operator delete(data_);
        data_ = reinterpret_cast<object::Object*>(inline_);
        capacity_ = INLINE;
    }

    object::Object* data_ = reinterpret_cast<object::Object*>(inline_);
    std::size_t size_ = 0;
    std::size_t capacity_ = INLINE;
    alignas(object::Object) unsigned char inline_[INLINE * sizeof(object::Object)];
};

struct Operation {
    std::string operator_;
    Operands operands;

    Operation() = default;
    Operation(std::string_view op, Operands operands) : operator_(op), operands(std::move(operands)) {}
    friend bool operator==(const Operation&, const Operation&) = default;
};

struct Content {
    std::vector<Operation> operations;
    // Bytes at the end of the decoded input that the lenient reading could
    // not understand (0 when it read everything). Writing such a content back
    // would silently drop them, so `encode` refuses while this is not 0; a
    // caller that really wants the truncated page clears it first.
    std::size_t unparsed_bytes = 0;
    // Whether an inline image's header carries /Length. `Always` frames the
    // data exactly for every reader of ours; `WhenNeeded` leaves it out (the
    // header keys then are the image's own) unless the data holds a white
    // space + "EI" that a reader scanning for the end would stop at, where
    // only the length keeps the image whole.
    enum class InlineLength { Always, WhenNeeded };
    InlineLength inline_length = InlineLength::Always;

    // Content bytes: operands each followed by one space, then the operator;
    // operations separated by one line feed. Inline images are written as
    // "BI", their key/value pairs, "ID", one space, the image bytes, a line
    // feed and "EI".
    std::expected<std::vector<std::uint8_t>, Error> encode() const;
    // The same for operations in pieces read as one list, as the list of
    // them all would be written.
    static std::expected<std::vector<std::uint8_t>, Error> encode_pieces(
        std::span<const std::span<const Operation>> pieces, InlineLength inline_length = InlineLength::Always);

    // The lenient reading: the operations up to the first bytes that cannot
    // be read (their count is kept in `unparsed_bytes` and logged). Fails only
    // when the content is broken beyond that (a malformed inline image, a
    // nesting too deep), with Parse(InvalidContentStream).
    static std::expected<Content, Error> decode(std::span<const std::uint8_t> bytes);
    // The strict reading, for code that writes the content back: every byte
    // must be understood, otherwise Parse(InvalidContentStream).
    static std::expected<Content, Error> decode_strict(std::span<const std::uint8_t> bytes);

    friend bool operator==(const Content&, const Content&) = default;
};

}  // namespace folivane_objkit::content
