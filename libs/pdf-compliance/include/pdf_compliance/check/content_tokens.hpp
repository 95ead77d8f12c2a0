// Byte-level looks into content streams for the PDF/A rules: a tokenizer,
// the numeric tokens, and three yes/no scans (out-of-range reals, operators
// outside a set, private-use characters in /ActualText). They read decoded
// content (a page's joined content, a form XObject, an appearance stream)
// without the content interpreter, accept any bytes and never fail:
// malformed content gives fewer or odd tokens, never an error.
//
// White space is TAB, LF, FF, CR and SPACE; the delimiters are white space
// and % ( ) / < > [ ] { }. NUL and VT are ordinary bytes. Nothing decodes
// #-escapes or string escapes.
//
// Inline image data: every scan that reads tokens ends the data after "ID"
// at the same place (`inline_image_data_end`), so binary samples never read
// as operators, strings or comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_syntax/bytes.hpp"

namespace pdf_compliance::check {

// The tokens of one content stream, in input order. They own their bytes:
// one copy of the content and one list of (offset, length) pairs, so a page
// of a million tokens costs two allocations; each element reads as the
// token's bytes. Content beyond 4 GiB is not tokenized (no decoder of this
// library hands out as much).
class ContentTokens {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return owner_->at(index_); }
        std::string_view operator[](difference_type n) const { return owner_->at(index_ + n); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++index_;
            return old;
        }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --index_;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            index_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            index_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

    private:
        friend class ContentTokens;
        const_iterator(const ContentTokens* owner, std::size_t index) : owner_(owner), index_(index) {}
        const ContentTokens* owner_ = nullptr;
        std::size_t index_ = 0;
    };

    ContentTokens() = default;

    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](std::size_t i) const { return at(i); }
    std::string_view front() const { return at(0); }
    std::string_view back() const { return at(spans_.size() - 1); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, spans_.size()}; }
    // The tokens as separate strings, for tests and tools.
    std::vector<std::string> to_vector() const;

private:
    friend ContentTokens tokenize_pdf_content(pdf_syntax::Bytes content);
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::string_view at(std::size_t i) const {
        return std::string_view(bytes_).substr(spans_[i].offset, spans_[i].length);
    }

    std::string bytes_;
    std::vector<Span> spans_;
};

// Where scanning resumes after the token "ID" that ends at `after_id`: past
// the first "EI" that stands between a LF, CR or SPACE and white space, "/"
// or the end, sought from the second byte after "ID"; two bytes before the
// end when there is none; the second byte after "ID" when fewer than three
// bytes follow it. `found` tells whether an "EI" ended the data.
struct InlineImageEnd {
    std::size_t resume;
    bool found;
};
InlineImageEnd inline_image_data_end(pdf_syntax::Bytes content, std::size_t after_id);

// The content split into tokens: comments and white space dropped; ) [ ] {
// } one byte each; a name from "/" to the next delimiter; a literal string
// with its parentheses (nesting counted, a backslash taking the next byte),
// to the end when unclosed; "<<" and ">>"; a hexadecimal string through its
// first ">"; any other run of non-delimiters as one token. After a token
// "ID" the image data is skipped and its closing "EI" is the next token.
ContentTokens tokenize_pdf_content(pdf_syntax::Bytes content);

// The tokens that look like numbers (a first byte 0-9, +, - or .), as views
// of `content`. % does not end a name or a number here; strings, hexadecimal
// strings, names, brackets and inline image data give no token.
std::vector<std::string_view> content_stream_numeric_tokens(pdf_syntax::Bytes content);

// The largest magnitude of a real: PDF/A-1 keeps PDF 1.4's 32767, the later
// parts allow the range of a 32-bit float.
inline constexpr double REAL_LIMIT_PART1 = 32767.0;
inline constexpr double REAL_LIMIT_LATER_PARTS = 3.403e38;

// True when a real (a numeric token with ".", "e" or "E") lies beyond
// ±`limit` or is non-zero and closer to zero than 1.175494e-38.
bool scan_content_stream_reals(pdf_syntax::Bytes content, double limit = REAL_LIMIT_PART1);

// A set of operator names, looked up once per operator-like token.
class OperatorSet {
public:
    explicit OperatorSet(std::initializer_list<std::string_view> names);
    explicit OperatorSet(std::span<const std::string_view> names);
    bool contains(std::string_view name) const;
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t SLOTS = 512;
    void add(std::string_view name);
    // Names of up to four bytes packed into one number (length in the top
    // bits), open addressing; longer names kept aside.
    std::vector<std::uint64_t> packed_;
    std::vector<std::string> long_names_;
    std::size_t size_ = 0;
};

// The operators of PDF content syntax (71 names and the two quote operators), built
// once per process.
const OperatorSet& content_operators();

// True when an operator-like token (ASCII letters, quote characters and
// asterisks only) outside strings, comments, hexadecimal strings and inline
// image data is not in `operators`. An operator glued to a closing
// delimiter before it is not examined.
bool scan_for_undefined_ops(pdf_syntax::Bytes content, const OperatorSet& operators);

// True when an /ActualText followed by a hexadecimal string holds, after a
// FE FF mark, a UTF-16BE private-use character (U+E000 to U+F8FF, or a
// supplementary plane from U+F0000).
bool scan_bdc_actualtext_pua(pdf_syntax::Bytes content);

}  // namespace pdf_compliance::check
