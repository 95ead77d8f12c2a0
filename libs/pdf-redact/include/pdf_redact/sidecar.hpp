// Masking text kept outside the page content: a PDF text string read as text
// and written back in the form it was stored in, every character of a match
// replaced by an asterisk, and a dictionary or object scrubbed by the keys
// that hold text. None of it fails: what cannot be read as text stays.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_redact/error.hpp"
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

// ---- the side places of a document -----------------------------------------

namespace pdf_redact::sidecar {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

// Name trees are walked this deep below their root.
inline constexpr int NAME_TREE_DEPTH = 64;
// An embedded file is read for the searched text up to this many bytes.
inline constexpr std::size_t EMBEDDED_FILE_LIMIT = 268'435'456;

struct NameLimits {
    std::string low;
    std::string high;
};

std::optional<Dictionary> resolve_dict_slot(const Document& document, const Object& value);
// A node of a name tree with the names it keeps masked out; referenced kids
// are replaced in the document on the way.
std::pair<Object, std::optional<NameLimits>> scrub_name_tree_node(Document& document, Object node, const Finder& finder,
                                                                  bool root, absl::flat_hash_set<ObjectId>& visited,
                                                                  int depth, bool& too_deep);
std::expected<void, RedactError> scrub_destinations_and_name_trees(Document& document, const Finder& finder);
void scrub_script_streams(Document& document, const Finder& finder);
// The ids text keys (first) and destination keys (second) refer to.
std::pair<absl::flat_hash_set<ObjectId>, absl::flat_hash_set<ObjectId>> indirect_text_targets(const Document& document);
void replace_metadata_packets(Document& document, const Finder& finder, std::string_view packet);
// Refuses when the content of an embedded file holds the searched text: it
// cannot be masked inside an arbitrary file format.
std::expected<void, RedactError> check_embedded_files(const Document& document, const Finder& finder);

// What becomes of the objects a scrub leaves unreachable.
enum class Unreachable : std::uint8_t {
    Drop,          // dropped at the end of the scrub
    LeftToCaller,  // the caller drops them after its other changes
};

// Every side copy of the searched text masked, removed or (metadata)
// replaced by `packet`, then the objects nothing reaches dropped.
std::expected<void, RedactError> scrub_sidecar_text(Document& document, const Finder& finder, std::string_view packet,
                                                    Unreachable unreachable = Unreachable::Drop);

// The side copies of the texts an area redaction removed: each text of at
// least four characters, literally and with case, through every pass.
std::expected<void, RedactError> scrub_removed_texts(Document& document, std::span<const std::string> texts,
                                                     std::string_view packet,
                                                     Unreachable unreachable = Unreachable::Drop);

}  // namespace pdf_redact::sidecar
