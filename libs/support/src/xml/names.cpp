#include "folivane_support/text.hpp"
#include "folivane_support/xml.hpp"

namespace folivane_support::xml {

namespace {

// The NameStartChar ranges of XML 1.0 (fifth edition), ':' left out.
bool is_name_start(char32_t c) {
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
    return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool is_ncname(std::string_view name) {
    if (name.empty()) return false;
    // Most names are ASCII letters, digits and the three punctuation marks.
    const auto ascii_name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    };
    bool ascii = true;
    for (const char c : name) ascii &= ascii_name_char(c);
    if (ascii) return !(name[0] >= '0' && name[0] <= '9') && name[0] != '-' && name[0] != '.';
    bool first = true;
    for (std::string_view rest = name; !rest.empty(); first = false) {
        const auto c = text::next_utf8(rest);
        if (!c) return false;
        if (first ? !is_name_start(*c) : !is_name_char(*c)) return false;
    }
    // Expat still reads names by the older, narrower character classes (a
    // Thaana letter is no name character to it): a name outside ASCII must
    // also be one our own parser takes back.
    const auto doc = parse("<" + std::string(name) + "/>");
    return doc && doc->root_element().local_name() == name;
}

}  // namespace folivane_support::xml
