#include "parser/grammar.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "folivane_support/num.hpp"

namespace folivane_objkit::parser::detail {

using object::Array;
using object::Dictionary;
using object::Object;
using object::ObjectId;
using object::StringFormat;

double decimal_to_f64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::fixed);
    if (r.ec == std::errc()) return d;
    // Past the double range: a non-zero digit before the point means a huge
    // magnitude, otherwise a tiny one.
    const bool negative = text.front() == '-';
    bool large = false;
    for (char c : text) {
        if (c == '.') break;
        if (c >= '1' && c <= '9') large = true;
    }
    if (!large) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

bool Grammar::looking_at(std::string_view keyword) const {
    if (remaining() < keyword.size()) return false;
    return std::memcmp(in.data() + pos, keyword.data(), keyword.size()) == 0;
}

bool Grammar::match(std::string_view keyword) {
    if (!looking_at(keyword)) return false;
    pos += keyword.size();
    return true;
}

bool Grammar::eol() {
    if (match("\r\n")) return true;
    if (peek_is('\n') || peek_is('\r')) {
        ++pos;
        return true;
    }
    return false;
}

bool Grammar::comment() {
    if (!peek_is('%')) return false;
    const std::size_t start = pos;
    std::size_t p = pos + 1;
    while (p < in.size() && in[p] != '\r' && in[p] != '\n') ++p;
    pos = p;
    if (!eol()) {
        pos = start;
        return false;
    }
    return true;
}

void Grammar::space() {
    for (;;) {
        if (!at_end() && is_whitespace(in[pos])) {
            while (!at_end() && is_whitespace(in[pos])) ++pos;
        } else if (!comment()) {
            return;
        }
    }
}

void Grammar::white_space() {
    while (!at_end() && is_whitespace(in[pos])) ++pos;
}

void Grammar::skip_bytes(std::uint8_t a, std::uint8_t b) {
    while (!at_end() && (in[pos] == a || in[pos] == b)) ++pos;
}

std::optional<Grammar::NumberText> Grammar::scan_number() const {
    std::size_t p = pos;
    if (p < in.size() && (in[p] == '+' || in[p] == '-')) ++p;
    const std::size_t int_start = p;
    while (p < in.size() && is_digit(in[p])) ++p;
    const std::size_t int_digits = p - int_start;
    if (p < in.size() && in[p] == '.') {
        std::size_t q = p + 1;
        while (q < in.size() && is_digit(in[q])) ++q;
        const std::size_t frac_digits = q - p - 1;
        if (int_digits > 0 || frac_digits > 0) return NumberText{q - pos, true};
    }
    if (int_digits == 0) return std::nullopt;
    return NumberText{p - pos, false};
}

std::optional<std::int64_t> Grammar::integer() {
    std::size_t p = pos;
    bool negative = false;
    if (p < in.size() && (in[p] == '+' || in[p] == '-')) {
        negative = in[p] == '-';
        ++p;
    }
    const std::size_t start = p;
    // Accumulate negatively so that the most negative value fits.
    std::int64_t value = 0;
    bool overflow = false;
    while (p < in.size() && is_digit(in[p])) {
        const std::int64_t d = in[p] - '0';
        if (!overflow) {
            auto m = folivane_support::num::checked_mul<std::int64_t>(value, 10);
            auto s = m ? folivane_support::num::checked_sub<std::int64_t>(*m, d) : std::nullopt;
            if (s) {
                value = *s;
            } else {
                overflow = true;
            }
        }
        ++p;
    }
    if (p == start || overflow) return std::nullopt;
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    pos = p;
    return value;
}

std::optional<double> Grammar::real() {
    auto text = scan_number();
    if (!text || !text->is_real) return std::nullopt;
    const double f = decimal_to_f64(std::string_view(reinterpret_cast<const char*>(in.data() + pos), text->length));
    pos += text->length;
    return f;
}

std::optional<std::uint64_t> Grammar::unsigned_digits(std::uint64_t max) {
    std::size_t p = pos;
    std::uint64_t value = 0;
    bool overflow = false;
    while (p < in.size() && is_digit(in[p])) {
        const std::uint64_t d = in[p] - '0';
        if (!overflow) {
            if (value > (max - d) / 10) {
                overflow = true;
            } else {
                value = value * 10 + d;
            }
        }
        ++p;
    }
    if (p == pos || overflow) return std::nullopt;
    pos = p;
    return value;
}

std::optional<ObjectId> Grammar::object_id() {
    const std::size_t start = pos;
    auto number = unsigned_digits(std::numeric_limits<std::uint32_t>::max());
    if (number) {
        space();
        auto generation = unsigned_digits(std::numeric_limits<std::uint16_t>::max());
        if (generation) {
            space();
            return ObjectId{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
        }
    }
    pos = start;
    return std::nullopt;
}

std::optional<std::string> Grammar::name() {
    if (!peek_is('/')) return std::nullopt;
    std::size_t p = pos + 1;
    // Nearly every name is regular bytes without a '#' escape: taken whole.
    std::size_t end = p;
    while (end < in.size() && is_regular(in[end]) && in[end] != '#') ++end;
    if (end == in.size() || !is_regular(in[end])) {
        pos = end;
        return std::string(reinterpret_cast<const char*>(in.data()) + p, end - p);
    }
    std::string out;
    while (p < in.size()) {
        const std::uint8_t b = in[p];
        if (!is_regular(b)) break;
        if (b == '#' && p + 2 < in.size()) {
            const int hi = hex_value(in[p + 1]);
            const int lo = hex_value(in[p + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                p += 3;
                continue;
            }
        }
        out.push_back(static_cast<char>(b));
        ++p;
    }
    pos = p;
    return out;
}

std::optional<std::string> Grammar::literal_string() {
    if (!peek_is('(')) return std::nullopt;
    const std::size_t start = pos;
    std::size_t p = pos + 1;
    unsigned level = 0;
    std::string out;
    // Most strings hold no escape and no parenthesis: taken in one piece, at
    // their size. Grown a byte at a time, a string keeps up to as much room
    // again unused for as long as the document lives.
    std::size_t end = p;
    while (end < in.size() && in[end] != '\\' && in[end] != '(' && in[end] != ')') ++end;
    if (end < in.size() && in[end] == ')') {
        out.assign(reinterpret_cast<const char*>(in.data()) + p, end - p);
        pos = end + 1;
        return out;
    }
    for (;;) {
        if (p >= in.size()) {
            pos = start;
            return std::nullopt;
        }
        const std::uint8_t b = in[p];
        if (b == '\\') {
            if (p + 1 >= in.size()) {
                pos = start;
                return std::nullopt;
            }
            const std::uint8_t e = in[p + 1];
            if (e >= '0' && e <= '7') {
                unsigned v = 0;
                std::size_t q = p + 1;
                for (int k = 0; k < 3 && q < in.size() && in[q] >= '0' && in[q] <= '7'; ++k, ++q) {
                    v = v * 8 + (in[q] - '0');
                }
                out.push_back(static_cast<char>(v & 0xFF));
                p = q;
                continue;
            }
            switch (e) {
                case '\r':
                    p += (p + 2 < in.size() && in[p + 2] == '\n') ? 3 : 2;
                    continue;
                case '\n':
                    p += 2;
                    continue;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                default:
                    out.push_back(static_cast<char>(e));
                    break;
            }
            p += 2;
            continue;
        }
        if (b == '(') {
            if (level >= LITERAL_STRING_DEPTH) {
                pos = start;
                return std::nullopt;
            }
            ++level;
        } else if (b == ')') {
            if (level == 0) {
                pos = p + 1;
                if (out.capacity() - out.size() >= 16) out.shrink_to_fit();
                return out;
            }
            --level;
        }
        out.push_back(static_cast<char>(b));
        ++p;
    }
}

std::optional<std::string> Grammar::hexadecimal_string() {
    if (!peek_is('<')) return std::nullopt;
    const std::size_t start = pos;
    ++pos;
    std::string out;
    // Nearly every string is digits alone up to '>' (text shown in a
    // two-byte font comes so, a page of it tens of thousands of times):
    // decoded in one step, as the loop below would.
    std::size_t end = pos;
    while (end < in.size() && HEX_VALUE[in[end]] >= 0) ++end;
    if (end < in.size() && in[end] == '>') {
        out.resize((end - pos + 1) / 2);
        decode_hex_digits(in.data() + pos, end - pos, out.data());
        pos = end + 1;
        return out;
    }
    bool high = true;
    for (;;) {
        white_space();
        if (at_end()) break;
        const int v = hex_value(in[pos]);
        if (v < 0) break;
        if (high) {
            out.push_back(static_cast<char>(v << 4));
        } else {
            out.back() = static_cast<char>(static_cast<std::uint8_t>(out.back()) | v);
        }
        high = !high;
        ++pos;
    }
    white_space();
    if (!match(">")) {
        pos = start;
        return std::nullopt;
    }
    return out;
}

bool Grammar::may_be_reference() const {
    // Digits, white space, digits, white space, then "R": anything else
    // (the numbers of a /Rect or a /Widths array, mostly) is read as a number
    // at once instead of as a reference that fails at its last step. A
    // comment where white space may stand is left to the full rule.
    std::size_t p = pos;
    const auto digits = [&] {
        const std::size_t from = p;
        while (p < in.size() && is_digit(in[p])) ++p;
        return p > from;
    };
    const auto blank = [&] {
        while (p < in.size() && is_whitespace(in[p])) ++p;
        return p < in.size() && in[p] == '%';
    };
    if (!digits()) return false;
    if (blank()) return true;
    if (!digits()) return false;
    if (blank()) return true;
    return p < in.size() && in[p] == 'R';
}

std::optional<Object> Grammar::value(unsigned budget) {
    if (at_end()) return std::nullopt;
    const std::uint8_t b = in[pos];
    switch (b) {
        case 'n':
            if (match("null")) return Object();
            return std::nullopt;
        case 't':
            if (match("true")) return Object(true);
            return std::nullopt;
        case 'f':
            if (match("false")) return Object(false);
            return std::nullopt;
        case '/': {
            auto n = name();
            if (!n) return std::nullopt;
            return Object::name(std::move(*n));
        }
        case '(': {
            auto s = literal_string();
            if (!s) return std::nullopt;
            return Object::string(std::move(*s), StringFormat::Literal);
        }
        case '<': {
            if (auto s = hexadecimal_string()) return Object::string(std::move(*s), StringFormat::Hexadecimal);
            auto d = dictionary(budget);
            if (!d) return std::nullopt;
            return Object(std::move(*d));
        }
        case '[': {
            auto a = array(budget);
            if (!a) return std::nullopt;
            return Object(std::move(*a));
        }
        default:
            break;
    }
    if (is_digit(b) && may_be_reference()) {
        const std::size_t start = pos;
        if (auto id = object_id()) {
            if (match("R")) return Object(*id);
            pos = start;
        }
    }
    if (is_digit(b) || b == '+' || b == '-' || b == '.') {
        auto text = scan_number();
        if (!text) return std::nullopt;
        if (text->is_real) {
            auto r = real();
            if (!r) return std::nullopt;
            return Object(*r);
        }
        auto i = integer();
        if (!i) return std::nullopt;
        return Object(*i);
    }
    if (lenient && is_regular(b)) {
        // The keywords of the file structure end values; they never stand
        // for one (an empty "N G obj endobj" stays refused).
        std::size_t end = pos;
        while (end < in.size() && is_regular(in[end])) ++end;
        const std::string_view word(reinterpret_cast<const char*>(in.data()) + pos, end - pos);
        if (word == "obj" || word == "endobj" || word == "stream" || word == "endstream" || word == "xref" ||
            word == "trailer" || word == "startxref")
            return std::nullopt;
        pos = end;
        return Object();
    }
    return std::nullopt;
}

std::optional<Object> Grammar::element(unsigned budget) {
    if (budget == 0) {
        // The last level may only be empty: anything that could start a
        // value here exhausts the budget.
        if (!at_end() && in[pos] != ']' && in[pos] != '>') fail_hard();
        return std::nullopt;
    }
    auto v = value(budget - 1);
    if (!v) return std::nullopt;
    space();
    if (v->is_dict() && looking_at("stream")) inner_stream(*v);
    return v;
}

void Grammar::inner_stream(Object& value) {
    // A stream written inside another object (a page's /Contents given in
    // the page dictionary): no reader allows that form, yet the read side
    // reads it, and so must an edit that is to keep the page's content. Its
    // data runs by a direct /Length when "endstream" follows there, else to
    // the next "endstream".
    const std::size_t keyword = pos;
    pos += 6;
    if (!at_end() && is_regular(in[pos])) {
        pos = keyword;
        return;
    }
    skip_bytes(' ', '\t');
    eol();
    const std::size_t data = pos;
    object::Dictionary& dict = *value.if_dict();
    std::optional<std::size_t> end;
    if (const Object* length = dict.find("Length"); length && length->if_integer() && *length->if_integer() >= 0 &&
                                                    static_cast<std::uint64_t>(*length->if_integer()) <= remaining()) {
        Grammar after(in, data + static_cast<std::size_t>(*length->if_integer()));
        after.white_space();
        if (after.looking_at("endstream")) {
            end = data + static_cast<std::size_t>(*length->if_integer());
            pos = after.pos + 9;
        }
    }
    if (!end) {
        const std::string_view rest(reinterpret_cast<const char*>(in.data()) + data, in.size() - data);
        const std::size_t found = rest.find("endstream");
        if (found == std::string_view::npos) {
            pos = keyword;
            return;
        }
        std::size_t stop = data + found;
        if (stop > data && in[stop - 1] == '\n') --stop;
        if (stop > data && in[stop - 1] == '\r') --stop;
        end = stop;
        pos = data + found + 9;
    }
    object::Bytes bytes(in.begin() + static_cast<std::ptrdiff_t>(data), in.begin() + static_cast<std::ptrdiff_t>(*end));
    value = Object(object::Stream(std::move(dict), std::move(bytes)));
    space();
}

namespace {

// Where the array and dictionary rules gather their items before moving them
// into a container of the exact size. Most arrays and dictionaries of a file
// hold a few items; grown one push at a time, each took several allocations
// and kept a third of its space unused on average, and a large file holds
// hundreds of thousands of them. Nested rules stack their items above the
// enclosing rule's, so one buffer per thread serves a whole parse.
struct Scratch {
    std::vector<Object> items;
    std::vector<Dictionary::Entry> entries;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Buffers grown past this many items by one huge container are let go once
// the outermost rule is done with them.
constexpr std::size_t SCRATCH_KEPT = 4096;

// Takes the items from `base` on off the buffer when the rule ends, whichever
// way it ends.
template <class T>
struct ScratchTop {
    std::vector<T>& v;
    std::size_t base;
    ScratchTop(std::vector<T>& v) : v(v), base(v.size()) {}
    ScratchTop(const ScratchTop&) = delete;
    ScratchTop& operator=(const ScratchTop&) = delete;
    ~ScratchTop() {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(base), v.end());
        if (base == 0 && v.capacity() > SCRATCH_KEPT) std::vector<T>().swap(v);
    }
    auto begin() { return std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(base)); }
    auto end() { return std::make_move_iterator(v.end()); }
};

// An annotation without /F: converting the document to PDF/A adds the
// flags to every one, and a dictionary sized to its entries would then be
// copied into a larger block. In a hyperlinked book those are tens of
// thousands of copies, and the heap cannot reuse the blocks they leave
// (each a little too small for the next copy), so one slot is kept free.
bool annotation_without_flags(const std::vector<Dictionary::Entry>& entries, std::size_t from) {
    bool rect = false;
    bool subtype = false;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const object::Key& key = entries[i].key;
        if (key == "F") return false;
        rect = rect || key == "Rect";
        subtype = subtype || key == "Subtype";
    }
    return rect && subtype;
}

}  // namespace

std::optional<Array> Grammar::array(unsigned budget) {
    if (!peek_is('[')) return std::nullopt;
    const std::size_t start = pos;
    ++pos;
    space();
    auto& items = scratch().items;
    ScratchTop<Object> top(items);
    for (;;) {
        auto e = element(budget);
        if (hard) return std::nullopt;
        if (!e) break;
        items.push_back(std::move(*e));
    }
    if (!match("]")) {
        pos = start;
        return std::nullopt;
    }
    return Array(top.begin(), top.end());
}

std::optional<Dictionary> Grammar::dictionary(unsigned budget) {
    if (!looking_at("<<")) return std::nullopt;
    const std::size_t start = pos;
    pos += 2;
    space();
    auto& entries = scratch().entries;
    ScratchTop<Dictionary::Entry> top(entries);
    // The entries read, in the order read, as a dictionary: a repeated key
    // keeps its first place and takes its last value.
    const auto gathered = [&] {
        std::vector<Dictionary::Entry> kept;
        kept.reserve(entries.size() - top.base + (annotation_without_flags(entries, top.base) ? 1 : 0));
        kept.assign(top.begin(), top.end());
        return Dictionary::from_entries(std::move(kept));
    };
    for (;;) {
        const std::size_t entry = pos;
        auto key = name();
        if (!key) {
            if (!lenient || looking_at(">>")) break;
            // A stray "endstream" in key position (bytes of a damaged stream
            // spliced into the dictionary) is dropped as the read side drops
            // it; "endobj" and "stream" still end the dictionary here.
            if (looking_at("endstream") && (pos + 9 == in.size() || !is_regular(in[pos + 9]))) {
                pos += 9;
                space();
                continue;
            }
            // A stray item in key position is read and dropped, and so is a
            // stray closing delimiter (the rest of the dictionary is kept).
            auto stray = element(budget);
            if (hard) return std::nullopt;
            if (stray) continue;
            if (peek_is(')') || peek_is('}') || peek_is(']')) {
                ++pos;
                space();
                continue;
            }
            break;
        }
        space();
        auto v = element(budget);
        if (hard) return std::nullopt;
        if (!v) {
            pos = entry;
            break;
        }
        entries.push_back(Dictionary::Entry{std::move(*key), std::move(*v)});
    }
    if (!match(">>")) {
        // A dictionary whose ">>" is missing ends where its object does: what
        // was read up to "endobj" is kept, as other readers keep it.
        if (lenient && looking_at("endobj")) return gathered();
        pos = start;
        return std::nullopt;
    }
    return gathered();
}

}  // namespace folivane_objkit::parser::detail
