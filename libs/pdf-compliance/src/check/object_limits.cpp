#include "pdf_compliance/check/object_limits.hpp"

#include <fmt/format.h>

#include <cmath>

#include "check/direct_values.hpp"
#include "pdf_compliance/check/record.hpp"

namespace pdf_compliance::check {

namespace {

using direct::Kind;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Object;
using pdf_syntax::object::number::Number;
using pdf_syntax::object::string::String;
using pdf_syntax::reader::ReaderContext;

constexpr std::string_view LIMITS_TAG = "6.1.13";
constexpr double NEAR_ZERO = 1.175e-38;

bool real_too_large(const Number& n) { return n.is_real() && std::fabs(n.as_f64()) > 32767.0; }
bool near_zero(const Number& n) {
    const double v = n.as_f64();
    return v != 0.0 && std::fabs(v) < NEAR_ZERO;
}
// Integers only: a real without a fractional part keeps the real rules
// (PDF/A-2 and later allow reals up to about 3.4e38).
bool integer_out_of_range(const Number& n) {
    const auto v = n.integer_value();
    return v && (*v > 2147483647 || *v < -2147483648LL);
}

// A number value or element at the reader fails `test`. Only an integer
// can begin a reference, which is no number here: that is asked only of a
// value that fails.
template <class Test>
bool number_fails(Kind kind, const direct::Reader& at, const ReaderContext& ctx, Test&& test) {
    if (kind != Kind::Number) return false;
    const auto n = direct::read_as<Number>(at, ctx);
    return n && test(*n) && !(n->is_integer() && direct::is_reference(at));
}

template <class Test>
bool number_element_fails(const direct::Reader& array_at, const ReaderContext& ctx, Test&& test) {
    return direct::any_element_at(
        array_at, [&](Kind kind, const direct::Reader& at) { return number_fails(kind, at, ctx, test); });
}

// The direct values of the dictionary that are numbers failing `test`, and
// with `in_arrays` the number elements of its direct array values.
template <class Test>
bool any_number_value(const Dict& dict, bool in_arrays, Test&& test) {
    return direct::any_entry(dict, [&](const auto&, Kind kind, const direct::Reader& at) {
        if (number_fails(kind, at, dict.ctx(), test)) return true;
        return in_arrays && kind == Kind::Array && number_element_fails(at, dict.ctx(), test);
    });
}

template <class Test>
bool any_number_element(const Array& array, Test&& test) {
    return direct::any_element(
        array, [&](Kind kind, const direct::Reader& at) { return number_fails(kind, at, array.ctx(), test); });
}

// Whether a cached object, as the number rules read it, holds a number
// failing `test`: a number object, the elements of an array object, the
// direct values of a dictionary (with `dict_arrays` the elements of its
// direct array values) and of a stream's dictionary (likewise with
// `stream_arrays`).
template <class Test>
bool any_number_fails(const ObjectCache& cache, Test&& test, bool dict_arrays, bool stream_arrays) {
    for (const Object& object : cache) {
        if (object.as_number() && test(*object.as_number())) return true;
        if (object.as_array() && any_number_element(*object.as_array(), test)) return true;
        if (object.as_dict() && any_number_value(*object.as_dict(), dict_arrays, test)) return true;
        if (object.as_stream() && any_number_value(object.as_stream()->dict(), stream_arrays, test)) return true;
    }
    return false;
}

template <class Walk>
std::size_t element_count(Walk&& walk) {
    std::size_t count = 0;
    walk([&](Kind, const direct::Reader&) {
        ++count;
        return false;
    });
    return count;
}

}  // namespace

void check_name_length_limit_cached(const ObjectCache& cache, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    // PDF/A-1 holds strings to 65535 bytes, the later parts to 32767.
    const std::size_t limit = part == 1 ? 65535 : 32767;
    const auto too_long = [&](const String& s) { return s.size() > limit; };
    const auto string_at = [&](Kind kind, const direct::Reader& at, const ReaderContext& ctx) {
        if (kind != Kind::String) return false;
        // A string's value is never longer than its text between the
        // delimiters, so only a long text is decoded.
        direct::Reader end = at;
        if (!String::skip(end, false) || end.offset() - at.offset() <= limit + 2) return false;
        const auto s = direct::read_as<String>(at, ctx);
        return s && too_long(*s);
    };
    for (const Object& object : cache) {
        bool found = object.as_string() && too_long(*object.as_string());
        if (!found && object.as_array()) {
            // The elements of an array object, references followed.
            const Array& array = *object.as_array();
            found = direct::any_element(array, [&](Kind kind, const direct::Reader& at) {
                if (kind != Kind::Reference) return string_at(kind, at, array.ctx());
                auto reference = direct::read_as<pdf_syntax::object::ref::ObjRef>(at, array.ctx());
                if (!reference) return false;
                const auto value = array.ctx().xref().get_with<String>(reference->id(), array.ctx());
                return value && too_long(*value);
            });
        }
        if (!found && object.as_dict()) {
            const Dict& dict = *object.as_dict();
            found = direct::any_entry(dict, [&](const auto&, Kind kind, const direct::Reader& at) {
                return string_at(kind, at, dict.ctx());
            });
        }
        if (found) {
            error(issues, LIMITS_TAG, fmt::format("String length exceeded {}", limit));
            return;
        }
    }
}

void check_array_capacity_limit_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues) {
    for (const Object& object : cache) {
        std::size_t over = 0;
        if (object.as_array()) {
            const std::size_t count =
                element_count([&](auto&& visit) { return direct::any_element(*object.as_array(), visit); });
            if (count > 8191) over = count;
        } else if (object.as_dict()) {
            // The message names the first array in the order of the keys.
            const Dict& dict = *object.as_dict();
            const pdf_syntax::object::Name* first = nullptr;
            direct::any_entry(dict, [&](const auto& key, Kind kind, const direct::Reader& at) {
                if (kind != Kind::Array || (first && first->view() <= key.view())) return false;
                const std::size_t count =
                    element_count([&](auto&& visit) { return direct::any_element_at(at, visit); });
                if (count > 8191) {
                    first = &key;
                    over = count;
                }
                return false;
            });
        }
        if (over > 0) {
            error(issues, LIMITS_TAG, fmt::format("Array capacity ({}) exceeded 8191", over));
            return;
        }
    }
}

void check_real_value_limits_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues) {
    if (any_number_fails(cache, real_too_large, true, false)) {
        error(issues, "6.1.12", "Real value out of range (exceeds 32767)");
    }
}

void check_near_zero_reals_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues) {
    if (any_number_fails(cache, near_zero, false, false)) {
        error(issues, LIMITS_TAG, "Non-zero real value too close to 0.0");
    }
}

bool check_integer_range_dict(const Dict& dict) { return any_number_value(dict, true, integer_out_of_range); }

void check_integer_range_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues) {
    if (any_number_fails(cache, integer_out_of_range, true, true)) {
        error(issues, LIMITS_TAG, "Integer value out of range");
    }
}

}  // namespace pdf_compliance::check
