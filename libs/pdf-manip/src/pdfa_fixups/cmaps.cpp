// The CMap steps of the fix-up pass: CMap streams declare the writing mode
// their program defines, CIDFonts and their CMaps agree on the character
// collection, and CMaps that are not predefined at the document's level are
// embedded from the installed CMap files.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

// The ids are copied into a list first, so the steps that loop over it can write to the document's
// objects without holding an iterator into the map.
std::vector<ObjectId> cmap_object_ids(const Document& document) {
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& [id, object] : document.objects) ids.push_back(id);
    return ids;
}

const Object* cmap_stored(const Document& document, ObjectId id) { return pdfa_fonts::stored_object(document, id); }

// A name given by reference is not followed and reads as absent. fix_non_embedded_cmaps relies on
// this: a font whose /Encoding is a reference, thus already to a stream, yields null and is passed
// over.
const std::string* direct_name(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    return value ? value->if_name() : nullptr;
}

bool is_space(char32_t c) { return folivane_support::text::is_white_space(c); }

// A signed decimal integer: an optional sign, then digits only.
std::optional<std::int64_t> parse_i64(std::string_view text) {
    // std::from_chars accepts a leading minus but not a plus, so the plus is taken off by hand.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text == "-") return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up: "12" gives 12, while "12x" and a number too large for 64
    // bits give none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A CMap program's text: decoded through its filters, the stored bytes
// when it has none or they fail, invalid UTF-8 replaced.
std::string program_text(const Document& document, const Stream& stream) {
    if (stream.dict.has("Filter")) {
        const auto decoded = pdfa_rules::decode_for_step(document, stream);
        if (decoded.decoded) {
            const auto& b = decoded.bytes;
            return folivane_support::text::lossy_utf8(
                std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        }
    }
    return folivane_support::text::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(stream.content.data()), stream.content.size()));
}

// The result is a view of the caller's bytes, not a copy, so it must not outlive them.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Takes the program line by line and returns the first integer that follows "/WMode" on the same
// line, so "/WMode 1 def" gives 1. A line whose key has no integer after it is passed over and the
// search goes on with the next one.
std::optional<std::int64_t> wmode_of_text(std::string_view text) {
    std::size_t at = 0;
    // The bound includes text.size() because a program ending in a line feed leaves one last,
    // empty line. That line has no further line feed, so `last` is set and ends the loop.
    while (at <= text.size()) {
        std::size_t lf = text.find('\n', at);
        const bool last = lf == std::string_view::npos;
        if (last) lf = text.size();
        const std::string_view line = text.substr(at, lf - at);
        at = lf + 1;
        if (const std::size_t key = line.find("/WMode"); key != std::string_view::npos) {
            for (const std::string_view word : pdfa_fonts::split_cmap_words(line.substr(key + 6))) {
                if (const auto value = parse_i64(word)) return value;
                // "def" closes the definition; a number after it on the same line belongs to
                // something else.
                if (word == "def") break;
            }
        }
        if (last) break;
    }
    return std::nullopt;
}

// A stream with no /Type still counts when it carries /CMapName or /UseCMap, so CMaps with
// incomplete dictionaries get their writing mode checked too.
bool is_cmap_stream(const Stream& stream) {
    const std::string* type = direct_name(stream.dict, "Type");
    return (type && *type == "CMap") || stream.dict.has("CMapName") || stream.dict.has("UseCMap");
}

// /Type /CMap streams are the CMaps the document holds; the name table
// of the Part's rule for the CIDSystemInfo of a predefined name.
struct SupplementRow {
    std::string_view name;
    std::int64_t supplement;
};
// get_cmap_supplement falls back on these rows when the installed file gives no supplement. They
// are searched from the front, so they need no sort order, but the 30 has to follow the number of
// rows: one row too many does not compile, and one too few leaves an entry with an empty name.
constexpr std::array<SupplementRow, 30> SUPPLEMENT_TABLE = {{
    {"EUC-H", 0},         {"EUC-V", 0},         {"GB-EUC-H", 0},         {"GB-EUC-V", 0},
    {"GBpc-EUC-H", 0},    {"GBpc-EUC-V", 0},    {"90pv-RKSJ-H", 1},      {"90pv-RKSJ-V", 1},
    {"GBK-EUC-H", 2},     {"GBK-EUC-V", 2},     {"GBKp-EUC-H", 2},       {"GBKp-EUC-V", 2},
    {"90ms-RKSJ-H", 2},   {"90ms-RKSJ-V", 2},   {"78ms-RKSJ-H", 2},      {"78ms-RKSJ-V", 2},
    {"90msp-RKSJ-H", 2},  {"90msp-RKSJ-V", 2},  {"UniJIS-UTF8-H", 2},    {"UniJIS-UTF8-V", 2},
    {"GBK2K-H", 4},       {"GBK2K-V", 4},       {"UniGB-UCS2-H", 4},     {"UniGB-UCS2-V", 4},
    {"UniJIS-UCS2-H", 4}, {"UniJIS-UCS2-V", 4}, {"UniJIS-UCS2-HW-H", 4}, {"UniJIS-UCS2-HW-V", 4},
    {"UniGB-UTF16-H", 6}, {"UniGB-UTF16-V", 6},
}};

const Dictionary* cidsysteminfo_dict(const Document& document, const Dictionary& cid_font) {
    const Object* info = cid_font.find("CIDSystemInfo");
    if (info == nullptr) return nullptr;
    if (const ObjectId* ref = info->if_reference()) info = cmap_stored(document, *ref);
    return info ? info->if_dict() : nullptr;
}

// A missing key and a value that is not a string both come back as an empty string, which the
// consistency step then sees as differing from the CMap's registry or ordering.
std::string string_entry(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    const auto* text = value ? value->if_string() : nullptr;
    return text ? text->bytes : std::string();
}

}  // namespace

// ---- writing mode ----------------------------------------------------------

std::optional<std::int64_t> extract_cmap_wmode(const Document& document, const Stream& stream) {
    return wmode_of_text(program_text(document, stream));
}

// The program is the authority here and the dictionary follows it: a stream declaring 1 whose
// program defines 0 is set to 0. The count is the number of streams changed.
std::uint64_t fix_cmap_stream_wmode(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    for (const ObjectId id : cmap_object_ids(document)) {
        const Object* object = cmap_stored(document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr || !is_cmap_stream(*stream)) continue;
        const Object* declared = stream->dict.find("WMode");
        const auto defined = extract_cmap_wmode(document, *stream);
        // A program that defines no mode gives nothing to compare with, so whatever the dictionary
        // declares stays.
        if (!defined) continue;
        if (declared && declared->is_integer()) {
            if (*declared->if_integer() == *defined) continue;
        } else if (*defined == 0) {
            // With no integer declared, readers assume 0, the horizontal default. A program that
            // defines 0 already agrees with that and needs no entry.
            continue;
        }
        // The pointer used so far is const, so the stream is fetched again from the map for
        // writing.
        Stream* target = document.objects.at(id).if_stream();
        if (target == nullptr) continue;
        target->dict.set("WMode", Object(*defined));
        ++count;
    }
    return count;
}

// ---- character collections -------------------------------------------------

std::optional<CmapCollection> predefined_cmap_cidsysteminfo(std::string_view name) {
    // The order of the tests decides the result. "UniGB-UCS2-H" contains both "GB" and "UCS" and
    // must reach the GB test first, giving GB1; likewise "UniJIS-UCS2-H" is settled as Japan1
    // before the general UCS and UTF test can call it Identity. A name that passes no test gives
    // none, and the consistency step then leaves its font alone.
    const auto has = [&](std::string_view part) { return name.find(part) != std::string_view::npos; };
    if (name.starts_with("Identity")) return CmapCollection{"Adobe", "Identity"};
    if (has("Japan") || name.starts_with("90") || has("UniJIS")) return CmapCollection{"Adobe", "Japan1"};
    if (has("Korea") || name.starts_with("KS") || has("UniKS")) return CmapCollection{"Adobe", "Korea1"};
    if (has("GB") || name.starts_with("GBK")) return CmapCollection{"Adobe", "GB1"};
    if (has("CNS") || has("B5")) return CmapCollection{"Adobe", "CNS1"};
    if (has("UCS") || has("UTF")) return CmapCollection{"Adobe", "Identity"};
    return std::nullopt;
}

// The key comes without its slash, which is added here. The value is what stands between the first
// opening parenthesis after the key and the next closing one: "/Registry (Adobe) def" gives
// "Adobe".
std::optional<std::string> extract_cmap_string_value(std::string_view text, std::string_view key) {
    const std::string needle = "/" + std::string(key);
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t open = text.find('(', at + needle.size());
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
}

// Only the first occurrence of the key is looked at, and the value must be plain digits after
// optional white space: "/Supplement 6 def" gives 6, while a signed number gives none.
std::optional<std::int64_t> extract_cmap_int_value(std::string_view text, std::string_view key) {
    const std::string needle = "/" + std::string(key);
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + needle.size());
    while (!rest.empty()) {
        // next_utf8 moves `after` past one character; `rest` follows only when that character is
        // white space, so it ends up at the first character of the value.
        std::string_view after = rest;
        const auto c = folivane_support::text::next_utf8(after);
        if (!c || !is_space(*c)) break;
        rest = after;
    }
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    // The digits may still be too many for 64 bits; parse_i64 then gives none.
    return parse_i64(rest.substr(0, digits));
}

// Reads the collection from the CMap's program rather than from the stream's dictionary. Both
// strings have to be present, since half a collection cannot be compared with a CIDFont's.
std::optional<CmapCollection> extract_cmap_stream_cidsysteminfo(const Document& document, ObjectId id) {
    const Object* object = cmap_stored(document, id);
    const Stream* stream = object ? object->if_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    const std::string text = program_text(document, *stream);
    auto registry = extract_cmap_string_value(text, "Registry");
    auto ordering = extract_cmap_string_value(text, "Ordering");
    if (!registry || !ordering) return std::nullopt;
    return CmapCollection{std::move(*registry), std::move(*ordering)};
}

// An encoding is either a name, looked up among the installed files and then in the table, or a
// reference to an embedded CMap stream. None means the supplement is unknown, and the caller then
// changes nothing.
std::optional<std::int64_t> get_cmap_supplement(const Document& document, const Object& encoding,
                                                pdfa_fonts::CMapFiles& files) {
    if (const std::string* name = encoding.if_name()) {
        // The installed file says what the CMap's collection is; the table
        // (which is wrong for several of them) only stands in when it is
        // missing.
        if (const Bytes* file = files.find(*name)) {
            const std::string text = folivane_support::text::lossy_utf8(as_text(*file));
            // The search starts at /CIDSystemInfo so that the word "Supplement" further up in the
            // file cannot be taken for the entry.
            const std::size_t info = text.find("/CIDSystemInfo");
            if (info != std::string::npos)
                if (const auto value = extract_cmap_int_value(std::string_view(text).substr(info), "Supplement"))
                    return value;
        }
        for (const SupplementRow& row : SUPPLEMENT_TABLE)
            if (row.name == *name) return row.supplement;
        if (name->find("UniKS") != std::string::npos) return 1;
        return std::nullopt;
    }
    if (const ObjectId* ref = encoding.if_reference()) {
        const Object* object = cmap_stored(document, *ref);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr) return std::nullopt;
        // A dictionary written directly in the stream's dictionary with an integer /Supplement
        // wins; in every other case the CMap's program is read instead.
        if (const Object* info = stream->dict.find("CIDSystemInfo"))
            if (const Dictionary* dict = info->if_dict())
                if (const Object* supplement = dict->find("Supplement"); supplement && supplement->is_integer())
                    return *supplement->if_integer();
        return extract_cmap_int_value(program_text(document, *stream), "Supplement");
    }
    return std::nullopt;
}

// Everything that cannot be read counts as 0, so a CIDFont without a /Supplement already agrees
// with a CMap of supplement 0 and is not touched.
std::int64_t get_cidfont_supplement(const Document& document, ObjectId cid_font) {
    const Object* object = cmap_stored(document, cid_font);
    const Dictionary* dict = object ? object->if_dict() : nullptr;
    if (dict == nullptr) return 0;
    const Dictionary* info = cidsysteminfo_dict(document, *dict);
    const Object* supplement = info ? info->find("Supplement") : nullptr;
    return supplement && supplement->is_integer() ? *supplement->if_integer() : 0;
}

// Writes to wherever the /CIDSystemInfo lives. It never creates one: without a dictionary to write
// to, the call does nothing.
void set_cidfont_supplement(Document& document, ObjectId cid_font, std::int64_t value) {
    const Object* object = cmap_stored(document, cid_font);
    const Dictionary* dict = object ? object->if_dict() : nullptr;
    if (dict == nullptr) return;
    const Object* info = dict->find("CIDSystemInfo");
    if (info == nullptr) return;
    // A dictionary held as an object of its own is changed in place, so every CIDFont that refers
    // to it gets the new supplement as well.
    if (const ObjectId* ref = info->if_reference()) {
        const Object* target = cmap_stored(document, *ref);
        if (target == nullptr || !target->is_dict()) return;
        document.objects.at(*ref).if_dict()->set("Supplement", Object(value));
        return;
    }
    if (!info->is_dict()) return;
    document.objects.at(cid_font).if_dict()->find_mut("CIDSystemInfo")->if_dict()->set("Supplement", Object(value));
}

// Goes through the Type0 fonts and makes the first descendant CIDFont follow the CMap named or
// referred to by /Encoding: registry and ordering first, and the supplement when those two agree
// already. The CMap is never changed. The count is the number of corrections, at most one for a
// font.
std::uint64_t fix_cidsysteminfo_consistency(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    for (const ObjectId id : cmap_object_ids(document)) {
        const Object* object = cmap_stored(document, id);
        const Dictionary* font = object ? object->if_dict() : nullptr;
        if (font == nullptr) continue;
        const std::string* subtype = direct_name(*font, "Subtype");
        if (subtype == nullptr || *subtype != "Type0") continue;
        const Object* encoding_value = font->find("Encoding");
        const Object* descendants = font->find("DescendantFonts");
        if (encoding_value == nullptr || descendants == nullptr || !descendants->is_array()) continue;
        const auto& array = *descendants->if_array();
        // Only a CIDFont that is an object of its own is handled, because the writes below reach
        // it by its id.
        if (array.empty() || !array.front().is_reference()) continue;
        const Object encoding = *encoding_value;
        const ObjectId cid_font = *array.front().if_reference();

        std::optional<CmapCollection> collection;
        if (const std::string* name = encoding.if_name()) {
            // The Identity CMaps pass codes through as CIDs and go with any character collection,
            // so there is nothing to make agree.
            if (*name == "Identity-H" || *name == "Identity-V") continue;
            collection = predefined_cmap_cidsysteminfo(folivane_support::text::lossy_utf8(*name));
        } else if (const ObjectId* ref = encoding.if_reference()) {
            collection = extract_cmap_stream_cidsysteminfo(document, *ref);
        }
        if (!collection) continue;

        const Object* cid_object = cmap_stored(document, cid_font);
        const Dictionary* cid_dict = cid_object ? cid_object->if_dict() : nullptr;
        if (cid_dict == nullptr) continue;
        const Dictionary* info = cidsysteminfo_dict(document, *cid_dict);
        // A CIDFont whose /CIDSystemInfo is absent or not a dictionary is left as it is.
        if (info == nullptr) continue;
        const Object* info_value = cid_dict->find("CIDSystemInfo");
        const std::string registry = string_entry(*info, "Registry");
        const std::string ordering = string_entry(*info, "Ordering");
        // For example, a CIDFont marked Adobe and Identity under the encoding "UniJIS-UCS2-H"
        // differs in its ordering and is rewritten to Adobe and Japan1.
        if (registry != collection->registry || ordering != collection->ordering) {
            if (const ObjectId* ref = info_value->if_reference()) {
                // The dictionary may serve several CIDFonts, so just the two strings are set and
                // its other entries stay.
                Dictionary* shared = document.objects.at(*ref).if_dict();
                shared->set("Registry", Object::string(collection->registry));
                shared->set("Ordering", Object::string(collection->ordering));
            } else {
                // A dictionary written inside the CIDFont is replaced whole, and its supplement
                // starts again at 0.
                Dictionary fresh;
                fresh.set("Registry", Object::string(collection->registry));
                fresh.set("Ordering", Object::string(collection->ordering));
                fresh.set("Supplement", Object(std::int64_t{0}));
                document.objects.at(cid_font).if_dict()->set("CIDSystemInfo", Object(std::move(fresh)));
            }
            ++count;
            continue;
        }
        const auto supplement = get_cmap_supplement(document, encoding, context.cmap_files);
        // The CMap's value is taken whether it is higher or lower: a CIDFont at 2 under a CMap of
        // supplement 4 becomes 4, and one at 6 becomes 4 too.
        if (supplement && *supplement != get_cidfont_supplement(document, cid_font)) {
            set_cidfont_supplement(document, cid_font, *supplement);
            ++count;
        }
    }
    return count;
}

// ---- embedding -------------------------------------------------------------

bool is_predefined_cmap_at(std::string_view name, int part) {
    // ISO 19005-1 lets the CMaps PDF 1.4 predefines stay unembedded, but
    // PDFBox Preflight and our own validator accept only Identity-H and
    // Identity-V by name at part 1, so every other CMap is embedded there.
    if (part <= 1) return name == "Identity-H" || name == "Identity-V";
    // The binary search depends on the list being in sorted order; a name added out of place could
    // make this and other names look as if they were not predefined.
    const auto& names = pdf_font::cmap::STANDARD_PREDEFINED_CMAP_NAMES;
    return std::binary_search(names.begin(), names.end(), name);
}

// Unlike extract_cmap_string_value, this expects the key with its slash already in front.
std::optional<std::string> extract_cmap_ps_string(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t open = text.find('(', at + key.size());
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
}

// Builds the dictionary for the embedded stream from the installed program. It is all or nothing:
// text that is not valid UTF-8, or a missing registry, ordering or supplement, gives none, and
// embed_installed_cmap then writes no /CIDSystemInfo.
std::optional<Dictionary> cmap_file_cidsysteminfo(std::span<const std::uint8_t> file) {
    const std::string_view whole = as_text(file);
    if (!folivane_support::text::is_valid_utf8(whole)) return std::nullopt;
    const std::size_t info = whole.find("/CIDSystemInfo");
    if (info == std::string_view::npos) return std::nullopt;
    // The three keys are looked for from /CIDSystemInfo onwards, so the same words earlier in the
    // file do not count.
    const std::string_view text = whole.substr(info);
    const auto registry = extract_cmap_ps_string(text, "/Registry");
    const auto ordering = extract_cmap_ps_string(text, "/Ordering");
    if (!registry || !ordering) return std::nullopt;
    const std::size_t key = text.find("/Supplement");
    if (key == std::string_view::npos) return std::nullopt;
    // 11 is the length of "/Supplement".
    std::string_view rest = text.substr(key + 11);
    while (!rest.empty()) {
        std::string_view after = rest;
        const auto c = folivane_support::text::next_utf8(after);
        if (!c || !is_space(*c)) break;
        rest = after;
    }
    const auto token_words = pdfa_fonts::split_cmap_words(rest);
    if (token_words.empty()) return std::nullopt;
    // Whatever follows the digits in the same word is cut off, so a word "6>>" would read as 6. A
    // word without digits is cut down to nothing, which parse_i64 turns into none.
    std::string_view token = token_words.front();
    while (!token.empty() && (token.back() < '0' || token.back() > '9')) token.remove_suffix(1);
    const auto supplement = parse_i64(token);
    if (!supplement) return std::nullopt;
    Dictionary dict;
    dict.set("Registry", Object::string(*registry));
    dict.set("Ordering", Object::string(*ordering));
    dict.set("Supplement", Object(*supplement));
    return dict;
}

std::uint64_t fix_non_embedded_cmaps(Document& document, int part, pdfa_fonts::CMapFiles& files) {
    // The fonts are gathered before any is changed, because embedding adds objects to the very map
    // this loop walks. The names are copies, since setting the new /Encoding overwrites the name
    // in the font.
    std::vector<std::pair<ObjectId, std::string>> candidates;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const std::string* subtype = direct_name(*font, "Subtype");
        const std::string* name = direct_name(*font, "Encoding");
        if (subtype == nullptr || *subtype != "Type0" || name == nullptr || name->empty()) continue;
        if (!folivane_support::text::is_valid_utf8(*name) || is_predefined_cmap_at(*name, part)) continue;
        // The name is going to pick a file, so it has to pass the file name check before it gets
        // near the lookup.
        if (!pdfa_fonts::is_safe_cmap_file_name(*name)) continue;
        candidates.emplace_back(id, *name);
    }
    std::uint64_t count = 0;
    // Each font gets a stream of its own, even when two fonts name the same CMap. A CMap that is
    // not installed leaves its font unchanged and uncounted.
    for (const auto& [font_id, name] : candidates)
        if (embed_installed_cmap(document, font_id, name, files)) ++count;
    return count;
}

namespace {

// These are the six white-space characters of PDF syntax, the null character included.
bool is_cmap_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// Where "/Name usecmap" stands in a CMap program: the start of the name, the
// end of the operator and the name; none when the program builds on none.
struct UsecmapAt {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string name;
};

// Finds the operator, then reads backwards over the white space and the name to the slash. In "/H
// usecmap" the operator starts at 3, the name runs from 1 to 2, and the result is begin 0, end 10
// and the name "H".
std::optional<UsecmapAt> find_usecmap(std::string_view text) {
    constexpr std::string_view op = "usecmap";
    for (std::size_t at = text.find(op); at != std::string_view::npos; at = text.find(op, at + 1)) {
        const std::size_t end = at + op.size();
        // The operator has to stand as a word of its own; "usecmap" inside a longer word is
        // skipped and the search goes on.
        if (at == 0 || !is_cmap_space(text[at - 1]) || (end < text.size() && !is_cmap_space(text[end]))) continue;
        std::size_t name_end = at;
        while (name_end > 0 && is_cmap_space(text[name_end - 1])) --name_end;
        std::size_t name_begin = name_end;
        while (name_begin > 0 && !is_cmap_space(text[name_begin - 1]) && text[name_begin - 1] != '/') --name_begin;
        if (name_begin == 0 || text[name_begin - 1] != '/' || name_begin == name_end) continue;
        // The start is moved back by one to take in the slash, so that cutting from `begin` to
        // `end` removes the whole statement.
        return UsecmapAt{name_begin - 1, end, std::string(text.substr(name_begin, name_end - name_begin))};
    }
    return std::nullopt;
}

// The mapping sections of a CMap program ("n begincodespacerange" to
// "endcodespacerange", and the cid, notdef and bf sections alike), in
// order, each on its own lines: what "usecmap" copies into the CMap that
// names it.
std::string mapping_sections(std::string_view text) {
    static constexpr std::string_view KINDS[] = {"codespacerange", "cidrange", "cidchar", "notdefrange",
                                                 "notdefchar",     "bfrange",  "bfchar"};
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // Each round looks for the nearest opening keyword of any kind. Taking the kinds one after
        // another would lose the order in which the program has its sections.
        std::size_t best = std::string_view::npos;
        std::string_view kind;
        for (const std::string_view k : KINDS) {
            const std::string begin = "begin" + std::string(k);
            for (std::size_t found = text.find(begin, at); found != std::string_view::npos;
                 found = text.find(begin, found + 1)) {
                const std::size_t after = found + begin.size();
                // A longer word that merely starts with the keyword does not open a section, so
                // the next occurrence is tried.
                if (after < text.size() && !is_cmap_space(text[after])) continue;
                if (found < best) {
                    best = found;
                    kind = k;
                }
                break;
            }
        }
        if (best == std::string_view::npos) break;
        // The count before the keyword belongs to the section.
        std::size_t start = best;
        while (start > 0 && is_cmap_space(text[start - 1])) --start;
        while (start > 0 && !is_cmap_space(text[start - 1])) --start;
        const std::string end_word = "end" + std::string(kind);
        const std::size_t close = text.find(end_word, best);
        // A section that is never closed ends the collection; the sections gathered before it are
        // still returned.
        if (close == std::string_view::npos) break;
        out.append(text.substr(start, close + end_word.size() - start));
        out.push_back('\n');
        at = close + end_word.size();
    }
    return out;
}

// A run of codes of one byte length mapped to CIDs from `cid` on.
struct CidSpan {
    // Both ends belong to the run, and a code c in it maps to cid + (c - low). The byte length is
    // part of the code: <20> and <0020> have the same value but are different codes.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::size_t bytes = 0;
    std::uint32_t cid = 0;
};

// The entries of the cidrange and cidchar sections of mapping sections
// (mapping_sections' text), in order; entries that do not read as codes
// and a CID are skipped.
std::vector<CidSpan> cid_spans(std::string_view sections) {
    std::vector<CidSpan> out;
    const auto code = [](std::string_view token) -> std::optional<std::pair<std::uint32_t, std::size_t>> {
        // Together the length tests let through one to four bytes, as two to eight hex digits in
        // angle brackets, which is as much as 32 bits hold. "<8140>" gives the value 0x8140 and a
        // length of 2.
        if (token.size() < 3 || token.size() > 10 || token.front() != '<' || token.back() != '>' || token.size() % 2)
            return std::nullopt;
        std::uint32_t value = 0;
        for (const char c : token.substr(1, token.size() - 2)) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                          : -1;
            if (digit < 0) return std::nullopt;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        return std::pair{value, (token.size() - 2) / 2};
    };
    // All cidrange entries come first and the cidchar entries after them, whatever their order in
    // the text.
    for (const bool ranges : {true, false}) {
        const std::string begin = ranges ? "begincidrange" : "begincidchar";
        const std::string end = ranges ? "endcidrange" : "endcidchar";
        for (std::size_t at = sections.find(begin); at != std::string_view::npos; at = sections.find(begin, at)) {
            const std::size_t close = sections.find(end, at);
            if (close == std::string_view::npos) break;
            std::vector<std::string_view> tokens;
            std::string_view body = sections.substr(at + begin.size(), close - at - begin.size());
            while (!body.empty()) {
                std::size_t start = 0;
                while (start < body.size() && is_cmap_space(body[start])) ++start;
                std::size_t stop = start;
                while (stop < body.size() && !is_cmap_space(body[stop])) ++stop;
                if (stop > start) tokens.push_back(body.substr(start, stop - start));
                body.remove_prefix(stop);
            }
            // A range entry is three words, low, high and CID; a single code is two, code and CID.
            // Words left over at the end that do not fill an entry are ignored.
            const std::size_t width = ranges ? 3 : 2;
            for (std::size_t i = 0; i + width <= tokens.size(); i += width) {
                const auto low = code(tokens[i]);
                const auto high = ranges ? code(tokens[i + 1]) : low;
                std::uint32_t cid = 0;
                const std::string_view number = tokens[i + width - 1];
                // Both ends must have the same byte length and be in ascending order, which the
                // cutting in without_own_codes relies on. At most nine digits keep the CID within
                // 32 bits.
                if (!low || !high || low->second != high->second || high->first < low->first || number.empty() ||
                    number.size() > 9 ||
                    !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    continue;
                for (const char c : number) cid = cid * 10 + static_cast<std::uint32_t>(c - '0');
                out.push_back({low->first, high->first, low->second, cid});
            }
            at = close;
        }
    }
    return out;
}

// The parent's mapping sections with the codes the CMap maps itself taken
// out of its cidrange and cidchar entries (a range split around them):
// in the CMap made whole each code is mapped once, so a reader that takes
// the first mapping it finds (PDFBox) and one that lets the later win
// (mupdf) read the CMap's own CID alike.
std::string without_own_codes(const std::string& sections, const std::vector<CidSpan>& own) {
    // With nothing to take out, the parent's sections go through unchanged, cidchar sections
    // included.
    if (own.empty()) return sections;
    // Every section but the cid ones as it is.
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t ranges = sections.find("begincidrange", at), chars = sections.find("begincidchar", at);
        // npos is the largest value, so the minimum is the nearer of the two keywords, and is npos
        // only when neither is left.
        const std::size_t found = std::min(ranges, chars);
        if (found == std::string::npos) {
            out.append(sections, at, std::string::npos);
            break;
        }
        // The count before the keyword belongs to the section.
        std::size_t start = found;
        while (start > at && is_cmap_space(sections[start - 1])) --start;
        while (start > at && !is_cmap_space(sections[start - 1])) --start;
        out.append(sections, at, start - at);
        const std::string_view end = found == ranges ? "endcidrange" : "endcidchar";
        const std::size_t close = sections.find(end, found);
        if (close == std::string::npos) break;
        at = close + end.size();
        // The line feed that mapping_sections put after the dropped section goes with it.
        if (at < sections.size() && sections[at] == '\n') ++at;
    }
    std::vector<CidSpan> kept;
    for (const CidSpan& entry : cid_spans(sections)) {
        // An entry starts as one piece and is cut by each of the CMap's own runs in turn; every
        // cut works on what the earlier ones left. An entry wholly covered ends with no pieces.
        std::vector<CidSpan> pieces{entry};
        for (const CidSpan& mine : own) {
            // Codes of different byte lengths can never be the same code, even when their values
            // are equal.
            if (mine.bytes != entry.bytes) continue;
            std::vector<CidSpan> next;
            for (const CidSpan& piece : pieces) {
                if (mine.high < piece.low || mine.low > piece.high) {
                    next.push_back(piece);
                    continue;
                }
                // Example: the parent maps <20> to <7e> from CID 1 on, and the CMap itself maps
                // <41> to <42>. The part below becomes <20> to <40>, still from CID 1.
                if (piece.low < mine.low) next.push_back({piece.low, mine.low - 1, piece.bytes, piece.cid});
                // The part above has to skip the CIDs of the codes before it: in the same example
                // <43> to <7e> starts at 1 + (0x43 - 0x20) = 36, the CID that <43> had before the
                // cut. Adding 1 to mine.high cannot overflow here, as piece.high is larger.
                if (piece.high > mine.high)
                    next.push_back({mine.high + 1, piece.high, piece.bytes, piece.cid + (mine.high + 1 - piece.low)});
            }
            pieces = std::move(next);
        }
        kept.insert(kept.end(), pieces.begin(), pieces.end());
    }
    // At most 100 entries a section, as CMap programs have them.
    for (std::size_t i = 0; i < kept.size(); i += 100) {
        // The count written before the keyword must match the entries that follow: 250 entries
        // make sections of 100, 100 and 50.
        const std::size_t n = std::min<std::size_t>(100, kept.size() - i);
        out += fmt::format("{} begincidrange\n", n);
        // Codes are padded to two hex digits a byte, because the number of digits is what tells a
        // reader the code length: 0x20 in two bytes has to be <0020>. A former cidchar entry comes
        // out as a range with equal ends.
        for (std::size_t k = i; k < i + n; ++k)
            out += fmt::format("<{:0{}x}> <{:0{}x}> {}\n", kept[k].low, 2 * kept[k].bytes, kept[k].high,
                               2 * kept[k].bytes, kept[k].cid);
        out += "endcidrange\n";
    }
    return out;
}

// The program of the installed CMap with each "/Parent usecmap" replaced by
// the mappings of the parent's installed program (itself made whole first,
// at most four levels): mupdf reads the CMap an embedded one builds on only
// from the stream's /UseCMap (without it a -V CMap has no codespace and
// shows nothing), and the validators accept no /UseCMap other than the
// Identity CMaps at part 1, so the embedded program names none. The bytes
// unchanged when the program builds on nothing, or on a CMap that is not
// installed.
Bytes standalone_cmap_program(const Bytes& file, pdfa_fonts::CMapFiles& files, int depth = 0) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const auto used = find_usecmap(text);
    // The depth limit also ends the recursion when CMaps name each other in a circle; at that
    // depth the program is returned with its usecmap still in place.
    if (!used || depth >= 4 || !pdfa_fonts::is_safe_cmap_file_name(used->name)) return file;
    const Bytes* parent = files.find(used->name);
    // A program that names itself, or a parent with identical bytes, would add nothing but its own
    // mappings.
    if (parent == nullptr || *parent == file) return file;
    // The parent is made whole before its sections are read, so mappings from further up the chain
    // come along with it.
    const Bytes whole = standalone_cmap_program(*parent, files, depth + 1);
    const std::string sections =
        without_own_codes(mapping_sections(std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size())),
                          cid_spans(mapping_sections(text)));
    if (sections.empty()) return file;
    // The parent's sections go exactly where the usecmap statement stood; the text before and
    // after it is carried over byte for byte.
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(used->begin));
    out.insert(out.end(), sections.begin(), sections.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(used->end), file.end());
    return out;
}

}  // namespace

// Returns false, with the document unchanged, when the CMap is not installed or the font is not a
// dictionary object. On success the font's /Encoding refers to a new stream holding the complete
// program.
bool embed_installed_cmap(Document& document, ObjectId font_id, const std::string& name, pdfa_fonts::CMapFiles& files) {
    const Bytes* installed = files.find(name);
    if (installed == nullptr) return false;
    const Bytes program = standalone_cmap_program(*installed, files);
    const Bytes* file = &program;
    Dictionary dict;
    dict.set("Type", Object("CMap"));
    dict.set("CMapName", Object(name));
    if (auto info = cmap_file_cidsysteminfo(*file)) dict.set("CIDSystemInfo", Object(std::move(*info)));
    // The writing mode step ran before this one: a vertical CMap embedded
    // here declares its mode itself, or the stream would claim the
    // horizontal default against its program.
    if (const auto wmode = wmode_of_text(folivane_support::text::lossy_utf8(as_text(*file))); wmode && *wmode != 0)
        dict.set("WMode", Object(*wmode));
    // The font is checked before the stream is added, so that a failure leaves no unreferenced
    // CMap in the document.
    auto target = document.objects.find(font_id);
    if (target == document.objects.end() || target->second.if_dict() == nullptr) return false;
    const ObjectId cmap = document.add_object(Object(Stream(std::move(dict), *file)));
    // The font is looked up again because adding an object changes the map, and the earlier
    // iterator should not be relied on after that.
    document.objects.find(font_id)->second.if_dict()->set("Encoding", Object(cmap));
    return true;
}

std::uint64_t fix_non_embedded_cmaps(FixupContext& context) {
    return fix_non_embedded_cmaps(context.document, context.part(), context.cmap_files);
}

}  // namespace pdf_manip::pdfa_fixups
