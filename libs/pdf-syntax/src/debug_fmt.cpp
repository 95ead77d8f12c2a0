/*
 * Builds debug and display texts from parts that are already formatted. The list, tuple and struct
 * builders join their fields on one line or, in the alternate form, indent each field and end it
 * with a comma; as nested texts pass through `indent` again at each level, depth adds up by
 * itself. Floats are split into shortest digits and an exponent, from which the two number formats
 * are put together.
 */
#include "debug_fmt.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pdf_syntax::detail {

namespace {

// Every line of `text` indented by four spaces, as nested alternate output is.
std::string indent(std::string_view text) {
    // Text after a newline is indented too, so a field that itself spans several lines moves as a
    // whole.
    std::string out;
    out.reserve(text.size() + 8);
    bool line_start = true;
    for (char c : text) {
        if (line_start) out += "    ";
        out += c;
        line_start = c == '\n';
    }
    return out;
}

// Shortest round-trip digits and the decimal exponent of the first digit.
void shortest_digits(double value, std::string& digits, int& exponent) {
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same value, and
    // it ignores the locale. 123.45 becomes "1.2345e+02", which yields the digits "12345" and
    // exponent 2. The sign is dropped here and added by the callers.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    digits.clear();
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// Places the decimal point among the digits. "12345" with exponent 2 has three digits before the
// point: "123.45". "123" with exponent -3 gives a point of -2, so two zeros follow "0.":
// "0.00123". "1" with exponent 20 is filled up with 20 zeros, plus ".0" when `min_fraction` is
// set.
std::string decimal_form(const std::string& digits, int exponent, bool min_fraction) {
    const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
    const long len = static_cast<long>(digits.size());
    std::string out;
    if (point <= 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= len) {
        out = digits;
        out.append(static_cast<std::size_t>(point - len), '0');
        if (min_fraction) out += ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string debug_tuple(std::string_view name, const std::vector<std::string>& fields, bool alternate) {
    std::string out(name);
    // Without fields the bare name is returned, with no brackets.
    if (fields.empty()) return out;
    if (!alternate) {
        out += '(';
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ", ";
            out += fields[i];
        }
        out += ')';
        return out;
    }
    out += "(\n";
    for (const auto& f : fields) {
        out += indent(f);
        out += ",\n";
    }
    out += ')';
    return out;
}

std::string debug_struct(std::string_view name, const std::vector<std::pair<std::string, std::string>>& fields,
                         bool alternate) {
    std::string out(name);
    if (fields.empty()) return out;
    if (!alternate) {
        out += " { ";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ", ";
            out += fields[i].first;
            out += ": ";
            out += fields[i].second;
        }
        out += " }";
        return out;
    }
    out += " {\n";
    for (const auto& [key, value] : fields) {
        // Key and value are joined before indenting, so the later lines of a multi-line value line
        // up under its key.
        out += indent(key + ": " + value);
        out += ",\n";
    }
    out += '}';
    return out;
}

std::string debug_list(const std::vector<std::string>& items, bool alternate) {
    // An empty list stays "[]" in the alternate form as well.
    if (items.empty()) return "[]";
    std::string out = "[";
    if (!alternate) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            out += items[i];
        }
        out += ']';
        return out;
    }
    out += '\n';
    for (const auto& item : items) {
        out += indent(item);
        out += ",\n";
    }
    out += ']';
    return out;
}

std::string debug_byte_list(Bytes bytes, bool alternate) {
    std::vector<std::string> items;
    items.reserve(bytes.size());
    for (std::uint8_t b : bytes) items.push_back(std::to_string(b));
    return debug_list(items, alternate);
}

std::string debug_f64(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss; it prints
    // as "-0.0".
    const std::string sign = std::signbit(value) ? "-" : "";
    // Zero has to leave early: its magnitude is below 1e-4, so it would otherwise come out in
    // exponent form.
    if (value == 0) return sign + "0.0";
    std::string digits;
    int exponent = 0;
    shortest_digits(value, digits, exponent);
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-4 || magnitude >= 1e16) {
        std::string out = sign;
        out += digits[0];
        // A single digit gets no point: 1e16 prints as "1e16", while 0.000015 prints as "1.5e-5".
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
        return out;
    }
    return sign + decimal_form(digits, exponent, true);
}

std::string display_f64(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) return sign + "0";
    std::string digits;
    int exponent = 0;
    shortest_digits(value, digits, exponent);
    return sign + decimal_form(digits, exponent, false);
}

}  // namespace pdf_syntax::detail
