// The byte cursor of every read-side parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "folivane_support/byte_class.hpp"
#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::byte_reader {

// The byte classes every tokenizer tests on each byte it passes. NUL is
// white space here; `read_white_space` takes the set without it.
using folivane_support::byte_class::is_delimiter;
using folivane_support::byte_class::is_digit;
using folivane_support::byte_class::is_regular;
using folivane_support::byte_class::is_stop;
using folivane_support::byte_class::is_white_space;
using folivane_support::byte_class::is_white_space_without_nul;

// A plain value, cheap to copy: parsers copy it to look ahead and then commit
// or discard. It never owns its bytes; when it was made with an owner, the
// values it builds (dictionaries, arrays, streams) share that owner.
class Reader {
public:
    // A reader over bytes its creator keeps alive; values built from it borrow.
    explicit Reader(Bytes data) : data_(data) {}
    // `owner` must outlive the reader (it is referred to, not copied).
    Reader(Bytes data, const ByteOwner& owner) : data_(data), owner_(&owner) {}
    explicit Reader(const SharedBytes& bytes) : data_(bytes.bytes()), owner_(&bytes.owner()) {}

    Bytes data() const { return data_; }
    std::size_t len() const { return data_.size(); }
    std::size_t offset() const { return offset_; }
    // Sets the offset; positions past the end are clamped to the end.
    void jump(std::size_t offset) { offset_ = offset <= data_.size() ? offset : data_.size(); }
    bool at_end() const { return offset_ >= data_.size(); }
    Bytes tail() const { return data_.subspan(offset_); }
    std::size_t remaining() const { return data_.size() - offset_; }

    std::optional<std::uint8_t> peek() const {
        if (at_end()) return std::nullopt;
        return data_[offset_];
    }
    std::optional<std::uint8_t> peek_at(std::size_t ahead) const {
        if (ahead >= remaining()) return std::nullopt;
        return data_[offset_ + ahead];
    }
    std::optional<std::uint8_t> next_byte() {
        if (at_end()) return std::nullopt;
        return data_[offset_++];
    }
    void advance(std::size_t count) { jump(offset_ + (count < remaining() ? count : remaining())); }

    bool starts_with(std::string_view tag) const { return as_text(tail()).starts_with(tag); }
    // Moves past `tag` when the input continues with it.
    bool forward_tag(std::string_view tag) {
        if (!starts_with(tag)) return false;
        offset_ += tag.size();
        return true;
    }

    // Steps over a run of white space (comments stay).
    void skip_white_spaces() {
        // A local index and bounds: a store through the member would make the
        // compiler load the span again for each byte, as bytes may alias it.
        const std::uint8_t* const bytes = data_.data();
        const std::size_t n = data_.size();
        std::size_t i = offset_;
        while (i < n && is_white_space(bytes[i])) ++i;
        offset_ = i;
    }
    // Steps over any mix of white space and comments.
    void skip_white_spaces_and_comments() {
        const std::uint8_t* const bytes = data_.data();
        const std::size_t n = data_.size();
        std::size_t i = offset_;
        while (i < n) {
            const std::uint8_t b = bytes[i];
            if (is_white_space(b)) {
                ++i;
            } else if (b == '%') {
                offset_ = i;
                skip_comment_body();
                i = offset_;
            } else {
                break;
            }
        }
        offset_ = i;
    }
    // Consumes exactly one white-space byte (NUL excluded); CR LF counts as one.
    bool read_white_space();

    // Nesting counter of objects being read or skipped.
    std::uint16_t depth() const { return depth_; }
    void set_depth(std::uint16_t depth) { depth_ = depth; }

    // The owner of the bytes, or null for a borrowing reader.
    const ByteOwner* owner() const { return owner_; }
    // A view of [from, to) sharing the reader's owner.
    SharedBytes share(std::size_t from, std::size_t to) const {
        Bytes range = data_.subspan(from, to - from);
        return owner_ ? SharedBytes(*owner_, range) : SharedBytes(ByteOwner{}, range);
    }

private:
    // From a "%" to the end of its line (the end-of-line marker stays).
    void skip_comment_body();

    Bytes data_;
    std::size_t offset_ = 0;
    std::uint16_t depth_ = 0;
    const ByteOwner* owner_ = nullptr;
};

}  // namespace pdf_syntax::byte_reader
