// /Lang entries as BCP 47 language tags written as text strings.
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

// These tests compare characters directly instead of using <cctype>: no locale can change the
// result, and a byte of 0x80 or more, negative where char is signed, simply fails.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// True for an empty text, so callers have to rule out empty subtags by their size first.
bool all(std::string_view text, bool (*test)(char)) {
    for (const char c : text)
        if (!test(c)) return false;
    return true;
}
bool alphanumeric(char c) { return is_letter(c) || is_digit(c); }

// Returns at least one part, so parts[0] exists even for an empty text. Neighbouring or trailing
// hyphens give empty parts: "en--US" yields "en", "" and "US". The parts are views into the
// argument.
std::vector<std::string_view> subtags(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = text.find('-', start);
        out.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) return out;
        start = dash + 1;
    }
}

// ASCII white space and the other white-space code points a UTF-8 text may
// start or end with (no-break space, the general-punctuation spaces, the
// ideographic space).
std::string_view trim(std::string_view text) {
    // Both helpers return the length in bytes of one white-space character, or 0 for none, which
    // ends the loops below. An empty text also gives 0, so a text of nothing but white space trims
    // down to empty.
    const auto space_at_start = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        const auto c = static_cast<unsigned char>(t[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        if (t.starts_with("\xC2\xA0") || t.starts_with("\xC2\x85")) return 2;
        if (t.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(t[1]) == 0x80 &&
            (static_cast<unsigned char>(t[2]) <= 0x8A || t[2] == '\xA8' || t[2] == '\xA9' || t[2] == '\xAF'))
            return 3;
        if (t.starts_with("\xE3\x80\x80") || t.starts_with("\xE2\x81\x9F") || t.starts_with("\xE1\x9A\x80")) return 3;
        return 0;
    };
    const auto space_at_end = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        const auto c = static_cast<unsigned char>(t.back());
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        // Going backwards, a sequence has to match as a whole: its last byte alone, 0xA0 for
        // instance, can equally end some other character.
        for (const std::string_view s :
             {std::string_view("\xC2\xA0"), std::string_view("\xC2\x85"), std::string_view("\xE3\x80\x80"),
              std::string_view("\xE2\x81\x9F"), std::string_view("\xE1\x9A\x80"), std::string_view("\xE2\x80\xA8"),
              std::string_view("\xE2\x80\xA9"), std::string_view("\xE2\x80\xAF")})
            if (t.ends_with(s)) return s.size();
        if (t.size() >= 3 && static_cast<unsigned char>(t[t.size() - 3]) == 0xE2 && t[t.size() - 2] == '\x80' &&
            static_cast<unsigned char>(t.back()) >= 0x80 && static_cast<unsigned char>(t.back()) <= 0x8A)
            return 3;
        return 0;
    };
    while (const std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (const std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return text;
}

// The text of a /Lang string. A UTF-16 text string (its byte-order mark
// first) is read as such: a tag stored that way is as valid as any, and
// only its ASCII part can form one. Other bytes are taken as they are; a
// byte outside ASCII can form no subtag, so how it would decode does not
// matter.
std::string string_text(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        std::string out;
        // Two bytes make one unit, high byte first; an odd byte at the end is dropped. FE FF 00 64
        // 00 65 gives "de".
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const unsigned unit = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
            // 0x7F is no letter, digit, hyphen or white space, so a unit outside ASCII stays
            // visible as a character that makes its subtag fail.
            out.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x7F');
        }
        return out;
    }
    return std::string(bytes);
}

// Tests for the spelling that normalize_bcp47 writes: language in lower case, two-letter subtags
// in upper case, four-letter ones capitalised. "zh-Hant-TW" passes and "en-us" does not. Other
// subtags may have either case.
bool well_formed(std::string_view text) {
    const auto parts = subtags(text);
    if (parts[0].size() < 2 || parts[0].size() > 3 || !all(parts[0], is_lower)) return false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view s = parts[i];
        if (s.empty()) return false;
        if (s.size() == 2 && all(s, is_letter)) {
            if (!all(s, is_upper)) return false;
        } else if (s.size() == 4 && all(s, is_letter)) {
            if (!is_upper(s[0]) || !all(s.substr(1), is_lower)) return false;
        } else if (!all(s, alphanumeric)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Brings a tag into the usual case or gives none when it cannot be one: "ZH-hant-tw" becomes
// "zh-Hant-TW", while "en_US" is refused because its first part, the whole of it, is longer than
// three characters.
std::optional<std::string> normalize_bcp47(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::nullopt;
    if (t.size() == 9) {
        std::string lowered(t);
        for (char& c : lowered) c = lower(c);
        if (lowered == "x-unknown") return std::nullopt;
    }
    const auto parts = subtags(t);
    if (parts[0].size() < 2 || parts[0].size() > 3 || !all(parts[0], is_letter)) return std::nullopt;
    std::string out;
    for (const char c : parts[0]) out.push_back(lower(c));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view s = parts[i];
        // Empty parts are dropped together with their hyphen, so "en--us-" becomes "en-US".
        if (s.empty()) continue;
        out.push_back('-');
        if (s.size() == 2 && all(s, is_letter)) {
            for (const char c : s) out.push_back(upper(c));
        } else if (s.size() == 4 && all(s, is_letter)) {
            out.push_back(upper(s[0]));
            for (const char c : s.substr(1)) out.push_back(lower(c));
        } else {
            // One foreign character refuses the whole tag; leaving out just that subtag would give
            // a different tag.
            if (!all(s, alphanumeric)) return std::nullopt;
            for (const char c : s) out.push_back(lower(c));
        }
    }
    return out;
}

std::uint64_t fix_lang_entries(FixupContext& context) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : std::as_const(context.document.objects)) ids.push_back(id);
    std::uint64_t count = 0;
    for (const ObjectId id : ids) {
        // Read through a const view; the mutable access further down is reached only when the
        // entry is to change.
        const auto found = std::as_const(context.document.objects).find(id);
        const Dictionary* dict = found == context.document.objects.end() ? nullptr : found->second.if_dict();
        const Object* lang = dict ? dict->find("Lang") : nullptr;
        if (lang == nullptr) continue;
        std::optional<std::optional<std::string>> change;  // none: keep; a none inside: remove
        if (const auto* string = lang->if_string()) {
            const std::string text = string_text(string->bytes);
            const std::string_view t = trim(text);
            if (t.empty()) {
                // Sets the outer optional and leaves the inner one empty, which means the entry is
                // removed.
                change.emplace();
            } else if (!well_formed(t) || text.size() != string->bytes.size()) {
                auto n = normalize_bcp47(t);
                // For UTF-16 the decoded text is shorter than the stored bytes: "en-US" takes 12
                // bytes with its mark but 5 as text. The length difference therefore forces a
                // rewrite as plain bytes even when the tag itself is right.
                if (!n || *n != t || text.size() != string->bytes.size()) change.emplace(std::move(n));
            }
        } else if (const std::string* name = lang->if_name()) {
            // A name is the wrong type for /Lang, so it changes in every case: /en-us becomes the
            // string (en-US), and a name that forms no tag is removed.
            const std::string_view t = trim(*name);
            change.emplace(t.empty() ? std::nullopt : normalize_bcp47(t));
        }
        if (!change) continue;
        Dictionary& target = *context.document.objects.at(id).if_dict();
        if (*change) {
            // The new text is a string of its own, so overwriting the entry that the views above
            // looked into does no harm.
            target.set("Lang", Object::string(std::move(**change)));
        } else {
            target.remove("Lang");
        }
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
