// PostScript syntax as CMaps are written in it, read one object at a time.
//
// Nothing is executed: procedures are refused, dictionary brackets are
// transparent, arrays come back as their raw text. Strings and names borrow the
// input and are decoded on request into a buffer the caller owns and may reuse,
// so reading allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace pdf_font::postscript {

using Bytes = std::span<const std::uint8_t>;

namespace reader {

// True for bytes that are neither white space nor a delimiter.
bool is_regular(std::uint8_t byte);
// NUL, TAB, LF, FF, CR and SPACE.
bool is_white_space(std::uint8_t byte);
// One of % ( ) / < > [ ] { }.
bool is_delimiter(std::uint8_t byte);

// A cursor over borrowed bytes.
class Reader {
public:
    Reader() = default;
    explicit Reader(Bytes data, std::size_t offset = 0) : data_(data), offset_(offset) {}

    Bytes data() const { return data_; }
    std::size_t offset() const { return offset_; }
    void set_offset(std::size_t offset) { offset_ = offset < data_.size() ? offset : data_.size(); }
    bool at_end() const { return offset_ >= data_.size(); }
    std::size_t remaining() const { return data_.size() - offset_; }
    // The byte `ahead` positions past the offset, if the data reach that far.
    bool has(std::size_t ahead) const { return ahead < remaining(); }
    std::uint8_t peek(std::size_t ahead = 0) const { return data_[offset_ + ahead]; }
    void advance(std::size_t count) { set_offset(offset_ + count); }

    // Advances while the byte under the offset satisfies `predicate`.
    void forward_while(bool (*predicate)(std::uint8_t));
    // Skips white space and comments (from % to the next CR or LF).
    void skip_white_space_and_comments();

private:
    Bytes data_;
    std::size_t offset_ = 0;
};

}  // namespace reader

// What went wrong in a read: syntax the reader cannot accept (including the end
// of the data and a wrong type in a typed read), or a procedure.
enum class Error : std::uint8_t { Malformed, Procedure };

struct Number {
    std::variant<std::int32_t, float> value;

    bool is_integer() const { return std::holds_alternative<std::int32_t>(value); }
    // The value as a double (exact for both kinds).
    double as_f64() const;
    // Integers as they are; reals truncated toward zero, saturating at the
    // 32-bit limits, NaN giving 0.
    std::int32_t as_i32() const;

    friend bool operator==(const Number&, const Number&) = default;
};

namespace name {

// A name's bytes without the leading slash, hex escapes not yet applied.
struct Name {
    Bytes bytes;
    // True for /abc, false for an executable name abc.
    bool literal = false;

    // The name with its #xx escapes applied.
    std::expected<std::vector<std::uint8_t>, Error> decode() const;
    // Same into `out` (emptied first); false on a bad escape.
    bool decode_into(std::vector<std::uint8_t>& out) const;
};

}  // namespace name

namespace string {

enum class Kind : std::uint8_t { Literal, Hex, Ascii85 };

// The raw bytes between a string's delimiters, escapes not applied.
struct String {
    Kind kind = Kind::Literal;
    Bytes bytes;

    // The string's bytes after its kind's encoding, into `out` (emptied first).
    bool decode_into(std::vector<std::uint8_t>& out) const;
};

// At an offset holding "<~": the bytes up to the closing "~>", the offset then
// standing behind it. Nothing (offset unchanged) when the first ~ is not
// followed by >, or there is none.
std::optional<Bytes> parse_ascii85(reader::Reader& reader);

}  // namespace string

struct Array {
    // The bytes between [ and the matching ], not split into elements.
    Bytes bytes;
};

using Object = std::variant<Number, name::Name, string::String, Array>;

namespace number {

// True at the end of the data or when the byte under the offset is white space
// or a delimiter.
bool is_terminated(const reader::Reader& reader);

}  // namespace number

namespace object {

// Reads the next object. On failure the offset is put back where it was.
std::expected<Object, Error> read(reader::Reader& reader);
// Skips white space and comments, then one delimiter byte or one run of
// regular bytes; false when only white space and comments were left.
bool skip(reader::Reader& reader);

}  // namespace object

// The cursor seen through typed reads. A typed read of an object of another
// type gives Malformed and leaves that object consumed.
class Scanner {
public:
    Scanner() = default;
    explicit Scanner(Bytes data) : reader_(data) {}

    reader::Reader& reader() { return reader_; }
    const reader::Reader& reader() const { return reader_; }

    std::expected<Object, Error> read() { return object::read(reader_); }
    bool skip() { return object::skip(reader_); }
    std::expected<name::Name, Error> parse_name();
    std::expected<Number, Error> parse_number();
    std::expected<string::String, Error> parse_string();

private:
    reader::Reader reader_;
};

}  // namespace pdf_font::postscript
