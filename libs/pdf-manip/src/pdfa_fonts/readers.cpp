// The font readers of the PDF/A font steps. Every lookup takes the object map
// entry as stored: a stored reference is not followed unless a reader says so.
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_manip/font_embed.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

// Nothing is copied, so the view is good only while the bytes live.
std::string_view as_view(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const Object* lookup(const Document& document, ObjectId id) { return stored_object(document, id); }

const Object* entry(const Dictionary& dict, std::string_view key) { return dict.find(key); }

// A value given directly or by one reference, looked up once.
const Object* direct_or_once(const Document& document, const Object* value) {
    // A reference that leads to another reference is returned as that second reference, which
    // as_dict and as_stream then turn into null. A chain of two therefore counts as a missing
    // value here, while get_name_bytes_resolved follows it to its end.
    if (value == nullptr || !value->is_reference()) return value;
    return lookup(document, *value->as_reference());
}

// Like as_stream, takes null and gives null, so lookups can be nested and tested once at the end.
const Dictionary* as_dict(const Object* value) {
    return value != nullptr && value->is_dict() ? *value->as_dict() : nullptr;
}

const Stream* as_stream(const Object* value) {
    return value != nullptr && value->is_stream() ? *value->as_stream() : nullptr;
}

bool is_hex_digit(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'); }

// Expects a byte that is_hex_digit accepts. The tests rely on the ASCII order of digits, capitals
// and small letters: 'b' passes both and gives 98 - 97 + 10 = 11.
std::uint8_t hex_value(std::uint8_t b) {
    if (b <= '9') return b - '0';
    if (b <= 'F') return b - 'A' + 10;
    return b - 'a' + 10;
}

Bytes decode_copy(const Document& document, const Stream& stream) {
    return pdfa_rules::decode_for_step(document, stream).bytes;
}

// Type 1 programs are sometimes stored as their hexadecimal digits with line
// breaks, ended by ">". Anything else before the ">" (a tab included) means
// the content is something else and stays as it is.
std::optional<Bytes> from_hex_text(const Bytes& content) {
    const auto close = std::find(content.begin(), content.end(), '>');
    // Without a ">" the search ends at the end of the content, so j then spans all of it and the
    // digits are still read.
    const auto j = static_cast<std::size_t>(close - content.begin());
    if (j < 8) return std::nullopt;
    for (std::size_t i = 0; i < j; ++i) {
        const std::uint8_t b = content[i];
        // The first foreign byte ends the test, so an ordinary program is turned away at once: one
        // that starts with "%!" fails on its first character.
        if (!is_hex_digit(b) && b != '\n' && b != '\r' && b != ' ') return std::nullopt;
    }
    Bytes out;
    out.reserve(j / 2);
    int high = -1;  // the first digit of a pair, while one is waiting
    for (std::size_t i = 0; i < j; ++i) {
        if (!is_hex_digit(content[i])) continue;
        if (high < 0) {
            high = hex_value(content[i]);
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | hex_value(content[i])));
            high = -1;
        }
    }
    // Content of eight or more blanks and no digit pair ends here. An unpaired last digit is
    // dropped: "25 21 50 5" gives the three bytes 25, 21 and 50.
    if (out.empty()) return std::nullopt;
    return out;
}

constexpr std::array<std::string_view, 7> FONT_SUBTYPES = {"Type0",    "Type1",        "Type3",       "MMType1",
                                                           "TrueType", "CIDFontType0", "CIDFontType2"};

// The size is tested before the plus sign is read. Seven characters are enough, so "ABCDEF+" with
// no name after it passes.
bool six_upper_then_plus(std::string_view name) {
    if (name.size() < 7 || name[6] != '+') return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// The pointer leads into the document's map and is good only as long as that entry stays. Null
// means the id has no entry.
const Object* stored_object(const Document& document, ObjectId id) {
    const auto it = std::as_const(document.objects).find(id);
    return it == document.objects.end() ? nullptr : &it->second;
}

namespace {

// The cache of the conversion running on this thread, and its document.
thread_local ProgramCache* active_cache = nullptr;
thread_local const Document* active_document = nullptr;

}  // namespace

// Makes the cache the one that readers on this thread find without being handed it. The earlier
// pair is remembered, so uses can be nested, for instance when one conversion starts another.
ProgramCache::Use::Use(ProgramCache& cache, const Document& document)
    : previous_cache_(active_cache), previous_document_(active_document) {
    active_cache = &cache;
    active_document = &document;
}

// Puts the earlier pair back, which works only if uses end in the reverse order of their start and
// on the thread that began them.
ProgramCache::Use::~Use() {
    active_cache = previous_cache_;
    active_document = previous_document_;
}

// Documents are told apart by address, so a copy of the document in use gets no cache and its
// streams are decoded anew.
ProgramCache* ProgramCache::in_use_for(const Document& document) {
    return active_document == &document ? active_cache : nullptr;
}

// An entry is trusted only if the stream's size, hash and dictionary still match, so a program
// replaced under the same id is noticed without anyone clearing the cache. The dictionary takes
// part because its filter entries decide how the same bytes decode. The stored bytes are hashed on
// each call, so a hit saves the decoding but not that pass.
ProgramCache::Entry& ProgramCache::entry_for(const Document& document, ObjectId id, const Stream& stream) {
    ++reads_;
    const std::size_t hash = std::hash<std::string_view>{}(as_view(stream.content));
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.stored_size == stream.content.size() && it->second.stored_hash == hash &&
        it->second.dict == stream.dict)
        return it->second;
    ++decodes_;
    auto read = pdfa_rules::decode_for_step(document, stream);
    // Stopping at the size limit says nothing about the data, so only a failed or incomplete
    // decoding below the limit counts as damage.
    const bool damaged = !read.over_limit && (!read.decoded || !read.complete);
    Entry fresh{stream.content.size(), hash, stream.dict, std::move(read.bytes), damaged};
    // A changed stream overwrites the entry of its id, so a reference returned earlier for that id
    // then shows the new content.
    return entries_.insert_or_assign(id, std::move(fresh)).first->second;
}

// Hands out the cached bytes themselves; a caller that keeps them past the next change to the
// stream has to copy them.
const Bytes& ProgramCache::decoded(const Document& document, ObjectId id, const Stream& stream) {
    return entry_for(document, id, stream).decoded;
}

// Shares its entry with decoded, so asking for both costs one decoding.
bool ProgramCache::damaged(const Document& document, ObjectId id, const Stream& stream) {
    return entry_for(document, id, stream).damaged;
}

// The Subtype is the second chance for font dictionaries written without a Type.
bool is_font_dict(const Dictionary& dict) {
    if (get_name(dict, "Type") == "Font") return true;
    const auto subtype = get_name(dict, "Subtype");
    return subtype && std::find(FONT_SUBTYPES.begin(), FONT_SUBTYPES.end(), *subtype) != FONT_SUBTYPES.end();
}

// None for a missing entry, a reference, a value that is no name, or a name that is not UTF-8.
// Comparing the result with a literal is then simply false, so callers can test a key without
// checking for it first.
std::optional<std::string> get_name(const Dictionary& dict, std::string_view key) {
    const Object* value = entry(dict, key);
    if (value == nullptr || !value->is_name()) return std::nullopt;
    const std::string_view bytes = *value->as_name();
    if (!folivane_support::text::is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

// Gives the name's raw bytes, so names that get_name refuses as invalid UTF-8 can still be read,
// and follows references to their end.
std::optional<Bytes> get_name_bytes_resolved(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* value = entry(dict, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_reference()) {
        const Object* target = lookup(document, *value->as_reference());
        if (target == nullptr) return std::nullopt;
        auto end = document.dereference(*target);
        if (!end) return std::nullopt;
        value = end->second;
    }
    if (value == nullptr || !value->is_name()) return std::nullopt;
    const std::string_view bytes = *value->as_name();
    return Bytes(bytes.begin(), bytes.end());
}

bool name_is_valid_utf8(const Document& document, ObjectId font, std::string_view key) {
    const Dictionary* dict = as_dict(lookup(document, font));
    // An id without a dictionary counts as valid, while a font that lacks the key, or whose value
    // is no name, counts as not valid.
    if (dict == nullptr) return true;
    const auto bytes = get_name_bytes_resolved(document, *dict, key);
    return bytes && folivane_support::text::is_valid_utf8(as_view(*bytes));
}

// Splits the string at blanks and takes the name two tokens before a Tf. In "/Helv 12 Tf 0 g" the
// Tf is token 2, so token 0 gives "Helv". When there are several, the last one wins, as it is the
// font left in force.
std::optional<std::string> default_appearance_font_resource(std::string_view da) {
    std::vector<std::string_view> tokens;
    for (std::size_t at = 0; at < da.size();) {
        const std::size_t start = da.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        // At the last token the search finds no blank, and the minimum turns that into the end of
        // the string.
        const std::size_t end = std::min(da.find_first_of(" \t\r\n", start), da.size());
        tokens.push_back(da.substr(start, end - start));
        at = end;
    }
    std::optional<std::string> resource;
    for (std::size_t i = 2; i < tokens.size(); ++i)
        if (tokens[i] == "Tf" && tokens[i - 2].size() > 1 && tokens[i - 2][0] == '/')
            resource = std::string(tokens[i - 2].substr(1));
    return resource;
}

// Looks only at the seventh character and not at the six before it, so "abc123+Foo" also becomes
// "Foo". "ABCDEF+" stays whole, since nothing would be left of it.
std::string_view strip_subset_prefix(std::string_view name) {
    if (name.size() > 7 && name[6] == '+') return name.substr(7);
    return name;
}

// Asks for at least one character after the plus sign, where is_cidset_subset_name does not:
// "ABCDEF+" passes there and fails here.
bool has_subset_tag(std::string_view name) { return name.size() >= 8 && six_upper_then_plus(name); }

bool is_cidset_subset_name(std::string_view name) { return six_upper_then_plus(name); }

bool has_plus_subset_mark(std::string_view name) { return name.find('+') != std::string_view::npos; }

// Drops the subset prefix first and then an ending of "~" and two hexadecimal digits, so
// "ABCDEF+Foo~1a" gives "Foo".
std::string type1_base_font_name(std::string_view name) {
    std::string_view base = strip_subset_prefix(name);
    const std::size_t n = base.size();
    if (n >= 3 && base[n - 3] == '~' && is_hex_digit(static_cast<std::uint8_t>(base[n - 2])) &&
        is_hex_digit(static_cast<std::uint8_t>(base[n - 1])))
        base.remove_suffix(3);
    return std::string(base);
}

// Looks at the first descendant alone; when that one is written inline there is no id to give.
std::optional<ObjectId> type0_descendant_id(const Document& document, const Dictionary& type0) {
    const Object* value = direct_or_once(document, entry(type0, "DescendantFonts"));
    if (value == nullptr || !value->is_array()) return std::nullopt;
    const auto& array = **value->as_array();
    if (array.empty() || !array.front().is_reference()) return std::nullopt;
    return *array.front().as_reference();
}

// Unlike type0_descendant_id, passes over elements that are no reference or lead to no dictionary.
// The first that does lead to one decides, with its id and whether its program is usable.
std::optional<std::pair<ObjectId, bool>> get_descendant_embed_info(const Document& document, const Dictionary& type0) {
    const Object* value = direct_or_once(document, entry(type0, "DescendantFonts"));
    if (value == nullptr || !value->is_array()) return std::nullopt;
    for (const Object& element : **value->as_array()) {
        if (!element.is_reference()) continue;
        const ObjectId id = *element.as_reference();
        const Dictionary* dict = as_dict(lookup(document, id));
        if (dict == nullptr) continue;
        return std::pair{id, has_embedded_font_program(document, *dict)};
    }
    return std::nullopt;
}

bool has_embedded_font_program(const Document& document, const Dictionary& font) {
    const Dictionary* descriptor = as_dict(direct_or_once(document, entry(font, "FontDescriptor")));
    return descriptor != nullptr && has_valid_font_file(document, *descriptor);
}

// A FontFile with content decides alone: if it is damaged or its charstrings cannot be read
// through, the other keys are not tried. A FontFile2 that does not open as a face still leaves
// FontFile3 its chance.
bool has_valid_font_file(const Document& document, const Dictionary& descriptor) {
    if (auto bytes = read_fontfile_stream_content(document, descriptor, "FontFile"); bytes && !bytes->empty())
        return !program_is_damaged(document, descriptor, "FontFile") && type1_charstrings_read_through(*bytes);
    if (auto bytes = read_fontfile_stream_content(document, descriptor, "FontFile2"); bytes && !bytes->empty()) {
        if (open_program_face(*bytes)) return true;
    }
    auto bytes = read_fontfile_stream_content(document, descriptor, "FontFile3");
    return bytes && !bytes->empty() && !program_is_damaged(document, descriptor, "FontFile3");
}

// False also when the key leads to no stream, so callers have to establish first that there is a
// program. The cache is asked only for referenced streams, since its entries are kept by object
// id.
bool program_is_damaged(const Document& document, const Dictionary& descriptor, std::string_view key) {
    const Object* value = entry(descriptor, key);
    const Stream* stream = as_stream(direct_or_once(document, value));
    if (stream == nullptr) return false;
    if (value->is_reference())
        if (ProgramCache* cache = ProgramCache::in_use_for(document))
            return cache->damaged(document, *value->as_reference(), *stream);
    const auto read = pdfa_rules::decode_for_step(document, *stream);
    return !read.over_limit && (!read.decoded || !read.complete);
}

// Returns the decoded bytes as they are; hexadecimal text is turned into bytes only by
// read_embedded_font_data. The result is a copy even when it comes from the cache, so it outlives
// later changes there.
std::optional<Bytes> read_fontfile_stream_content(const Document& document, const Dictionary& descriptor,
                                                  std::string_view key) {
    const Object* value = entry(descriptor, key);
    const Stream* stream = as_stream(direct_or_once(document, value));
    if (stream == nullptr) return std::nullopt;
    if (value->is_reference()) {
        if (ProgramCache* cache = ProgramCache::in_use_for(document))
            return cache->decoded(document, *value->as_reference(), *stream);
    }
    return decode_copy(document, *stream);
}

// Tries the keys in the order listed, and a reference that leads to no stream passes the turn to
// the next key. The returned key is a view of a literal and stays good after the call.
std::optional<std::pair<std::string_view, ObjectId>> embedded_font_program_key(const Document& document,
                                                                               ObjectId descriptor) {
    const Dictionary* dict = as_dict(lookup(document, descriptor));
    if (dict == nullptr) return std::nullopt;
    for (const std::string_view key : {"FontFile2", "FontFile3", "FontFile"}) {
        const Object* value = entry(*dict, key);
        if (value != nullptr && value->is_reference()) {
            const ObjectId id = *value->as_reference();
            if (as_stream(lookup(document, id)) != nullptr) return std::pair{key, id};
        }
        if (key == "FontFile") return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Bytes> read_embedded_font_data(const Document& document, ObjectId descriptor, ProgramCache* cache) {
    const auto key = embedded_font_program_key(document, descriptor);
    if (!key) return std::nullopt;
    // Not tested for null, as embedded_font_program_key names only ids it has found a stream
    // under.
    const Stream& stream = *as_stream(lookup(document, key->second));
    // A cache handed in by the caller comes before the one in use on this thread; with neither,
    // the stream is decoded for this call alone.
    if (cache == nullptr) cache = ProgramCache::in_use_for(document);
    if (cache != nullptr) {
        const Bytes& content = cache->decoded(document, key->second, stream);
        if (auto spelled = from_hex_text(content)) return spelled;
        return content;
    }
    Bytes content = decode_copy(document, stream);
    if (auto spelled = from_hex_text(content)) return spelled;
    return content;
}

// Walks the table directory of an sfnt file: a 12-byte header with the table count at byte 4, then
// records of 16 bytes holding tag, checksum, offset and length. The third record starts at 12 + 2
// * 16 = 44, so its offset is read at 52 and its length at 56. The result is a view into the
// program and must not outlive it.
std::optional<std::span<const std::uint8_t>> extract_cff_bytes_from_otf(std::span<const std::uint8_t> program) {
    if (program.size() < 12) return std::nullopt;
    const auto be16 = [&](std::size_t at) { return static_cast<std::uint32_t>(program[at] << 8 | program[at + 1]); };
    const auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
    const std::uint32_t tables = be16(4);
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + std::size_t{i} * 16;
        // The count comes from the file and may promise more records than there are, so each
        // record is checked before it is read.
        if (record + 16 > program.size()) break;
        if (as_view(program.subspan(record, 4)) != "CFF ") continue;
        // Widened to 64 bits so that the sum below cannot wrap: in 32 bits, FFFFFFF0 + 20
        // (hexadecimal) would come out as 10 and pass the size test.
        const std::uint64_t offset = be32(record + 8);
        const std::uint64_t length = be32(record + 12);
        if (offset + length > program.size()) return std::nullopt;
        return program.subspan(offset, length);
    }
    return std::nullopt;
}

// Climbs from the page through its parents and returns a copy of the first Resources dictionary
// found. Resources of different levels are not merged, in keeping with how PDF inherits the entry.
std::optional<Dictionary> resolve_page_resources_local(const Document& document, ObjectId page) {
    // A /Parent chain that loops would walk for ever: an id seen twice ends it.
    std::set<ObjectId> seen;
    ObjectId current = page;
    while (seen.insert(current).second) {
        const Object* stored = lookup(document, current);
        if (stored == nullptr) return std::nullopt;
        auto node = document.dereference(*stored);
        if (!node) return std::nullopt;
        const Dictionary* dict = as_dict(node->second);
        if (dict == nullptr) return std::nullopt;
        if (const Object* resources = entry(*dict, "Resources")) {
            if (resources->is_dict()) return **resources->as_dict();
            if (resources->is_reference()) {
                const Object* target = lookup(document, *resources->as_reference());
                // A Resources reference that leads nowhere ends the search: the page has its own
                // entry, so the parent's is not put in its place.
                if (target == nullptr) return std::nullopt;
                auto end = document.dereference(*target);
                if (!end) return std::nullopt;
                if (const Dictionary* found = as_dict(end->second)) return *found;
                return std::nullopt;
            }
        }
        const Object* parent = entry(*dict, "Parent");
        if (parent == nullptr || !parent->is_reference()) return std::nullopt;
        current = *parent->as_reference();
    }
    return std::nullopt;
}

// Goes through the stored objects for form XObjects and tiling patterns whose own Resources list
// the font by reference. Whether such a stream is drawn on a page is not examined, so true means
// that it names the font, not that it shows text with it.
bool font_is_reachable_from_an_unread_stream(const Document& document, ObjectId font) {
    for (const auto& [id, object] : document.objects) {
        const Stream* stream = as_stream(&object);
        if (stream == nullptr) continue;
        const bool form = get_name(stream->dict, "Subtype") == "Form";
        const Object* pattern_type = entry(stream->dict, "PatternType");
        // PatternType 1 is a tiling pattern, which has content and resources of its own; type 2 is
        // a shading pattern and has no content stream.
        const bool tiling = pattern_type != nullptr && pattern_type->is_integer() && *pattern_type->as_i64() == 1;
        if (!form && !tiling) continue;
        const Dictionary* resources = as_dict(direct_or_once(document, entry(stream->dict, "Resources")));
        if (resources == nullptr) continue;
        const Dictionary* fonts = as_dict(direct_or_once(document, entry(*resources, "Font")));
        if (fonts == nullptr) continue;
        for (const auto& named : *fonts)
            if (named.value.is_reference() && *named.value.as_reference() == font) return true;
    }
    return false;
}

}  // namespace pdf_manip::pdfa_fonts
