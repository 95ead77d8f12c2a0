// The content-stream grammar: operands, operators and inline images.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>

#include "folivane_objkit/parser.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "parser/grammar.hpp"
#include "parser/search.hpp"

namespace folivane_objkit::parser {

using content::Operation;
using detail::Grammar;
using object::Bytes;
using object::Dictionary;
using object::Object;
using object::Stream;

namespace {

// Arrays and dictionaries among the operands.
constexpr unsigned OPERAND_BUDGET = 32;

// The bytes of operators, as a table: every operation's end is scanned.
constexpr std::uint8_t OPERATOR_START = 1;
constexpr std::uint8_t OPERATOR_BYTE = 2;
constexpr std::array<std::uint8_t, 256> OPERATOR_CLASS = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const bool start = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '*' || b == '\'' || b == '"';
        // Digits continue an operator ("d0", "d1") but never start one.
        const bool digit = b >= '0' && b <= '9';
        t[b] = static_cast<std::uint8_t>((start ? OPERATOR_START | OPERATOR_BYTE : 0) | (digit ? OPERATOR_BYTE : 0));
    }
    return t;
}();
constexpr bool is_operator_start(std::uint8_t b) { return (OPERATOR_CLASS[b] & OPERATOR_START) != 0; }
constexpr bool is_operator_byte(std::uint8_t b) { return (OPERATOR_CLASS[b] & OPERATOR_BYTE) != 0; }

// Copies `n` bytes; most runs copied here are a few bytes long, for which a
// loop costs less than the call to copy them.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
    if (n <= 15) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

class ContentGrammar : public Grammar {
public:
    using Grammar::Grammar;

    // White space (NUL and form feed included) and comments, the last of
    // which may run to the end of the input.
    void skip() {
        while (!at_end()) {
            const std::uint8_t b = in[pos];
            if (detail::is_whitespace(b)) {
                ++pos;
            } else if (b == '%') {
                while (!at_end() && in[pos] != '\r' && in[pos] != '\n') ++pos;
            } else {
                return;
            }
        }
    }

    // Reads the operation at the cursor into `out`; false, with the cursor
    // back where it was, when none starts here (or, with `hard` set, when
    // the content is broken beyond reading).
    bool operation(std::vector<Operation>& out) {
        const std::size_t start = pos;
        if (in[pos] == 'B' && remaining() >= 2 && in[pos + 1] == 'I' &&
            (remaining() == 2 || !detail::is_regular(in[pos + 2]))) {
            auto image = inline_image();
            if (!image) return false;
            out.push_back(std::move(*image));
            return true;
        }
        // The operation is made in its place in the list before its
        // operands are read, and they are made in their place in it: a page
        // has tens of thousands of operations, and every operand built
        // elsewhere and moved in cost more than reading it. Taken back off
        // when no operator follows (the end of what can be read).
        if (out.size() == out.capacity()) grow(out);
        Operation& made = out.emplace_back();
        OperandList operands{made.operands};
        for (;;) {
            const bool read = operand(operands);
            if (hard) {
                out.pop_back();
                return false;
            }
            if (!read) break;
            skip();
        }
        if (at_end() || !is_operator_start(in[pos])) {
            out.pop_back();
            pos = start;
            return false;
        }
        const std::size_t op_start = pos;
        ++pos;
        while (!at_end() && is_operator_byte(in[pos])) ++pos;
        fill(made.operator_, op_start, pos);
        skip();
        return true;
    }

private:
    // The operands of one operation, made in their place. The list lives
    // inside the operation up to two operands; a longer one goes to the heap
    // with room for the three of a colour, then for the six of a matrix or
    // a curve, then doubles. Room for six at once cost a tenth more memory
    // at the peak of a redaction run, colours being far the most common.
    struct OperandList {
        content::Operands& list;

        template <class... Args>
        Object& emplace_back(Args&&... args) {
            if (list.size() == content::Operands::INLINE) {
                list.reserve(3);
            } else if (list.size() == 3) {
                list.reserve(6);
            }
            return list.emplace_back(std::forward<Args>(args)...);
        }
        void push_back(Object&& item) { emplace_back(std::move(item)); }
    };

    // The list is full: grown once to the size the rest of the input
    // promises at the rate of operations per byte read so far, instead of
    // doubling and moving every operation of a page several times.
    // The estimate gets a tenth more for slack, and the growth is at least
    // half the list, so that a misleading start cannot make it grow often.
    void grow(std::vector<Operation>& out) const {
        const std::size_t have = out.size();
        const double per_byte = static_cast<double>(have) / static_cast<double>(std::max<std::size_t>(pos, 1));
        const double rest = per_byte * static_cast<double>(in.size() - std::min(pos, in.size())) * 1.1;
        const std::size_t more = rest < static_cast<double>(in.size()) ? static_cast<std::size_t>(rest) : in.size();
        out.reserve(have + std::max(more, have / 2) + 16);
    }

    // A guess at the element count of the array whose "[" is at `open`: the
    // strings, names and numbers that start before the first "]" within a
    // few kilobytes. Only the first size of the list hangs on it: read into
    // a list of about its size, the elements are never moved.
    std::size_t elements_hint(std::size_t open) const {
        constexpr std::size_t SCAN = 4096;
        const std::size_t n = std::min(in.size(), open + SCAN);
        std::size_t count = 0;
        bool in_word = false;
        for (std::size_t p = open + 1; p < n; ++p) {
            const std::uint8_t b = in[p];
            if (b == ']') break;
            if (b == '(') {
                ++count;
                while (++p < n && in[p] != ')') p += in[p] == '\\' ? 1 : 0;
                in_word = false;
            } else if (b == '<') {
                ++count;
                while (++p < n && in[p] != '>') {
                }
                in_word = false;
            } else if (b == '/') {
                ++count;
                in_word = true;
            } else if (detail::is_regular(b)) {
                count += in_word ? 0 : 1;
                in_word = true;
            } else {
                in_word = false;
            }
        }
        return count;
    }

    // A keyword operand may not run on into operator bytes: "nullx" is an
    // operator, while "true-2" is true followed by -2. So no operator is ever
    // read as exactly "true", "false" or "null", which could not be written
    // back as an operator.
    bool keyword(std::string_view word) {
        if (!looking_at(word)) return false;
        const std::size_t after = pos + word.size();
        if (after < in.size() && is_operator_byte(in[after])) return false;
        pos = after;
        return true;
    }

    // The number at the cursor in one pass over its text: the same text as
    // `scan_number` takes, the same integer as `integer` gives and the same
    // real as `decimal_to_f64`, without reading the digits two or three
    // times (numbers are most of a page's operands).
    struct Number {
        std::size_t length = 0;
        bool is_real = false;
        // An integer whose value fits in 64 bits (`integer` refuses the rest).
        bool fits = false;
        // No sign and no point: it may begin a reference inside an array.
        bool plain = false;
        std::int64_t integer = 0;
        double real = 0;
    };

    // Inlined into its callers: a call and a returned optional cost as much
    // as reading a short number.
    [[gnu::always_inline]] std::optional<Number> number() const {
        std::size_t p = pos;
        const std::size_t n = in.size();
        bool negative = false;
        bool signed_ = false;
        if (p < n && (in[p] == '+' || in[p] == '-')) {
            negative = in[p] == '-';
            signed_ = true;
            ++p;
        }
        // The digits as one unsigned value; more than 19 of them may not
        // fit in 64 bits (`wide`), and their value is then not used.
        std::uint64_t m = 0;
        const std::size_t int_start = p;
        for (; p < n && detail::is_digit(in[p]); ++p) m = m * 10 + static_cast<std::uint64_t>(in[p] - '0');
        const std::size_t int_digits = p - int_start;
        if (p < n && in[p] == '.') {
            std::size_t q = p + 1;
            for (; q < n && detail::is_digit(in[q]); ++q) m = m * 10 + static_cast<std::uint64_t>(in[q] - '0');
            const std::size_t frac_digits = q - p - 1;
            const bool wide = int_digits + frac_digits > 19;
            if (int_digits > 0 || frac_digits > 0) {
                Number out;
                out.length = q - pos;
                out.is_real = true;
                // Digits that fit in a double's mantissa over a power of ten
                // that a double holds exactly: one correctly rounded
                // division, the nearest double as the full conversion gives.
                static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
                if (!wide && m <= (std::uint64_t{1} << 53) && frac_digits < std::size(POW10)) {
                    const double v = static_cast<double>(m) / POW10[frac_digits];
                    out.real = negative ? -v : v;
                } else {
                    out.real = detail::decimal_to_f64(
                        std::string_view(reinterpret_cast<const char*>(in.data() + pos), out.length));
                }
                return out;
            }
        }
        if (int_digits == 0) return std::nullopt;
        bool wide = int_digits > 19;
        if (wide) {
            // Leading zeros do not count: the value is that of the digits after them.
            std::size_t first = int_start;
            while (first < p && in[first] == '0') ++first;
            wide = p - first > 19;
            m = 0;
            for (std::size_t k = first; !wide && k < p; ++k) m = m * 10 + static_cast<std::uint64_t>(in[k] - '0');
        }
        Number out;
        out.length = p - pos;
        out.plain = !signed_;
        constexpr std::uint64_t LIMIT = std::uint64_t{1} << 63;
        if (!wide && (negative ? m <= LIMIT : m < LIMIT)) {
            out.fits = true;
            out.integer = negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
        }
        return out;
    }

    // The bytes of a Name or String made empty in its place, to be filled
    // there: a short string moved costs a call to copy its bytes, and an
    // operand built and then moved in was moved two or three times. The
    // object is ours and not const; only the model has no writable view of
    // its bytes.
    static std::string& text_of(Object& o) {
        if (const object::StringValue* s = o.if_string()) return const_cast<std::string&>(s->bytes);
        return const_cast<std::string&>(*o.if_name());
    }
    // Sets an empty string to the input bytes [from, to), written in its
    // buffer here instead of through calls that copy a few bytes each.
    void fill(std::string& bytes, std::size_t from, std::size_t to) const {
        const char* text = reinterpret_cast<const char*>(in.data()) + from;
        // The size is ours, not the one handed to the callback: this
        // library hands it the new capacity when the string has to grow.
        const std::size_t length = to - from;
        bytes.resize_and_overwrite(length, [text, length](char* p, std::size_t) {
            copy_bytes(p, text, length);
            return length;
        });
    }

    // A hexadecimal string of digits alone up to its ">" (text shown in a
    // two-byte font comes so, a page of it tens of thousands of times),
    // decoded in its place as `hexadecimal_string` decodes it; false, with
    // nothing read, for any other.
    template <class List>
    bool hex_digits(List& out) {
        std::size_t end = pos + 1;
        while (end < in.size() && detail::HEX_VALUE[in[end]] >= 0) ++end;
        if (end >= in.size() || in[end] != '>') return false;
        std::string& bytes =
            text_of(out.emplace_back(Object::string(std::string(), object::StringFormat::Hexadecimal)));
        const std::uint8_t* digits = in.data() + pos + 1;
        const std::size_t count = end - pos - 1;
        // The size is ours, as in `fill`.
        const std::size_t length = (count + 1) / 2;
        bytes.resize_and_overwrite(length, [digits, count, length](char* p, std::size_t) {
            detail::decode_hex_digits(digits, count, p);
            return length;
        });
        pos = end + 1;
        return true;
    }

    // A name without "#" escapes is its bytes as they stand.
    template <class List>
    void plain_name(List& out) {
        std::size_t p = pos + 1;
        while (p < in.size() && detail::is_regular(in[p]) && in[p] != '#') ++p;
        if (p < in.size() && in[p] == '#') {
            out.push_back(Object::name(*name()));
            return;
        }
        fill(text_of(out.emplace_back(std::string_view())), pos + 1, p);
        pos = p;
    }

    // A literal string without escapes or nested parentheses is the bytes up
    // to its ")"; any other goes through the full rule. False when it is
    // not a string.
    template <class List>
    bool literal(List& out) {
        std::size_t p = pos + 1;
        while (p < in.size() && in[p] != ')' && in[p] != '(' && in[p] != '\\') ++p;
        if (p < in.size() && in[p] == ')') {
            fill(text_of(out.emplace_back(Object::string(std::string(), object::StringFormat::Literal))), pos + 1, p);
            pos = p + 1;
            return true;
        }
        auto s = literal_string();
        if (!s) return false;
        out.push_back(Object::string(std::move(*s), object::StringFormat::Literal));
        return true;
    }

    // An array operand. Arrays of numbers, strings and names (a TJ's,
    // a dash pattern) are read here element by element into the array
    // itself; at anything else the array is read again from its "[" by the
    // general rule, which gives the same reading of those elements.
    template <class List>
    bool array_operand(List& out) {
        const std::size_t start = pos;
        ++pos;
        space();
        object::Array items;
        items.reserve(elements_hint(start));
        bool general = false;
        while (!general) {
            if (at_end()) {
                general = true;
                break;
            }
            const std::uint8_t b = in[pos];
            if (b == ']') {
                ++pos;
                out.emplace_back(std::move(items));
                return true;
            }
            switch (b) {
                case '(':
                    general = !literal(items);
                    break;
                case '<':
                    if (peek_is('<', 1)) {
                        general = true;
                    } else if (hex_digits(items)) {
                    } else if (auto s = hexadecimal_string()) {
                        items.push_back(Object::string(std::move(*s), object::StringFormat::Hexadecimal));
                    } else {
                        general = true;
                    }
                    break;
                case '/':
                    plain_name(items);
                    break;
                default: {
                    if (!detail::is_digit(b) && b != '+' && b != '-' && b != '.') {
                        general = true;
                        break;
                    }
                    auto num = number();
                    // Not a number, or an integer past 64 bits, which an
                    // array element may not be.
                    if (!num || (!num->is_real && !num->fits)) {
                        general = true;
                        break;
                    }
                    // Two unsigned integers and "R" are a reference, only
                    // possible when white space or a comment follows the first.
                    if (num->plain) {
                        const std::size_t after = pos + num->length;
                        if (after < in.size() && (detail::is_whitespace(in[after]) || in[after] == '%')) {
                            const std::size_t first = pos;
                            if (auto id = object_id(); id && match("R")) {
                                items.emplace_back(*id);
                                break;
                            }
                            pos = first;
                        }
                    }
                    pos += num->length;
                    if (num->is_real) {
                        items.emplace_back(num->real);
                    } else {
                        items.emplace_back(num->integer);
                    }
                    break;
                }
            }
            if (!general) space();
        }
        pos = start;
        auto a = array(OPERAND_BUDGET);
        if (!a) return false;
        out.emplace_back(std::move(*a));
        return true;
    }

    // Reads one operand onto the end of `out`; false, with nothing added,
    // when none starts here.
    bool operand(OperandList& out) {
        if (at_end()) return false;
        const std::uint8_t b = in[pos];
        switch (b) {
            case 'n':
            case 't':
            case 'f':
            case '/':
            case '(':
            case '<':
            case '[':
                return gathered(b, out);
            default:
                break;
        }
        // The operator that ends the operands is looked at only once.
        if (!detail::is_digit(b) && b != '+' && b != '-' && b != '.') return false;
        auto num = number();
        if (!num) return false;
        pos += num->length;
        // A real, or an integer too large for 64 bits: keep its value as a
        // real rather than lose the rest of the page.
        if (num->is_real) {
            out.emplace_back(num->real);
        } else if (num->fits) {
            out.emplace_back(num->integer);
        } else {
            out.emplace_back(detail::decimal_to_f64(
                std::string_view(reinterpret_cast<const char*>(in.data() + pos - num->length), num->length)));
        }
        return true;
    }

    // Reads an operand other than a number, starting with `b`, into `out`
    // (made there, not moved in); false, with nothing added, when none
    // starts here.
    template <class List>
    bool gathered(std::uint8_t b, List& out) {
        switch (b) {
            case 'n':
                if (!keyword("null")) return false;
                out.emplace_back();
                return true;
            case 't':
                if (!keyword("true")) return false;
                out.emplace_back(true);
                return true;
            case 'f':
                if (!keyword("false")) return false;
                out.emplace_back(false);
                return true;
            case '/':
                plain_name(out);
                return true;
            case '(':
                return literal(out);
            case '<': {
                if (hex_digits(out)) return true;
                if (auto s = hexadecimal_string()) {
                    out.push_back(Object::string(std::move(*s), object::StringFormat::Hexadecimal));
                    return true;
                }
                auto d = dictionary(OPERAND_BUDGET);
                if (!d) return false;
                out.emplace_back(std::move(*d));
                return true;
            }
            default:
                return array_operand(out);
        }
    }

    const Object* param(const Dictionary& dict, std::string_view abbreviation, std::string_view full) const {
        if (const Object* o = dict.find(abbreviation)) return o;
        return dict.find(full);
    }

    // The data size that the image's own parameters give, when they give one:
    // no filter, a known number of colour components and a valid size.
    std::optional<std::uint64_t> computed_length(const Dictionary& dict) const {
        if (const Object* f = param(dict, "F", "Filter")) {
            const object::Array* a = f->if_array();
            if (!a || !a->empty()) return std::nullopt;
        }
        const Object* w = param(dict, "W", "Width");
        const Object* h = param(dict, "H", "Height");
        if (!w || !h || !w->is_integer() || !h->is_integer()) return std::nullopt;
        const std::int64_t width = *w->if_integer();
        const std::int64_t height = *h->if_integer();
        if (width <= 0 || height <= 0) return std::nullopt;
        const Object* bpc_obj = param(dict, "BPC", "BitsPerComponent");
        std::int64_t bpc = 0;
        std::int64_t components = 0;
        const Object* im = param(dict, "IM", "ImageMask");
        if (im && im->is_bool() && *im->if_bool()) {
            components = 1;
            bpc = bpc_obj && bpc_obj->is_integer() ? *bpc_obj->if_integer() : 1;
        } else {
            if (!bpc_obj || !bpc_obj->is_integer()) return std::nullopt;
            bpc = *bpc_obj->if_integer();
            const Object* cs = param(dict, "CS", "ColorSpace");
            if (!cs) return std::nullopt;
            if (const std::string* n = cs->if_name()) {
                if (*n == "G" || *n == "DeviceGray" || *n == "Gray") {
                    components = 1;
                } else if (*n == "RGB" || *n == "DeviceRGB") {
                    components = 3;
                } else if (*n == "CMYK" || *n == "DeviceCMYK" || *n == "RGBA" || *n == "DeviceRGBA") {
                    components = 4;
                }
            } else if (const object::Array* a = cs->if_array()) {
                if (!a->empty()) {
                    const std::string* family = (*a)[0].if_name();
                    if (family && (*family == "I" || *family == "Indexed")) components = 1;
                }
            }
        }
        if (components == 0) return std::nullopt;
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) return std::nullopt;
        using folivane_support::num::checked_mul;
        auto bits = checked_mul<std::int64_t>(width, bpc);
        if (bits) bits = checked_mul<std::int64_t>(*bits, components);
        if (!bits) return std::nullopt;
        const std::int64_t row = *bits / 8 + (*bits % 8 != 0 ? 1 : 0);
        auto total = checked_mul<std::int64_t>(row, height);
        if (!total) return std::nullopt;
        return static_cast<std::uint64_t>(*total);
    }

    // The position after "EI" when the image data [begin, begin + n) is
    // followed by white space and a delimited "EI".
    std::optional<std::size_t> ends_with_ei(std::size_t begin, std::uint64_t n) const {
        if (begin > in.size() || n > in.size() - begin) return std::nullopt;
        std::size_t p = begin + static_cast<std::size_t>(n);
        while (p < in.size() && detail::is_whitespace(in[p])) ++p;
        if (p + 2 > in.size() || in[p] != 'E' || in[p + 1] != 'I') return std::nullopt;
        if (p + 2 < in.size() && detail::is_regular(in[p + 2])) return std::nullopt;
        return p + 2;
    }

    // Inline image: "BI", key/value pairs, "ID", the data, "EI".
    std::optional<Operation> inline_image() {
        pos += 2;
        skip();
        Dictionary dict;
        for (;;) {
            const std::size_t entry = pos;
            auto key = name();
            if (!key) break;
            space();
            auto v = element(OPERAND_BUDGET);
            if (hard) return std::nullopt;
            if (!v) {
                pos = entry;
                break;
            }
            dict.set(*key, std::move(*v));
        }
        // "ID" glued to a regular byte is another keyword, as the viewers
        // read it: taking it for "ID" would start the data where no scanner
        // of ours (nor any viewer) starts them.
        if (!match("ID") || (!at_end() && detail::is_regular(in[pos]))) {
            fail_hard();
            return std::nullopt;
        }
        const std::size_t id_end = pos;
        // "ID" is followed by exactly one white-space byte; any further white
        // space already belongs to the data.
        std::size_t data_start = pos;
        if (!at_end() && detail::is_whitespace(in[pos]) && in[pos] != 0x00) data_start = pos + 1;
        // A CR LF separator: the LF may be the separator's second byte.
        const bool crlf = data_start == pos + 1 && in[pos] == '\r' && data_start < in.size() && in[data_start] == '\n';

        std::optional<std::size_t> data_end;
        std::size_t after = 0;
        auto try_length = [&](std::uint64_t n) {
            if (auto e = ends_with_ei(data_start, n)) {
                data_end = data_start + static_cast<std::size_t>(n);
                after = *e;
            } else if (crlf) {
                if (auto e2 = ends_with_ei(data_start + 1, n)) {
                    data_start += 1;
                    data_end = data_start + static_cast<std::size_t>(n);
                    after = *e2;
                }
            }
        };
        // The declared length first (our encoder writes /Length with the
        // true size; newer producers write /L), then the size the
        // parameters give.
        for (std::string_view key : {"Length", "L"}) {
            if (data_end) break;
            const Object* l = dict.find(key);
            if (l && l->is_integer() && *l->if_integer() >= 0) try_length(static_cast<std::uint64_t>(*l->if_integer()));
        }
        const auto computed = data_end ? std::nullopt : computed_length(dict);
        if (!data_end && computed) try_length(*computed);
        if (!data_end) {
            if (auto found = search_ei(id_end, data_start)) {
                if (computed) {
                    folivane_support::log::warn(TARGET,
                                                "inline image data does not end where its size says; EI found by a "
                                                "search");
                }
                data_end = found->first;
                after = found->second;
            }
        }
        if (!data_end) {
            fail_hard();
            return std::nullopt;
        }
        Bytes data(in.begin() + static_cast<std::ptrdiff_t>(data_start),
                   in.begin() + static_cast<std::ptrdiff_t>(*data_end));
        pos = after;
        skip();
        return Operation("BI", {Object(Stream(std::move(dict), std::move(data)))});
    }

    // The first "EI" after white space, delimited on its right, and followed
    // by something that can be content (white space, the end, or printable
    // bytes). Gives the end of the data and the position after "EI".
    std::optional<std::pair<std::size_t, std::size_t>> search_ei(std::size_t id_end, std::size_t data_start) const {
        std::size_t from = data_start;
        while (auto p = detail::find_bytes(in, from, "EI")) {
            const std::size_t at = *p;
            from = at + 1;
            if (at == 0 || at - 1 < id_end || !detail::is_whitespace(in[at - 1])) continue;
            const std::size_t after = at + 2;
            if (after < in.size() && detail::is_regular(in[after])) continue;
            std::size_t q = after;
            while (q < in.size() && detail::is_whitespace(in[q])) ++q;
            if (q < in.size() && (in[q] < 0x21 || in[q] > 0x7E)) continue;
            std::size_t end = at - 1;
            if (end >= 1 && in[end] == '\n' && in[end - 1] == '\r') --end;
            if (end < data_start) end = data_start;
            return std::pair{end, after};
        }
        return std::nullopt;
    }
};

}  // namespace

std::expected<ContentParse, Error> _content(Input input) {
    ContentGrammar g(input);
    g.skip();
    ContentParse out;
    // Most operations take ten to twenty bytes: a list grown from empty
    // would move a page's tens of thousands of operations a dozen times.
    // Room reserved and never used is address space that is never touched.
    out.operations.reserve(input.size() / 10 + 1);
    while (!g.at_end()) {
        const bool read = g.operation(out.operations);
        if (g.hard) return std::unexpected(error::ParseError::InvalidContentStream);
        if (!read) break;
    }
    out.rest = input.subspan(g.pos);
    return out;
}

std::optional<std::vector<Operation>> content_strict(Input input) {
    auto parsed = _content(input);
    if (!parsed || !parsed->rest.empty()) return std::nullopt;
    return std::move(parsed->operations);
}

}  // namespace folivane_objkit::parser
