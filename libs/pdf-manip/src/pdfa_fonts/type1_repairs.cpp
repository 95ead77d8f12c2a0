// The Type 1 font-file repairs: programs stored as PFB segments, stand-in
// programs of a font whose real program sits in another descriptor, a
// private part laid out so that keyword-driven readers miss its CharStrings,
// and an eexec section that starts with white space. Each repair leaves a
// font it cannot read as it was.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {
namespace type1_repairs_impl {

using folivane_objkit::object::Stream;

constexpr std::string_view LOG_TARGET = "pdf_manip::pdfa_fonts";

// Goes by /Type alone, so a descriptor dictionary that lacks the entry is passed over by each
// repair that starts from descriptors.
bool is_descriptor(const Dictionary& dict) { return get_name(dict, "Type") == "FontDescriptor"; }

// (descriptor, font file) of every descriptor whose /FontFile is a reference.
std::vector<std::pair<ObjectId, ObjectId>> font_file_pairs(const Document& document) {
    // The pairs are gathered before any repair writes to the document, so callers can change
    // objects while they walk the list. A font file shared by two descriptors is listed twice, and
    // callers must cope with meeting it again after it was repaired.
    std::vector<std::pair<ObjectId, ObjectId>> pairs;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (dict == nullptr || !is_descriptor(*dict)) continue;
        const Object* file = dict->find("FontFile");
        if (file != nullptr && file->is_reference()) pairs.emplace_back(id, *file->as_reference());
    }
    return pairs;
}

// Null when the id is absent or its object is not a stream. Callers read through stream_at first
// and ask for this writable pointer only once the new bytes are ready.
Stream* stream_mut(Document& document, ObjectId id) {
    auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_stream();
}

const Stream* stream_at(const Document& document, ObjectId id) {
    const Object* object = stored_object(document, id);
    return object == nullptr ? nullptr : object->if_stream();
}

// The stream's content decoded from a copy, or its stored bytes when that fails.
Bytes decoded(const Document& document, const Stream& stream) {
    return pdfa_rules::decode_for_step(document, stream).bytes;
}

// Little-endian 32-bit value; the caller must make sure that four bytes exist from `at`. Widening
// each byte to 64 bits before the shift keeps a high top byte out of the sign bit of an int. Bytes
// 00 02 00 00 give 512.
std::uint64_t le32(const Bytes& bytes, std::size_t at) {
    return std::uint64_t{bytes[at]} | std::uint64_t{bytes[at + 1]} << 8 | std::uint64_t{bytes[at + 2]} << 16 |
           std::uint64_t{bytes[at + 3]} << 24;
}

// A direct integer of 0 or more.
std::optional<std::size_t> direct_length(const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    // A reference is not an integer, so a length stored in another object yields nothing here;
    // length_entry is the variant that follows it.
    if (value == nullptr || !value->is_integer() || *value->as_i64() < 0) return std::nullopt;
    return static_cast<std::size_t>(*value->as_i64());
}

// A length together with the object that holds it. `stored_in` is empty for a direct value;
// otherwise a changed length has to be written to that object, as the stream dictionary only
// refers to it.
struct Length {
    std::size_t value = 0;
    std::optional<ObjectId> stored_in;
};
// A non-negative integer given directly or through a reference to one.
std::optional<Length> length_entry(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    if (value == nullptr) return std::nullopt;
    std::optional<ObjectId> ref;
    if (value->is_reference()) {
        ref = *value->as_reference();
        value = stored_object(document, *ref);
        if (value == nullptr) return std::nullopt;
    }
    // Applies to the direct and the referenced value alike. The sign test comes before the cast,
    // since a negative number would turn into a huge size_t.
    if (!value->is_integer() || *value->as_i64() < 0) return std::nullopt;
    return Length{static_cast<std::size_t>(*value->as_i64()), ref};
}

// Replaces the l2 bytes that follow the first l1 bytes with `section`, which may have another
// length. Callers must have checked that l1 + l2 does not exceed the content size. With 200 bytes,
// l1 = 100, l2 = 50 and a section of 45, the result has 195 bytes and the last 50 are copied
// unchanged.
Bytes splice(const Bytes& content, std::size_t l1, std::size_t l2, const std::vector<std::uint8_t>& section) {
    Bytes out(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(l1));
    out.insert(out.end(), section.begin(), section.end());
    out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(l1 + l2), content.end());
    return out;
}

bool is_gap(std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; }

// The private part with "/CharStrings n dict def Private begin CharStrings
// begin" turned into "/CharStrings n dict dup begin"; none when it has no
// such text.
std::optional<std::vector<std::uint8_t>> rewrite_charstrings_opening(std::span<const std::uint8_t> p) {
    const std::string_view text{reinterpret_cast<const char*>(p.data()), p.size()};
    constexpr std::string_view KEY = "/CharStrings ";
    constexpr std::string_view TAIL = "Private begin CharStrings begin";
    // A match that fails a later test does not end the search: it resumes one byte further on, so
    // an earlier mention of the key in another layout cannot hide the wanted one. Only the first
    // full match is rewritten.
    for (std::size_t at = text.find(KEY); at != std::string_view::npos; at = text.find(KEY, at + 1)) {
        std::size_t i = at + KEY.size();
        const std::size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits) continue;
        const std::string_view count = text.substr(digits, i - digits);
        if (!text.substr(i).starts_with(" dict def")) continue;
        // 9 is the length of " dict def", which was just matched.
        i += 9;
        while (i < text.size() && is_gap(static_cast<std::uint8_t>(text[i]))) ++i;
        if (!text.substr(i).starts_with(TAIL)) continue;
        i += TAIL.size();
        while (i < text.size() && is_gap(static_cast<std::uint8_t>(text[i]))) ++i;
        // Everything before the key and everything after the second "begin" is copied byte for
        // byte; only the opening between them changes. "/CharStrings 12 dict def Private begin
        // CharStrings begin /a" becomes "/CharStrings 12 dict dup begin", a line feed, then "/a".
        // The gap after the old opening was skipped because the new head brings its own line feed.
        std::vector<std::uint8_t> out(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(at));
        const std::string head = std::string(KEY) + std::string(count) + " dict dup begin\n";
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(i), p.end());
        return out;
    }
    return std::nullopt;
}

// ---- stub fonts ---------------------------------------------------------

struct FdInfo {
    std::string font_name;
    std::string base_name;
    ObjectId descriptor_id;
    ObjectId font_file_id;
    bool stub = false;
};

// A missing CharSet does not count as empty, so such a descriptor is treated as a possible donor
// and not as a stub. Both a name and a string are accepted as the entry's type.
bool is_empty_charset(const Object* charset) {
    if (charset == nullptr) return false;
    if (const std::string* name = charset->if_name()) return name->empty();
    if (const auto* text = charset->if_string()) return text->bytes.empty();
    return false;
}

// What a program gives each code when the font does not say: its own
// encoding entries, StandardEncoding names where it names that encoding
// (the default of a program that names none).
std::optional<std::string> builtin_name(const std::optional<Type1Parsed>& program, std::uint32_t code) {
    if (program) {
        // The cast to a byte loses nothing for codes 0 to 255, the range donor_covers passes in.
        if (auto it = program->encoding.find(static_cast<std::uint8_t>(code)); it != program->encoding.end())
            return it->second;
        if (!program->encoding_name.empty() && program->encoding_name != "StandardEncoding") return std::nullopt;
        // Entries without an encoding name mean the program defines its own encoding, so a code it
        // leaves out selects no glyph. Falling through to StandardEncoding would invent a name for
        // it.
        if (program->encoding_name.empty() && !program->encoding.empty()) return std::nullopt;
    }
    return cff_pdf_base_glyph_name(code, "StandardEncoding");
}

struct ProgramInfo {
    std::optional<Type1Parsed> parsed;
    std::set<std::string, std::less<>> glyphs;
};

ProgramInfo program_info(const Document& document, ObjectId font_file) {
    ProgramInfo info;
    const Stream* stream = stream_at(document, font_file);
    // An absent stream leaves both members empty. As a donor that is refused by donor_covers; as a
    // stub it makes builtin_name fall back to StandardEncoding.
    if (stream == nullptr) return info;
    const Bytes bytes = decoded(document, *stream);
    info.parsed = parse_type1_program(bytes);
    const std::string charset = extract_type1_glyph_names_to_charset(bytes);
    std::size_t at = 0;
    while (at < charset.size()) {
        // Splits a list such as "/A/B" at its slashes. The first pass finds the next slash at 2
        // and stores "A"; the second finds none, so min turns npos into the size 4 and "B" is
        // stored, which also ends the loop.
        const std::size_t next = std::min(charset.find('/', at + 1), charset.size());
        info.glyphs.emplace(charset.substr(at + 1, next - at - 1));
        at = next;
    }
    return info;
}

// The glyph name the font selects for `code` with this program behind it.
std::optional<std::string> selected_name(std::uint32_t code, const std::string& base,
                                         const std::map<std::uint32_t, std::string>& differences,
                                         const std::optional<Type1Parsed>& program) {
    // The order is the precedence: a Differences entry wins over the base encoding, and the
    // program is asked only when the font names no base. Only in that last case can swapping the
    // program change the name.
    if (auto it = differences.find(code); it != differences.end()) return it->second;
    if (!base.empty()) return cff_pdf_base_glyph_name(code, base);
    return builtin_name(program, code);
}

// Whether every code the stub's fonts can show names, with the donor's
// program behind them, the glyph it names now, and the donor has that
// glyph. A donor of the same base name may be another subset of the family:
// sent there, a font that relies on the program's own encoding would draw
// other glyphs, or none.
bool donor_covers(const Document& document, ObjectId stub_descriptor, const ProgramInfo& stub,
                  const ProgramInfo& donor) {
    if (!donor.parsed || donor.glyphs.empty()) return false;
    // Looks at the fonts that refer to this descriptor. One uncovered code in any of them refuses
    // the donor, because the redirect is made on the shared descriptor. If no font refers to it,
    // nothing speaks against the donor and the result is true.
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || !is_font_dict(*font)) continue;
        const Object* fd = font->find("FontDescriptor");
        if (fd == nullptr || !fd->is_reference() || *fd->as_reference() != stub_descriptor) continue;
        const auto [base, differences] = get_simple_encoding_info(document, *font);
        std::uint32_t first = 0;
        std::uint32_t last = 255;
        const Object* first_char = font->find("FirstChar");
        const Object* widths = font->find("Widths");
        const auto* widths_array = widths != nullptr ? widths->if_array() : nullptr;
        if (first_char != nullptr && first_char->is_integer() && widths_array != nullptr) {
            const std::int64_t f = *first_char->as_i64();
            // With no widths, or a first code outside 0 to 255, the font has no code to check
            // here. This also keeps `last` from falling below `first`.
            if (f < 0 || f > 255 || widths_array->empty()) continue;
            first = static_cast<std::uint32_t>(f);
            // FirstChar 32 with 3 widths checks codes 32 to 34; FirstChar 250 with 10 widths would
            // reach 259 and is cut to 255. Fonts without both entries are checked over all 256
            // codes.
            last = static_cast<std::uint32_t>(std::min<std::int64_t>(255, f + std::ssize(*widths_array) - 1));
        }
        for (std::uint32_t code = first; code <= last; ++code) {
            const auto wanted = selected_name(code, base, differences, stub.parsed);
            // A code that shows no named glyph now has nothing to lose, so the donor need not
            // match it.
            if (!wanted || wanted->empty() || *wanted == ".notdef") continue;
            if (selected_name(code, base, differences, donor.parsed) != wanted) return false;
            if (!donor.glyphs.contains(*wanted)) return false;
        }
    }
    return true;
}

}  // namespace type1_repairs_impl
}  // namespace

std::uint64_t fix_pfb_font_streams(Document& document) {
    using namespace type1_repairs_impl;
    std::uint64_t repaired = 0;
    for (const auto& [descriptor, file] : font_file_pairs(document)) {
        const Stream* stream = stream_at(document, file);
        if (stream == nullptr) continue;
        const Bytes content = decoded(document, *stream);
        // Six bytes are one whole segment header: the marker 0x80, the type and a four-byte
        // length. A file already rewritten through another descriptor no longer starts with its
        // segment header and is normally skipped here.
        if (content.size() < 6 || content[0] != 0x80 || content[1] != 0x01) continue;
        Bytes out;
        std::uint64_t length1 = 0, length2 = 0, length3 = 0;
        bool seen_binary = false;
        std::size_t pos = 0;
        std::uint8_t type = 1;
        while (true) {
            const std::size_t start = pos + 6;
            // The declared length is cut to the bytes that are left, so a truncated last segment
            // is kept as far as it goes. The header check before each pass guarantees that `start`
            // is not past the end, which keeps the subtraction from wrapping.
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(le32(content, pos + 2), content.size() - start));
            out.insert(out.end(), content.begin() + static_cast<std::ptrdiff_t>(start),
                       content.begin() + static_cast<std::ptrdiff_t>(start + n));
            // Text before the first binary segment counts towards Length1, text after it towards
            // Length3, and binary segments add up in Length2. Segments of 1000 text, 3000 binary
            // and 500 text bytes give 1000, 3000 and 500.
            if (type == 1) {
                (seen_binary ? length3 : length1) += n;
            } else if (type == 2) {
                length2 += n;
                seen_binary = true;
            }
            pos = start + n;
            // Stops at the end marker (type 3), at bytes that are no segment, or when no full
            // header is left. An end marker has only two bytes, so at the very end of the file the
            // size test catches it first.
            if (content.size() - pos < 6 || content[pos] != 0x80 || content[pos + 1] == 3) break;
            type = content[pos + 1];
        }
        // Segments that were all of length zero would leave an empty font file, so the stream is
        // left alone.
        if (out.empty()) continue;
        Stream* target = stream_mut(document, file);
        if (target == nullptr) continue;
        target->set_plain_content(std::move(out));
        target->dict.set("Length1", Object(static_cast<std::int64_t>(length1)));
        target->dict.set("Length2", Object(static_cast<std::int64_t>(length2)));
        // A Length3 left from before would describe a trailer the new content does not have, so it
        // is removed when no text followed the binary part.
        if (length3 > 0)
            target->dict.set("Length3", Object(static_cast<std::int64_t>(length3)));
        else
            target->dict.remove("Length3");
        ++repaired;
    }
    return repaired;
}

std::uint64_t fix_type1_stub_font_files(Document& document) {
    using namespace type1_repairs_impl;
    std::vector<FdInfo> records;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (dict == nullptr || !is_descriptor(*dict)) continue;
        const Object* file = dict->find("FontFile");
        const Object* name = dict->find("FontName");
        if (file == nullptr || !file->is_reference() || name == nullptr || name->if_name() == nullptr) continue;
        std::string font_name = folivane_support::text::lossy_utf8(*name->if_name());
        std::string base = type1_base_font_name(font_name);
        records.push_back({std::move(font_name), std::move(base), id, *file->as_reference(),
                           is_empty_charset(dict->find("CharSet"))});
    }
    // The values point into `records`, which must not grow from here on. try_emplace keeps the
    // first non-stub of each base name in document order, and that one is the only donor tried for
    // the name.
    std::map<std::string, const FdInfo*> donors;
    for (const FdInfo& record : records)
        if (!record.stub) donors.try_emplace(record.base_name, &record);
    if (donors.empty()) return 0;

    std::uint64_t redirected = 0;
    std::map<ObjectId, ProgramInfo> programs;
    // Parses each font file at most once, and only when a stub asks for it. References stay valid
    // while later entries are added because std::map does not move its nodes; the donor_covers
    // call below holds two of them at once.
    const auto info = [&](ObjectId file) -> const ProgramInfo& {
        auto it = programs.find(file);
        if (it == programs.end()) it = programs.emplace(file, program_info(document, file)).first;
        return it->second;
    };
    for (const FdInfo& stub : records) {
        if (!stub.stub) continue;
        const auto donor = donors.find(stub.base_name);
        // A stub that already shares the donor's file would gain nothing from a redirect and is
        // not counted.
        if (donor == donors.end() || donor->second->font_file_id == stub.font_file_id) continue;
        if (!donor_covers(document, stub.descriptor_id, info(stub.font_file_id), info(donor->second->font_file_id)))
            continue;
        auto it = document.objects.find(stub.descriptor_id);
        if (it == document.objects.end() || it->second.if_dict() == nullptr) continue;
        Dictionary& descriptor = *it->second.if_dict();
        descriptor.set("FontFile", Object(donor->second->font_file_id));
        // The empty CharSet described the stub program; kept, it would contradict the donor's
        // glyphs and mark the descriptor as a stub again on another run.
        descriptor.remove("CharSet");
        folivane_support::log::info(LOG_TARGET, "fix_type1_stub_font_files: {} stub → redirect FontFile to {} ({})",
                                    stub.font_name, donor->second->font_name, donor->second->font_file_id.number);
        ++redirected;
    }
    return redirected;
}

std::uint64_t fix_type1_nonstandard_charstrings(Document& document) {
    using namespace type1_repairs_impl;
    // Ids are collected first because the loop below writes to the document. Streams are picked by
    // their length entries and not through a descriptor, and one with a /Subtype is left out.
    std::vector<ObjectId> candidates;
    for (const auto& [id, object] : document.objects) {
        const Stream* stream = object.if_stream();
        if (stream != nullptr && stream->dict.find("Length1") != nullptr && stream->dict.find("Length2") != nullptr &&
            stream->dict.find("Subtype") == nullptr)
            candidates.push_back(id);
    }
    std::uint64_t repaired = 0;
    for (const ObjectId id : candidates) {
        const Stream* stream = stream_at(document, id);
        const auto l1 = length_entry(document, stream->dict, "Length1");
        const auto l2 = length_entry(document, stream->dict, "Length2");
        if (!l1 || !l2) continue;
        const Bytes content = decoded(document, *stream);
        const std::size_t n = content.size();
        // The order matters: `l1` is compared with `n` before the subtraction, which would wrap
        // for a larger value. Comparing `l2` with the remainder also avoids the overflow that l1 +
        // l2 could have.
        if (l1->value > n || n - l1->value < 5 || l2->value > n - l1->value) continue;
        const auto plain = type1_binary_eexec_decrypt(std::span(content).subspan(l1->value, l2->value));
        if (plain.size() <= 17) continue;
        // The first four decrypted bytes are the lead bytes of an eexec section and not program
        // text. They are dropped here, and the encryption has to supply new ones.
        const auto rewritten = rewrite_charstrings_opening(std::span(plain).subspan(4));
        if (!rewritten) continue;
        const auto section = type1_binary_eexec_encrypt(*rewritten);
        Bytes out = splice(content, l1->value, l2->value, section);
        const Object new_length(static_cast<std::int64_t>(section.size()));
        // The rewritten opening is shorter, so Length2 must follow the new section. It is updated
        // where it is stored: in the referenced object, or else in the stream's own dictionary.
        // Length1 and the trailer are unaffected.
        if (l2->stored_in) {
            if (auto it = document.objects.find(*l2->stored_in); it != document.objects.end()) it->second = new_length;
        } else if (Stream* target = stream_mut(document, id)) {
            target->dict.set("Length2", new_length);
        }
        if (Stream* target = stream_mut(document, id)) target->set_plain_content(std::move(out));
        ++repaired;
    }
    return repaired;
}

std::uint64_t fix_type1_eexec_space_prefix(Document& document) {
    using namespace type1_repairs_impl;
    std::uint64_t repaired = 0;
    for (const auto& [descriptor, file] : font_file_pairs(document)) {
        const Stream* stream = stream_at(document, file);
        if (stream == nullptr) continue;
        const auto l1 = direct_length(stream->dict, "Length1");
        const auto l2 = direct_length(stream->dict, "Length2");
        if (!l1 || !l2) continue;
        const Bytes content = decoded(document, *stream);
        const std::size_t n = content.size();
        // The first test makes the read at `l1` valid and keeps `n - l1` from wrapping; the second
        // leaves at least one byte of program text after the four lead bytes.
        if (*l1 >= n || *l2 <= 4 || *l2 > n - *l1) continue;
        const std::uint8_t first = content[*l1];
        // A reader that skips white space after the eexec keyword would swallow such a first
        // cipher byte and decrypt from the wrong position. Other first bytes need no change.
        if (first != 0 && first != '\t' && first != '\n' && first != '\f' && first != '\r' && first != ' ') continue;
        const auto plain = type1_binary_eexec_decrypt(std::span(content).subspan(*l1, *l2));
        // Encrypts the same program text behind fresh lead bytes, which changes the cipher bytes
        // but not the font. Length2 is not rewritten here, so this relies on the encryption adding
        // exactly the four bytes that were dropped.
        const auto section = type1_binary_eexec_encrypt(std::span(plain).subspan(4));
        Bytes out = splice(content, *l1, *l2, section);
        if (Stream* target = stream_mut(document, file)) {
            target->set_plain_content(std::move(out));
            ++repaired;
        }
    }
    return repaired;
}

}  // namespace pdf_manip::pdfa_fonts
