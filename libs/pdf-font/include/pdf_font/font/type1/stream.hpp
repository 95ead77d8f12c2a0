// The tokenizer of Type 1 font programs.
//
// Simpler than a PostScript scanner: literal strings are not read as a whole
// (their words come out as tokens), and the binary charstring data is taken by
// byte count from the same cursor.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/byte_class.hpp"

namespace pdf_font::font::type1::stream {

struct CharStrings {
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> charstrings;
};

class Stream {
public:
    explicit Stream(std::span<const std::uint8_t> data) : data_(data) {}

    // The next token, a slice of the data (or the literal "( )" for an empty
    // hexadecimal string); none at the end.
    std::optional<std::string_view> next_token();
    // The next token that starts with `/` (a name or a lone "/"), the tokens
    // before it passed over exactly as next_token reads them; none at the end. Only `/` and `%` can start such a token
    // or hide one, so the bytes between are skipped by searching for those two.
    std::optional<std::string_view> next_slash_token();
    // The next token without taking it.
    std::optional<std::string_view> peek_token();

    std::size_t offset() const { return offset_; }
    void set_offset(std::size_t offset) { offset_ = offset; }
    std::span<const std::uint8_t> data() const { return data_; }
    bool at_end() const { return offset_ >= data_.size(); }

    // Skips the one separator byte before binary data (nothing at the end).
    void skip_separator() {
        if (offset_ < data_.size()) ++offset_;
    }
    // The next `n` bytes taken raw; none when they run past the data.
    std::optional<std::span<const std::uint8_t>> read_bytes(std::uint64_t n);

    // Reads the CharStrings entries after "/CharStrings"; none on failure.
    std::optional<CharStrings> parse_charstrings(std::size_t len_iv, bool encrypted);

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
};

// The tokenizer's byte classes: white space (NUL, tab, LF, FF, CR, space),
// delimiters ( ( ) < > [ ] { } / % ) and the bytes of ordinary tokens.
using folivane_support::byte_class::is_delimiter;
using folivane_support::byte_class::is_regular;
inline bool is_whitespace(std::uint8_t b) { return folivane_support::byte_class::is_white_space(b); }

// An integer token: decimal with an optional sign, or radix form base#digits
// with a base of 2 to 36 written as one or two digits.
std::optional<std::int64_t> parse_int(std::string_view token);
// A 32-bit float token: an optional sign, digits with an optional fraction and
// exponent, or the words inf, infinity and nan in any case; nothing else.
std::optional<float> parse_f32(std::string_view token);

}  // namespace pdf_font::font::type1::stream
