// Numbers and booleans, and the readers of integers and floats of fixed width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "pdf_syntax/reader.hpp"

namespace pdf_syntax::object::number {

// Keeps the kind it was written in: ‘5’ is an Integer, ‘5.0’ and ‘5.’ are Reals;
// an integer beyond the signed 64-bit range becomes a Real.
class Number {
public:
    Number() : value_(std::int64_t{0}) {}
    static Number integer(std::int64_t v) { return Number(Value(std::in_place_index<1>, v)); }
    static Number real(double v) { return Number(Value(std::in_place_index<0>, v)); }

    bool is_integer() const { return value_.index() == 1; }
    bool is_real() const { return value_.index() == 0; }
    // The value as written, without conversion.
    std::optional<std::int64_t> integer_value() const;
    std::optional<double> real_value() const;

    // Integer view: a Real is truncated toward zero and saturated (NaN gives 0);
    // a fractional Real is logged at debug level.
    std::int64_t as_i64() const;
    // The value as a 64-bit float (an Integer converted to the nearest one).
    double as_f64() const;
    float as_f32() const;

    friend bool operator==(const Number&, const Number&) = default;

    static std::optional<Number> read(byte_reader::Reader& reader, const reader::ReaderContext& ctx);
    static bool skip(byte_reader::Reader& reader, bool in_content_stream);

    // ‘Number(Integer(5))’, ‘Number(Real(1.5))’.
    std::string debug_string(bool alternate = false) const;

private:
    // Variant order as written: Real, then Integer.
    using Value = std::variant<double, std::int64_t>;
    explicit Number(Value v) : value_(v) {}
    Value value_;
};

std::optional<Number> read_number(byte_reader::Reader& reader);
std::optional<bool> read_bool(byte_reader::Reader& reader);
// A number by the number grammar, in the reader's integer range.
std::optional<std::uint8_t> read_u8(byte_reader::Reader& reader);
std::optional<std::uint16_t> read_u16(byte_reader::Reader& reader);
std::optional<std::uint32_t> read_u32(byte_reader::Reader& reader);
std::optional<std::uint64_t> read_usize(byte_reader::Reader& reader);
std::optional<std::int32_t> read_i32(byte_reader::Reader& reader);
std::optional<std::int64_t> read_i64(byte_reader::Reader& reader);
std::optional<float> read_f32(byte_reader::Reader& reader);
std::optional<double> read_f64(byte_reader::Reader& reader);
// Optional sign, at least one digit, then white space, a delimiter or the end.
bool skip_i32(byte_reader::Reader& reader);

}  // namespace pdf_syntax::object::number

namespace pdf_syntax::reader {

#define PDF_SYNTAX_NUMBER_READABLE(TYPE, FN)                                                                         \
    template <>                                                                                                      \
    struct Readable<TYPE> {                                                                                          \
        static std::optional<TYPE> read(Reader& reader, const ReaderContext&) { return object::number::FN(reader); } \
    };
PDF_SYNTAX_NUMBER_READABLE(bool, read_bool)
PDF_SYNTAX_NUMBER_READABLE(std::uint8_t, read_u8)
PDF_SYNTAX_NUMBER_READABLE(std::uint16_t, read_u16)
PDF_SYNTAX_NUMBER_READABLE(std::uint32_t, read_u32)
PDF_SYNTAX_NUMBER_READABLE(std::uint64_t, read_usize)
PDF_SYNTAX_NUMBER_READABLE(std::int32_t, read_i32)
PDF_SYNTAX_NUMBER_READABLE(std::int64_t, read_i64)
PDF_SYNTAX_NUMBER_READABLE(float, read_f32)
PDF_SYNTAX_NUMBER_READABLE(double, read_f64)
#undef PDF_SYNTAX_NUMBER_READABLE

template <>
struct Skippable<std::int32_t> {
    static bool skip(Reader& reader, bool) { return object::number::skip_i32(reader); }
};

}  // namespace pdf_syntax::reader
