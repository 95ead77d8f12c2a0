#include "pdf_compliance/location_parts.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace pdf_compliance {

namespace {

using folivane_support::text::CodedText;

struct Word {
    // The location's word, or its prefix when `prefix` (the key follows
    // without a space: "AP/N", "AA/PO").
    std::string_view word;
    std::string_view code;
    // The name of the value the next word is; "" for a word alone.
    std::string_view value;
    bool numeric = false;
    bool prefix = false;
};

// Every word the rules compose locations of. "Group /CS" and "form field"
// are one word each: their second half means nothing alone.
constexpr std::array WORDS{
    Word{"page", "page", "page", true},
    Word{"annot", "annot", "number", true},
    Word{"annotation", "annotation", "number", true},
    Word{"appearance", "appearance", "key"},
    Word{"state", "state", "name"},
    Word{"AP/", "ap", "key", false, true},
    Word{"AA/", "aa", "key", false, true},
    Word{"AA", "aa-all", ""},
    Word{"XObject", "xobject", "name"},
    Word{"Pattern", "pattern-resource", "name"},
    Word{"pattern", "pattern", "name"},
    Word{"Shading", "shading", "name"},
    Word{"Image", "image", "name"},
    Word{"SMask", "soft-mask", "name"},
    Word{"Type3Font", "type3-font", "name"},
    Word{"CharProc", "glyph", "name"},
    Word{"Group /CS", "group-colour-space", ""},
    Word{"Group", "group", ""},
    Word{"form field", "form-field", "number", true},
    Word{"form", "form", "name"},
    Word{"field", "field", "number", true},
    Word{"outline item", "outline-item", ""},
    Word{"AcroForm", "acroform", ""},
    Word{"catalog", "catalog", ""},
    Word{"Names", "names", ""},
    Word{"OpenAction", "open-action", ""},
};

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The next space-separated word of `rest` (empty at the end).
std::string_view next_word(std::string_view rest) { return rest.substr(0, rest.find(' ')); }

// `rest` starts with `words` as whole words.
bool starts_with_words(std::string_view rest, std::string_view words) {
    return rest.starts_with(words) && (rest.size() == words.size() || rest[words.size()] == ' ');
}

}  // namespace

std::optional<std::vector<CodedText>> location_parts(std::string_view location) {
    std::vector<CodedText> parts;
    std::string_view rest = location;
    while (!rest.empty()) {
        std::optional<CodedText> part;
        std::size_t used = 0;
        for (const Word& w : WORDS) {
            if (w.prefix) {
                const std::string_view word = next_word(rest);
                if (!word.starts_with(w.word) || word.size() == w.word.size()) continue;
                part = CodedText{std::string(w.code),
                                 std::string(word),
                                 {{std::string(w.value), std::string(word.substr(w.word.size()))}}};
                used = word.size();
                break;
            }
            if (!starts_with_words(rest, w.word)) continue;
            if (w.value.empty()) {
                part = CodedText{std::string(w.code), std::string(w.word), {}};
                used = w.word.size();
                break;
            }
            if (rest.size() <= w.word.size() + 1) return std::nullopt;
            const std::string_view value = next_word(rest.substr(w.word.size() + 1));
            if (value.empty() || (w.numeric && !all_digits(value))) return std::nullopt;
            used = w.word.size() + 1 + value.size();
            part = CodedText{
                std::string(w.code), std::string(rest.substr(0, used)), {{std::string(w.value), std::string(value)}}};
            break;
        }
        if (!part) return std::nullopt;
        parts.push_back(std::move(*part));
        rest.remove_prefix(used);
        if (rest.empty()) break;
        // Parts are parted by one space; anything else is no location the
        // rules wrote.
        if (rest.size() < 2 || rest[0] != ' ' || rest[1] == ' ') return std::nullopt;
        rest.remove_prefix(1);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

}  // namespace pdf_compliance
