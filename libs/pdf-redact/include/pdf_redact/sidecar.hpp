// Masking text kept outside the page content: a PDF text string read as text
// and written back in the form it was stored in, every character of a match
// replaced by an asterisk, and a dictionary or object scrubbed by the keys
// that hold text. None of it fails: what cannot be read as text stays.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/object.hpp"
#include "pdf_redact/search_redact.hpp"

namespace pdf_redact::sidecar {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using search_redact::MatchRange;

// The matches of the searched text in a UTF-8 text.
using Finder = std::function<std::vector<MatchRange>(std::string_view)>;

// How a string's text was stored.
struct Utf16Be {
    friend bool operator==(const Utf16Be&, const Utf16Be&) = default;
};
struct Utf8 {
    bool bom = false;
    friend bool operator==(const Utf8&, const Utf8&) = default;
};
// Neither of the two: PDFDocEncoding, one character per byte (the codes it
// leaves undefined read as the code point of the same number, so that every
// byte comes back as it was).
struct PdfDoc {
    friend bool operator==(const PdfDoc&, const PdfDoc&) = default;
};
using TextEncoding = std::variant<Utf16Be, Utf8, PdfDoc>;

// The keys whose string values are text to mask, in this order.
inline constexpr std::array<std::string_view, 31> TEXT_KEYS = {
    "Contents", "RC",         "Subj", "T",   "TU", "TM",   "DS",     "V",        "DV",         "Opt",     "Title",
    "Alt",      "ActualText", "E",    "F",   "UF", "Desc", "P",      "Name",     "Author",     "Subject", "Keywords",
    "Creator",  "Producer",   "JS",   "URI", "CA", "AC",   "Reason", "Location", "ContactInfo"};

bool is_text_key(std::string_view key);

std::optional<std::pair<std::string, TextEncoding>> decode(std::string_view bytes);
std::string encode(std::string_view text, const TextEncoding& encoding);
// The text with every character that starts inside a non-empty match
// replaced by one "*"; none when there is no such match.
std::optional<std::string> mask(std::string_view text, const Finder& finder);
// A name's bytes read one character per byte and masked in place.
void mask_name(std::string& name, const Finder& finder);
bool matches_bytes(std::string_view bytes, const Finder& finder);
// `under_text_key`: the object is the value of a text key, so its strings
// are text. References are not followed.
void scrub_object(Object& object, const Finder& finder, bool under_text_key);
// A signature dictionary's /Contents (one with /ByteRange) is never touched.
void scrub_dict(Dictionary& dict, const Finder& finder);

}  // namespace pdf_redact::sidecar
