/*
 * Moves a reader past white space and comments, leaving the line ending after a comment unread.
 */
#include "pdf_syntax/byte_reader.hpp"

#include "pdf_syntax/trivia.hpp"

namespace pdf_syntax::byte_reader {

void Reader::skip_comment_body() {
    // The byte at offset_ is skipped unchecked, so callers must already have seen the '%'.
    std::size_t i = offset_ + 1;
    const std::size_t n = data_.size();
    while (i < n && data_[i] != '\r' && data_[i] != '\n') ++i;
    offset_ = i;
}

bool Reader::read_white_space() {
    if (at_end()) return false;
    const std::uint8_t b = data_[offset_];
    if (!is_white_space_without_nul(b)) return false;
    ++offset_;
    // CR LF counts as one white space: "\r\n" advances two bytes, "\n\r" only one.
    if (b == '\r' && offset_ < data_.size() && data_[offset_] == '\n') ++offset_;
    return true;
}

}  // namespace pdf_syntax::byte_reader

namespace pdf_syntax::trivia {

bool Comment::skip(byte_reader::Reader& reader, bool) {
    if (reader.peek() != std::optional<std::uint8_t>('%')) return false;
    reader.advance(1);
    while (auto b = reader.peek()) {
        if (*b == '\r' || *b == '\n') break;
        reader.advance(1);
    }
    return true;
}

}  // namespace pdf_syntax::trivia
