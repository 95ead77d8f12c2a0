// The content-stream grammar: operands, operators and inline images.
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

constexpr bool is_operator_start(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '*' || b == '\'' || b == '"';
}
// Digits continue an operator ("d0", "d1") but never start one.
constexpr bool is_operator_byte(std::uint8_t b) { return is_operator_start(b) || detail::is_digit(b); }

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

    std::optional<Operation> operation() {
        const std::size_t start = pos;
        if (looking_at("BI") && (remaining() == 2 || !detail::is_regular(in[pos + 2]))) return inline_image();
        // The operands gather in a list kept from one operation to the next
        // and leave it in one list of their exact size: a page has tens of
        // thousands of operations, and growing each list one operand at a
        // time cost more allocations than the rest of the parse.
        scratch_.clear();
        for (;;) {
            const bool read = operand(scratch_);
            if (hard) return std::nullopt;
            if (!read) break;
            skip();
        }
        if (at_end() || !is_operator_start(in[pos])) {
            pos = start;
            return std::nullopt;
        }
        const std::size_t op_start = pos;
        ++pos;
        while (!at_end() && is_operator_byte(in[pos])) ++pos;
        std::vector<Object> operands(std::make_move_iterator(scratch_.begin()),
                                     std::make_move_iterator(scratch_.end()));
        Operation op(std::string_view(reinterpret_cast<const char*>(in.data() + op_start), pos - op_start),
                     std::move(operands));
        skip();
        return op;
    }

private:
    std::vector<Object> scratch_;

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

    // Reads one operand into `out` (made there, not moved in: a page has
    // tens of thousands of them); false, with nothing added, when none
    // starts here.
    bool operand(std::vector<Object>& out) {
        if (at_end()) return false;
        const std::uint8_t b = in[pos];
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
            case '/': {
                auto n = name();
                if (!n) return false;
                out.push_back(Object::name(std::move(*n)));
                return true;
            }
            case '(': {
                auto s = literal_string();
                if (!s) return false;
                out.push_back(Object::string(std::move(*s), object::StringFormat::Literal));
                return true;
            }
            case '<': {
                if (auto s = hexadecimal_string()) {
                    out.push_back(Object::string(std::move(*s), object::StringFormat::Hexadecimal));
                    return true;
                }
                auto d = dictionary(OPERAND_BUDGET);
                if (!d) return false;
                out.emplace_back(std::move(*d));
                return true;
            }
            case '[': {
                auto a = array(OPERAND_BUDGET);
                if (!a) return false;
                out.emplace_back(std::move(*a));
                return true;
            }
            default:
                break;
        }
        auto text = scan_number();
        if (!text) return false;
        const std::string_view digits(reinterpret_cast<const char*>(in.data() + pos), text->length);
        if (!text->is_real) {
            if (auto i = integer()) {
                out.emplace_back(*i);
                return true;
            }
        }
        // A real, or an integer too large for 64 bits: keep its value as a
        // real rather than lose the rest of the page.
        pos += text->length;
        out.emplace_back(detail::decimal_to_f64(digits));
        return true;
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
        if (!match("ID")) {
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
    out.operations.reserve(input.size() / 16 + 1);
    while (!g.at_end()) {
        auto op = g.operation();
        if (g.hard) return std::unexpected(error::ParseError::InvalidContentStream);
        if (!op) break;
        out.operations.push_back(std::move(*op));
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
