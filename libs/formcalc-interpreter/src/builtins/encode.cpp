/*
 * Turns a text into its URL, HTML or XML escaped form and back. Encode and Decode both run through
 * escaped, which handles Null, picks the escaping from the second argument, charges for the scan
 * and then calls the matching encoder or decoder. Encoding takes two passes: encoded_size measures
 * the result so that the budget can refuse it, and only then is it built. The measuring and
 * building functions must therefore agree on which characters they escape.
 */
#include <algorithm>
#include <folivane_support/text.hpp>

#include "decimal.hpp"
#include "family.hpp"

namespace formcalc_interpreter::builtins {

namespace {

// None stands for a name that is not recognised; escaped then hands the text back without
// escaping.
enum class Escaping { Url, Html, Xml, None };

Escaping escaping_of(Args args) {
    // With one argument the escaping is Url.
    if (args.size() < 2) return Escaping::Url;
    const std::string name = value::to_string_val(args[1]);
    if (detail::equals_ascii_lower(name, "url")) return Escaping::Url;
    if (detail::equals_ascii_lower(name, "html")) return Escaping::Html;
    if (detail::equals_ascii_lower(name, "xml")) return Escaping::Xml;
    return Escaping::None;
}

// A space is not in this set, so it is encoded as "%20", and a plus sign as "%2B". That keeps a
// real plus apart from the "+" that url_decoded reads as a space.
bool url_unreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

// Gives -1 for anything but a hexadecimal digit; callers test for that before using the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The entity of a character Encode escapes, or none.
std::string_view entity_of(char c, bool xml) {
    switch (c) {
        case '"':
            return "&quot;";
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\'':
            // HTML encoding leaves the apostrophe as it is, though the decoder accepts "&apos;"
            // for both kinds.
            return xml ? "&apos;" : std::string_view();
        default:
            return {};
    }
}

// The character a reference name (between "&" and ";") stands for: a named
// entity, or "#" and decimal digits, or "#x" and hexadecimal digits, within
// 32 bits and a Unicode scalar value.
std::optional<char32_t> reference_value(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "apos") return U'\'';
    if (name == "quot") return U'"';
    // Understood when decoding only; entity_of never produces it.
    if (name == "nbsp") return U'\u00A0';
    // Two characters at least, so that digits[0] below exists.
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    std::string_view digits = name.substr(1);
    unsigned base = 10;
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    // Catches "#x" with no digits after it.
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        const int d = base == 16 ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        // For "#x41" n goes from 4 to 4 * 16 + 1 = 65, the letter A.
        n = n * base + static_cast<unsigned>(d);
        // Tested after each digit, so n stays small enough that the next multiplication cannot
        // overflow 64 bits, however many digits follow.
        if (n > 0xFFFF'FFFFu) return std::nullopt;
    }
    // Surrogates and values past the last code point have no UTF-8 form, so they count as no
    // reference and the source text is kept.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(n);
}

// `size` is the encoded size, which the caller has checked.
std::string url_encoded(std::string_view text, std::size_t size) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    // The loop writes through a bare pointer without a bounds test, so size must be exactly what
    // encoded_size gives for Url: "a b" needs 1 + 3 + 1 = 5 bytes for "a%20b".
    std::string out(size, '\0');
    char* p = out.data();
    for (const char c : text) {
        // char may be signed, and a negative value would give a wrong index into HEX.
        const auto b = static_cast<unsigned char>(c);
        if (url_unreserved(b)) {
            *p++ = c;
        } else {
            *p++ = '%';
            *p++ = HEX[b >> 4];
            *p++ = HEX[b & 0xF];
        }
    }
    return out;
}

// Works byte by byte, yet leaves UTF-8 sequences whole, because the characters it escapes are all
// ASCII.
std::string entity_encoded(std::string_view text, bool xml) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (const std::string_view entity = entity_of(c, xml); !entity.empty())
            out += entity;
        else
            out.push_back(c);
    }
    return out;
}

// Escapes are gathered as raw bytes and read as UTF-8 only at the end, since one character may
// span several of them: "%C3%A9" is a single letter.
std::string url_decoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain runs are copied whole.
        const std::size_t special = std::min(text.find_first_of("+%", i), text.size());
        bytes.append(text.substr(i, special - i));
        if ((i = special) == text.size()) break;
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The loop's own increment passes the
            // percent sign, the line below the two digits.
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            // A percent sign without two hexadecimal digits after it stays as written, so "100%"
            // is unchanged.
            bytes.push_back(c);
        }
    }
    return folivane_support::text::lossy_utf8(bytes);
}

// Goes over the text once and does not read its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string entity_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            const std::size_t amp = std::min(text.find('&', i), text.size());
            out.append(text.substr(i, amp - i));
            i = amp;
            continue;
        }
        const std::size_t semicolon = text.find(';', i + 1);
        // With no semicolon left, the rest of the text is taken as the name.
        const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (const auto c = reference_value(name)) {
            folivane_support::text::append_utf8(out, *c);
        } else {
            // An unknown reference is copied back as it stood, with a semicolon only if there was
            // one.
            out.push_back('&');
            out += name;
            if (semicolon != std::string_view::npos) out.push_back(';');
        }
        i = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
    }
    return out;
}

// The result's size first: escaping may triple a text, and a text past the
// budget is refused before it is built.
std::size_t encoded_size(std::string_view text, Escaping escaping) {
    std::size_t n = 0;
    for (const char c : text) {
        // In HTML, "a&b" counts 1 + 5 + 1 = 7. A character without an entity has an empty one,
        // hence the minimum of 1.
        if (escaping == Escaping::Url)
            n += url_unreserved(static_cast<unsigned char>(c)) ? 1 : 3;
        else
            n += std::max<std::size_t>(1, entity_of(c, escaping == Escaping::Xml).size());
    }
    return n;
}

Result escaped(Args args, budget::Budget& budget, bool encode) {
    // Null in either argument, also as the name of the escaping, makes the result Null.
    for (const Value& v : args)
        if (v.is_null()) return Value();
    // Declared outside the expression below because text may point into it until the end of the
    // call.
    std::string storage;
    const std::string_view text = args[0].is_string() ? std::string_view(args[0].text())
                                                      : std::string_view(storage = value::to_string_val(args[0]));
    const Escaping escaping = escaping_of(args);
    if (escaping == Escaping::None) return args[0].is_string() ? args[0] : Value::string(storage);
    // Charged before encoded_size or a decoder goes through the bytes.
    if (auto refused = charge_text_work(budget, text.size())) return std::unexpected(std::move(*refused));
    if (encode) {
        const std::size_t size = encoded_size(text, escaping);
        if (auto refused = check_new_text(budget, size)) return std::unexpected(std::move(*refused));
        return text_value(budget, escaping == Escaping::Url ? url_encoded(text, size)
                                                            : entity_encoded(text, escaping == Escaping::Xml));
    }
    // A decoded text is never longer than its source, bar U+FFFD for single
    // bad bytes (three bytes for one).
    if (auto refused = budget.check_text(text.size())) return std::unexpected(std::move(*refused));
    return text_value(budget, escaping == Escaping::Url ? url_decoded(text) : entity_decoded(text));
}

}  // namespace

// The table admits one or two arguments, so args[0] exists by the time escaped reads it.
Result builtin_encode(Args args, budget::Budget& budget) { return escaped(args, budget, true); }

Result builtin_decode(Args args, budget::Budget& budget) { return escaped(args, budget, false); }

}  // namespace formcalc_interpreter::builtins
