/*
 * Turns JSON text into a tree of JValue and puts single values into words for messages. parse_json
 * hands the text to the nlohmann event reader, which calls a Builder as it meets each token; the
 * Builder keeps open containers on a stack and attaches each finished value to its parent, or to
 * root at the top level. An array of whole numbers from 0 to 255 is held as plain bytes until some
 * other element arrives, so readers go through element rather than one of the two stores. Repeated
 * object keys are all kept, and member reports how many there were.
 */
#include "folivane_lib/records/json_value.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace folivane_lib::commands {

// Returns by value because a packed array has no stored JValue to refer to; one is made up from
// the byte. The index is not checked, so it must be below the array's size.
JValue JValue::element(std::size_t index) const {
    if (!packed) return items[index];
    JValue v;
    v.kind = Kind::Unsigned;
    v.u = bytes[index];
    return v;
}

// Gives the first match and counts every match, so {"a":1,"a":2} yields the 1 with a count of 2.
// Without a match it returns null and sets the count to 0; count itself may be null. The pointer
// refers into members and lasts no longer than they do.
const JValue* JValue::member(std::string_view key, std::size_t* count) const {
    const JValue* first = nullptr;
    std::size_t n = 0;
    for (const auto& [name, value] : members) {
        if (name != key) continue;
        if (!first) first = &value;
        ++n;
    }
    if (count) *count = n;
    return first;
}

namespace {

// Containers open at the same time: the 512th nested one is accepted and the 513th ends the parse.
constexpr std::size_t MAX_DEPTH = 512;

// Builds JValues from the reader's events. Containers under construction
// sit on a stack; a finished value is attached to its parent.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(JValue{}); }
    bool boolean(bool value) override {
        JValue v;
        v.kind = JValue::Kind::Bool;
        v.boolean = value;
        return add(std::move(v));
    }
    bool number_integer(number_integer_t value) override {
        JValue v;
        // Zero and above become Unsigned, so Signed means below zero. "-0" arrives here as 0 and
        // is stored as Unsigned too.
        if (value >= 0) {
            v.kind = JValue::Kind::Unsigned;
            v.u = static_cast<std::uint64_t>(value);
        } else {
            v.kind = JValue::Kind::Signed;
            v.i = value;
        }
        return add(std::move(v));
    }
    bool number_unsigned(number_unsigned_t value) override {
        // Whole numbers from 0 to 255 inside an array that is still packed
        // go straight into its bytes.
        if (value <= 255 && !stack_.empty() && stack_.back().kind == JValue::Kind::Array && stack_.back().packed) {
            stack_.back().bytes.push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        JValue v;
        v.kind = JValue::Kind::Unsigned;
        v.u = value;
        return add(std::move(v));
    }
    // Whole numbers too large for 64 bits also arrive here, such as 18446744073709551616, and lose
    // precision.
    bool number_float(number_float_t value, const string_t&) override {
        JValue v;
        v.kind = JValue::Kind::Float;
        v.f = value;
        return add(std::move(v));
    }
    bool string(string_t& value) override {
        JValue v;
        v.kind = JValue::Kind::String;
        v.str = std::move(value);
        return add(std::move(v));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (stack_.size() >= MAX_DEPTH) return too_deep();
        JValue v;
        v.kind = JValue::Kind::Object;
        stack_.push_back(std::move(v));
        // keys_ grows and shrinks with stack_, so its last entry is the pending key of the
        // innermost container.
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& value) override {
        keys_.back() = std::move(value);
        return true;
    }
    bool end_object() override {
        // The container leaves both stacks before add runs, so that add sees its parent and the
        // parent's key. In {"a":[1]} the array is popped, then stored under "a" of the object.
        JValue done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return add(std::move(done));
    }
    bool start_array(std::size_t) override {
        if (stack_.size() >= MAX_DEPTH) return too_deep();
        JValue v;
        v.kind = JValue::Kind::Array;
        v.packed = true;
        stack_.push_back(std::move(v));
        keys_.emplace_back();
        return true;
    }
    // Works for arrays because start_array pushes an unused key as well.
    bool end_array() override { return end_object(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (error_.empty()) error_ = ex.what();
        return false;
    }

    JValue root;
    std::string error_;

private:
    bool too_deep() {
        error_ = fmt::format("recursion limit exceeded (more than {} levels of nesting)", MAX_DEPTH);
        return false;
    }
    // Places a finished value: as root when nothing is open, under the pending key in an object,
    // or at the end of an array. For [1,2,"x"] the bytes 1 and 2 first become two Unsigned items,
    // then "x" follows them.
    bool add(JValue v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        JValue& parent = stack_.back();
        if (parent.kind == JValue::Kind::Object) {
            parent.members.push_back(JMember{std::move(keys_.back()), std::move(v)});
            return true;
        }
        if (parent.packed) {
            // The first element that is not a byte unpacks the array.
            parent.packed = false;
            parent.items.reserve(parent.bytes.size() + 1);
            for (std::uint8_t b : parent.bytes) {
                JValue e;
                e.kind = JValue::Kind::Unsigned;
                e.u = b;
                parent.items.push_back(std::move(e));
            }
            parent.bytes.clear();
            parent.bytes.shrink_to_fit();
        }
        parent.items.push_back(std::move(v));
        return true;
    }

    std::vector<JValue> stack_;
    std::vector<std::string> keys_;
};

std::string float_text(double f) {
    if (!std::isfinite(f)) return f > 0 ? "inf" : (f < 0 ? "-inf" : "NaN");
    std::string s = fmt::format("{}", f);
    // fmt prints 2.0 as "2", which would read as an integer, so ".0" is added; "0.5" and "1e+300"
    // stay as they are.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string quote_text(std::string_view text) {
    // Escaped so that the description stays one line whatever the text holds.
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, do not look like values below
    // 0x20; they are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::expected<JValue, std::string> parse_json(std::string_view text) {
    Builder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        // An error the Builder has already noted is more specific and is kept.
        if (builder.error_.empty()) builder.error_ = e.what();
        ok = false;
    }
    if (!ok) return std::unexpected(builder.error_.empty() ? std::string("invalid JSON") : builder.error_);
    return std::move(builder.root);
}

std::string describe_unexpected(const JValue& v) {
    switch (v.kind) {
        case JValue::Kind::Null:
            return "null";
        case JValue::Kind::Bool:
            return fmt::format("boolean `{}`", v.boolean);
        case JValue::Kind::Unsigned:
            return fmt::format("integer `{}`", v.u);
        case JValue::Kind::Signed:
            return fmt::format("integer `{}`", v.i);
        case JValue::Kind::Float:
            return fmt::format("floating point `{}`", float_text(v.f));
        case JValue::Kind::String:
            return fmt::format("string {}", quote_text(v.str));
        case JValue::Kind::Array:
            return "sequence";
        case JValue::Kind::Object:
            return "map";
    }
    // Reached when kind holds none of the listed values.
    return "value";
}

}  // namespace folivane_lib::commands
