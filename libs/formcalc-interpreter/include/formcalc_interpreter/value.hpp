// FormCalc values: a 64-bit float, a text or nothing, with the conversions
// every operator and built-in applies. Texts are shared and immutable, so
// reading a variable or passing a value on never copies the text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace formcalc_interpreter::value {

using Text = std::shared_ptr<const std::string>;

class Value {
public:
    enum class Kind : std::uint8_t { Number, String, Null };

    Value() : v_(std::monostate{}) {}
    static Value number(double x) { return Value(x); }
    static Value string(std::string text) { return Value(std::make_shared<const std::string>(std::move(text))); }
    static Value shared(Text text) { return Value(std::move(text)); }
    static Value null() { return Value(); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_number() const { return v_.index() == 0; }
    bool is_string() const { return v_.index() == 1; }
    bool is_null() const { return v_.index() == 2; }

    // The payloads; only valid for their own kind.
    double as_number() const { return std::get<0>(v_); }
    const std::string& text() const { return *std::get<1>(v_); }
    const Text& shared_text() const { return std::get<1>(v_); }

private:
    explicit Value(double x) : v_(x) {}
    explicit Value(Text t) : v_(std::move(t)) {}
    std::variant<double, Text, std::monostate> v_;
};

// Number: itself; String: trimmed of white space and read as a decimal
// number ('+' or '-', digits with at most one '.', an exponent, or inf,
// infinity, nan in any case), anything else 0; Null: 0.
double to_number(const Value& v);

// Number: not zero (NaN is true); String: reads as a number that is not
// zero; Null: false.
bool to_bool(const Value& v);

// Whole numbers in plain decimal (beyond the 64-bit range with their exact
// digits: 1e21 is "1000000000000000000000"), others in the shortest digits
// that read back, never with an exponent; "inf", "-inf", "NaN"; the text
// itself; the empty text for Null.
std::string to_string_val(const Value& v);
// The same for a number alone.
std::string number_to_text(double x);

// Null, or a text that is empty or only white space.
bool is_blankish(const Value& v);

// Null equals only Null; numbers as floats; texts byte for byte; a number
// and a text when the text's number equals it.
bool values_equal(const Value& a, const Value& b);

// The numbers of every value that is not Null, in order.
std::vector<double> numbers_of(std::span<const Value> values);

// One String per comma-separated piece of the text, each trimmed; empty
// pieces are kept ("a,b," gives three values).
std::vector<Value> text_list_values(std::string_view text);

// The text without Unicode White_Space at either end, at its start only, at
// its end only.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace formcalc_interpreter::value
