#include "folivane_support/content_join.hpp"

#include "folivane_support/byte_class.hpp"

namespace folivane_support::content_join {

namespace {

using folivane_support::byte_class::is_regular;
using folivane_support::byte_class::is_stop;
using folivane_support::byte_class::is_white_space;

}  // namespace

void ContentJoiner::append(std::span<const std::uint8_t> piece) {
    if (separators_ == Separators::AfterEach ? any_ : !joined_.empty()) {
        scan_to_end();
        // Between streams the separator a reader needs, except inside a
        // string left open, where it would become a character of the text.
        // The separator is read with the next stream: it ends a comment or
        // a keyword there as any white space does.
        if (depth_ == 0) joined_.push_back(separator_);
    }
    any_ = true;
    joined_.insert(joined_.end(), piece.begin(), piece.end());
}

std::vector<std::uint8_t> ContentJoiner::take() && {
    if (separators_ == Separators::AfterEach && any_) joined_.push_back(separator_);
    return std::move(joined_);
}

void ContentJoiner::scan_to_end() {
    const std::vector<std::uint8_t>& b = joined_;
    std::size_t i = scanned_;
    const std::size_t n = b.size();
    while (i < n) {
        const std::uint8_t c = b[i];
        if (image_) {
            // The image data runs to an EI between white space.
            if (c == 'E' && i + 1 < n && b[i + 1] == 'I' && i > 0 && is_white_space(b[i - 1]) &&
                (i + 2 == n || is_stop(b[i + 2]))) {
                image_ = false;
                i += 2;
                continue;
            }
            ++i;
            continue;
        }
        if (comment_) {
            if (c == '\n' || c == '\r') comment_ = false;
            ++i;
            continue;
        }
        if (depth_ > 0) {
            // A string's bytes at once, to its closing parenthesis: most of
            // a text page's content is the strings it shows.
            for (; i < n; ++i) {
                const std::uint8_t s = b[i];
                if (escape_) {
                    escape_ = false;
                } else if (s == '\\') {
                    escape_ = true;
                } else if (s == '(') {
                    ++depth_;
                } else if (s == ')' && --depth_ == 0) {
                    ++i;
                    break;
                }
            }
            continue;
        }
        if (is_regular(c)) {
            // A name's bytes, and a keyword's past the three it keeps, only
            // move on (the count of a keyword's bytes still grows).
            if (name_ || keyword_length_ >= sizeof keyword_) {
                const std::size_t from = i;
                while (i < n && is_regular(b[i])) ++i;
                if (!name_) keyword_length_ += i - from;
                continue;
            }
            if (keyword_length_ < sizeof keyword_) keyword_[keyword_length_] = c;
            ++keyword_length_;
            ++i;
            continue;
        }
        // A keyword ends here: "ID" starts an inline image's data after one
        // white-space byte.
        if (keyword_length_ == 2 && keyword_[0] == 'I' && keyword_[1] == 'D' && is_white_space(c)) {
            image_ = true;
            name_ = false;
            keyword_length_ = 0;
            i += 1;
            continue;
        }
        keyword_length_ = 0;
        // A name's bytes follow a solidus; they are no keyword.
        name_ = c == '/';
        if (c == '%') {
            comment_ = true;
        } else if (c == '(') {
            depth_ = 1;
        }
        ++i;
    }
    scanned_ = n;
}

}  // namespace folivane_support::content_join
