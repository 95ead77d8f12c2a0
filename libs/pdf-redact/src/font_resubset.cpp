#include "pdf_redact/font_resubset.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdf_redact/redact.hpp"
#include "pdf_redact/tounicode.hpp"

namespace pdf_redact::font_resubset {

namespace subset = pdf_manip::pdfa_subset;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {

using ByteView = std::span<const std::uint8_t>;

std::uint32_t rs_be16(ByteView b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t rs_be32(ByteView b, std::size_t at) { return (rs_be16(b, at) << 16) | rs_be16(b, at + 2); }
void rs_put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void rs_put32(Bytes& b, std::uint32_t v) {
    rs_put16(b, v >> 16);
    rs_put16(b, v & 0xFFFF);
}
void rs_set16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void rs_set32(Bytes& b, std::size_t at, std::uint32_t v) {
    rs_set16(b, at, v >> 16);
    rs_set16(b, at + 2, v & 0xFFFF);
}

bool rs_kept_glyph(const subset::GlyphSet& kept, std::uint32_t glyph) {
    return glyph == 0 || (glyph < kept.size() && kept[glyph]);
}

// Codes a format 12 subtable may list in all, whatever its groups claim.
constexpr std::uint64_t RS_FORMAT12_CODE_LIMIT = 0x110000;

// The (code, glyph) pairs of a format 4 subtable, first segment first; none
// when it does not fit.
std::optional<std::map<std::uint32_t, std::uint32_t>> rs_read_format4(ByteView t) {
    if (t.size() < 14) return std::nullopt;
    const std::size_t length = std::min<std::size_t>(rs_be16(t, 2), t.size());
    const std::size_t segments = rs_be16(t, 6) / 2;
    const std::size_t ends = 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                      ranges = deltas + 2 * segments;
    if (ranges + 2 * segments > length) return std::nullopt;
    std::map<std::uint32_t, std::uint32_t> pairs;
    for (std::size_t s = 0; s < segments; ++s) {
        const std::uint32_t end = rs_be16(t, ends + 2 * s), start = rs_be16(t, starts + 2 * s);
        const std::uint32_t delta = rs_be16(t, deltas + 2 * s), range = rs_be16(t, ranges + 2 * s);
        if (start > end) continue;
        for (std::uint32_t code = start; code <= end; ++code) {
            std::uint32_t glyph = 0;
            if (range == 0) {
                glyph = (code + delta) & 0xFFFF;
            } else {
                const std::size_t at = ranges + 2 * s + range + 2 * (code - start);
                if (at + 2 > length) return std::nullopt;
                glyph = rs_be16(t, at);
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            if (glyph != 0) pairs.try_emplace(code, glyph);
        }
    }
    return pairs;
}

// A format 4 subtable of the pairs (codes below 0xFFFF), written by the font
// steps' own format 4 writer; none past the 16-bit length.
std::optional<Bytes> rs_write_format4(const std::map<std::uint32_t, std::uint32_t>& pairs, std::uint32_t language) {
    std::vector<pdf_manip::pdfa_fonts::CodeGlyph> sorted;
    sorted.reserve(pairs.size());
    for (const auto& [code, glyph] : pairs)
        if (code < 0xFFFF && glyph <= 0xFFFF)
            sorted.emplace_back(static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(glyph));
    return pdf_manip::pdfa_fonts::tt_format4_subtable(sorted, static_cast<std::uint16_t>(language));
}

// One subtable cut to the kept glyphs: the same bytes when nothing maps
// outside them or the format is not one read here; none when it cannot be
// read or written.
std::optional<Bytes> rs_prune_subtable(ByteView t, const subset::GlyphSet& kept, bool& changed) {
    if (t.size() < 2) return std::nullopt;
    const std::uint32_t format = rs_be16(t, 0);
    if (format == 0 || format == 6) {
        if (t.size() < 6) return std::nullopt;
        const std::size_t length = std::min<std::size_t>(rs_be16(t, 2), t.size());
        Bytes out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(length));
        if (format == 0) {
            if (length < 6 + 256) return std::nullopt;
            for (std::size_t i = 6; i < 6 + 256; ++i)
                if (!rs_kept_glyph(kept, out[i])) out[i] = 0, changed = true;
        } else {
            if (length < 10) return std::nullopt;
            const std::size_t entries = rs_be16(t, 8);
            if (10 + 2 * entries > length) return std::nullopt;
            for (std::size_t i = 0; i < entries; ++i)
                if (!rs_kept_glyph(kept, rs_be16(out, 10 + 2 * i))) rs_set16(out, 10 + 2 * i, 0), changed = true;
        }
        return out;
    }
    if (format == 4) {
        auto pairs = rs_read_format4(t);
        if (!pairs) return std::nullopt;
        const std::size_t before = pairs->size();
        std::erase_if(*pairs, [&](const auto& pair) { return !rs_kept_glyph(kept, pair.second); });
        if (pairs->size() == before)
            return Bytes(t.begin(), t.begin() + std::min<std::size_t>(rs_be16(t, 2), t.size()));
        changed = true;
        return rs_write_format4(*pairs, rs_be16(t, 4));
    }
    if (format == 12) {
        if (t.size() < 16) return std::nullopt;
        const std::uint64_t groups = rs_be32(t, 12);
        if (16 + 12 * groups > t.size()) return std::nullopt;
        struct Group {
            std::uint32_t start, end, glyph;
        };
        std::vector<Group> out_groups;
        std::uint64_t codes = 0;
        for (std::uint64_t g = 0; g < groups; ++g) {
            const std::size_t at = static_cast<std::size_t>(16 + 12 * g);
            const std::uint32_t start = rs_be32(t, at), end = rs_be32(t, at + 4), glyph = rs_be32(t, at + 8);
            if (start > end) continue;
            codes += std::uint64_t{end} - start + 1;
            if (codes > RS_FORMAT12_CODE_LIMIT) return std::nullopt;
            for (std::uint64_t code = start; code <= end; ++code) {
                const std::uint64_t gid = glyph + (code - start);
                if (gid > 0xFFFF || !rs_kept_glyph(kept, static_cast<std::uint32_t>(gid))) {
                    changed = true;
                    continue;
                }
                auto& last = out_groups;
                if (!last.empty() && last.back().end + 1 == code &&
                    last.back().glyph + (last.back().end - last.back().start) + 1 == gid)
                    last.back().end = static_cast<std::uint32_t>(code);
                else
                    last.push_back({static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(code),
                                    static_cast<std::uint32_t>(gid)});
            }
        }
        Bytes out;
        rs_put16(out, 12);
        rs_put16(out, 0);
        rs_put32(out, static_cast<std::uint32_t>(16 + 12 * out_groups.size()));
        rs_put32(out, rs_be32(t, 8));
        rs_put32(out, static_cast<std::uint32_t>(out_groups.size()));
        for (const Group& g : out_groups) {
            rs_put32(out, g.start);
            rs_put32(out, g.end);
            rs_put32(out, g.glyph);
        }
        return out;
    }
    // Formats that map no code to a glyph of ours alone (14's variation
    // defaults follow the others) or are not read here stay as they are:
    // the extent of such a subtable is not known, so it runs to the table's
    // end and the caller bounds it by the next subtable.
    return Bytes(t.begin(), t.end());
}

const Dictionary* rs_dict_at(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    auto followed = document.dereference(*value);
    if (!followed || followed->second == nullptr) return nullptr;
    if (const Dictionary* d = followed->second->if_dict()) return d;
    if (const Stream* s = followed->second->if_stream()) return &s->dict;
    return nullptr;
}

}  // namespace

// What each font shows, by the font object its name refers to where the
// content sets it by name; `shared` holds what is shown where the font
// cannot be told (before any Tf of a stream, whose font comes from the
// form's caller; after a graphics state sets one; a Type 3 glyph or a
// stream without resources of its own), which counts for every font.
// What one font shows, kept small: a redacted manual has a private copy of
// each font on every page it changed (2,700 on SWIG's 300 pages), and a
// table of every byte pair each was 8 KB, filled and merged bit by bit.
struct RsFontCodes {
    std::bitset<256> one_byte;
    // The adjacent byte pairs, read big-endian, sorted and unique once the
    // census ends.
    std::vector<std::uint16_t> pairs;
    std::set<std::string> strings;
};

namespace {

struct RsUsage {
    std::map<ObjectId, RsFontCodes> by_font;
    subset::TextCodes shared;
    // Whether each font's shown strings are kept whole besides their bytes
    // and byte pairs: only a Type 0 font whose CMap is not Identity reads
    // them (its codes have the lengths its CMap gives). A manual's strings
    // kept for its simple and Identity fonts cost more memory than the rest
    // of the redaction's save.
    std::map<ObjectId, bool> whole_strings;
};

bool rs_needs_whole_strings(const Document& document, ObjectId id) {
    auto object = document.get_object(id);
    const Dictionary* font = object ? (*object)->if_dict() : nullptr;
    if (font == nullptr) return true;
    if (subset::name(*font) != "Type0") return false;
    const Object* encoding = font->find("Encoding");
    const std::string* name = encoding ? encoding->if_name() : nullptr;
    return name == nullptr || (*name != "Identity-H" && *name != "Identity-V");
}

void rs_insert(RsFontCodes& codes, std::span<const std::uint8_t> shown, bool whole) {
    if (shown.empty()) return;
    for (const std::uint8_t b : shown) codes.one_byte.set(b);
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        const auto pair = static_cast<std::uint16_t>((std::uint32_t{shown[i]} << 8) | shown[i + 1]);
        // Sorted and made unique at the end; a run of one pair goes in once.
        if (codes.pairs.empty() || codes.pairs.back() != pair) codes.pairs.push_back(pair);
    }
    if (whole) codes.strings.emplace(shown.begin(), shown.end());
}

std::span<const std::uint8_t> rs_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One content's operations, in pieces read as one list, the fonts named in
// `fonts` (none: every string is shared). False on an operand of the wrong
// kind.
bool rs_census(const Document& document, std::span<const std::span<const folivane_objkit::content::Operation>> pieces,
               const Dictionary* fonts, RsUsage& usage) {
    // No font (the caller's, unknown) is the state a stream starts in.
    std::optional<ObjectId> current;
    std::vector<std::optional<ObjectId>> saved;
    // The current font's record, looked up once per font change (map nodes
    // stay where they are).
    std::optional<ObjectId> looked_up;
    RsFontCodes* codes = nullptr;
    bool whole = false;
    const auto show = [&](const Object& operand) {
        const auto* string = operand.if_string();
        if (string == nullptr) return false;
        if (!current) {
            usage.shared.insert(rs_bytes(string->bytes));
            return true;
        }
        if (looked_up != current) {
            auto found = usage.whole_strings.find(*current);
            if (found == usage.whole_strings.end())
                found = usage.whole_strings.emplace(*current, rs_needs_whole_strings(document, *current)).first;
            whole = found->second;
            codes = &usage.by_font[*current];
            looked_up = current;
        }
        rs_insert(*codes, rs_bytes(string->bytes), whole);
        return true;
    };
    for (const auto& piece : pieces)
        for (const auto& op : piece) {
            // A view: its comparisons are inlined (see CodeWalk::walk).
            const std::string_view o = op.operator_;
            if (o == "q") {
                saved.push_back(current);
            } else if (o == "Q") {
                if (!saved.empty()) current = saved.back(), saved.pop_back();
            } else if (o == "Tf") {
                const std::string* name = op.operands.empty() ? nullptr : op.operands.front().if_name();
                const Object* entry = name != nullptr && fonts != nullptr ? fonts->find(*name) : nullptr;
                const ObjectId* id = entry != nullptr ? entry->if_reference() : nullptr;
                current = id != nullptr ? std::optional(*id) : std::nullopt;
            } else if (o == "gs") {
                current.reset();
            } else if (o == "Tj" || o == "'") {
                if (op.operands.empty() || !show(op.operands.back())) return false;
            } else if (o == "\"") {
                if (op.operands.size() < 3 || !show(op.operands[2])) return false;
            } else if (o == "TJ") {
                const Array* items = op.operands.empty() ? nullptr : op.operands.front().if_array();
                if (items == nullptr) return false;
                for (const Object& item : *items)
                    if (!item.is_integer() && !item.is_real() && !show(item)) return false;
            }
        }
    return true;
}

using RsOps = std::span<const folivane_objkit::content::Operation>;

std::array<RsOps, 1> rs_whole(const std::vector<folivane_objkit::content::Operation>& operations) {
    return {RsOps(operations)};
}

std::optional<Bytes> rs_plain(const Document& document, ObjectId id) {
    const auto found = document.objects.find(id);
    if (found == document.objects.end()) return std::nullopt;
    const Object* target = subset::resolved(document, found->second);
    const Stream* stream = target != nullptr ? target->if_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    auto content = stream->get_plain_content();
    if (!content) return std::nullopt;
    return std::move(*content);
}

}  // namespace

// What a page's content showed in each font when its codes were read, with
// what it was read from: the page's content streams as stored (by the hash
// of their bytes) and the fonts its resources named.
struct PageCodes {
    std::map<ObjectId, RsFontCodes> by_font;
    RsFontCodes shared;
    std::map<ObjectId, bool> whole_strings;
    std::vector<std::tuple<ObjectId, std::size_t, Dictionary>> streams;
    std::optional<Dictionary> fonts;
};

namespace {

// The page's content streams as a census records them; none when one is
// missing.
std::optional<std::vector<std::tuple<ObjectId, std::size_t, Dictionary>>> rs_stream_marks(const Document& document,
                                                                                          ObjectId page) {
    auto ids = redact::resolve_content_streams(document, page);
    if (!ids) return std::nullopt;
    std::vector<std::tuple<ObjectId, std::size_t, Dictionary>> out;
    for (const ObjectId id : *ids) {
        auto object = document.get_object(id);
        const Stream* stream = object ? (*object)->if_stream() : nullptr;
        if (stream == nullptr) return std::nullopt;
        const std::string_view bytes(reinterpret_cast<const char*>(stream->content.data()), stream->content.size());
        out.emplace_back(id, std::hash<std::string_view>{}(bytes), stream->dict);
    }
    return out;
}

std::optional<Dictionary> rs_page_fonts(const Document& document, ObjectId page) {
    const auto resources = redact::resolve_inherited_resources_clone(document, page);
    const Dictionary* fonts = resources ? rs_dict_at(document, resources->find("Font")) : nullptr;
    return fonts ? std::optional(*fonts) : std::nullopt;
}

// Whether the page still draws what its codes were read from.
bool rs_still_stands(const Document& document, ObjectId page, const PageCodes& codes) {
    return rs_stream_marks(document, page) == codes.streams && rs_page_fonts(document, page) == codes.fonts;
}

void rs_add(subset::TextCodes& into, const RsFontCodes& codes);

// A table of every byte pair, one bit each, empty between uses.
using RsPairTable = std::array<std::uint64_t, 65536 / 64>;

// A font's pairs in order, each once: marked in the table and read back
// from it, which leaves it empty again. A page's text gives thousands of
// pairs, mostly repeats; sorting them took longer than reading the page.
void rs_sort(RsFontCodes& codes, RsPairTable& table) {
    if (codes.pairs.empty()) return;
    for (const std::uint16_t pair : codes.pairs) table[pair / 64] |= std::uint64_t{1} << (pair % 64);
    codes.pairs.clear();
    for (std::size_t word = 0; word < table.size(); ++word) {
        for (std::uint64_t bits = table[word]; bits != 0; bits &= bits - 1)
            codes.pairs.push_back(
                static_cast<std::uint16_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
        table[word] = 0;
    }
    codes.pairs.shrink_to_fit();
}

void rs_merge(RsFontCodes& into, const RsFontCodes& codes) {
    into.one_byte |= codes.one_byte;
    into.pairs.insert(into.pairs.end(), codes.pairs.begin(), codes.pairs.end());
    into.strings.insert(codes.strings.begin(), codes.strings.end());
}

// Every content of the document read once: pages with their inherited
// resources (their streams joined, as readers join them), every form,
// pattern or stream with resources of its own, and what appearances and
// Type 3 glyphs reach besides; a page whose codes are `known` and still
// stand is taken from them. None when anything cannot be read exactly.
std::optional<RsUsage> rs_font_usage(const Document& document, const KnownPages* known) {
    RsUsage usage;
    std::set<ObjectId> own, loose, followed;
    for (const auto& [id, object] : document.objects) {
        if (const Stream* s = object.if_stream()) {
            const auto subtype = subset::name(s->dict);
            if (subtype == "Form" || s->dict.has("PatternType") || s->dict.has("Resources")) own.insert(id);
            continue;
        }
        const Dictionary* d = object.if_dict();
        if (d == nullptr) continue;
        const auto kept = known != nullptr ? known->find(id) : KnownPages::const_iterator{};
        if (known != nullptr && kept != known->end() && kept->second && d->has_type("Page") && d->has("Contents") &&
            rs_still_stands(document, id, *kept->second)) {
            const PageCodes& codes = *kept->second;
            for (const auto& [font, shown] : codes.by_font) rs_merge(usage.by_font[font], shown);
            rs_add(usage.shared, codes.shared);
            for (const auto& [font, whole] : codes.whole_strings) usage.whole_strings.emplace(font, whole);
        } else if (d->has_type("Page") && d->has("Contents")) {
            auto streams = redact::resolve_content_streams(document, id);
            if (!streams) return std::nullopt;
            Bytes joined;
            for (const ObjectId stream : *streams) {
                auto bytes = rs_plain(document, stream);
                if (!bytes) return std::nullopt;
                joined.insert(joined.end(), bytes->begin(), bytes->end());
                joined.push_back('\n');
            }
            auto operations = pdf_manip::inline_image::decode_impl(joined, true);
            if (!operations) return std::nullopt;
            const auto resources = redact::resolve_inherited_resources_clone(document, id);
            const Dictionary* fonts = resources ? rs_dict_at(document, resources->find("Font")) : nullptr;
            if (!rs_census(document, rs_whole(*operations), fonts, usage)) return std::nullopt;
        }
        for (const char* key : {"AP", "CharProcs"})
            if (const Object* v = d->find(key))
                if (!subset::document_text_codes_detail::walk(document, *v, followed, loose, 0)) return std::nullopt;
    }
    for (const ObjectId id : own) {
        auto bytes = rs_plain(document, id);
        if (!bytes) return std::nullopt;
        auto operations = pdf_manip::inline_image::decode_impl(*bytes, true);
        if (!operations) return std::nullopt;
        auto object = document.get_object(id);
        const Stream* stream = object ? (*object)->if_stream() : nullptr;
        const Dictionary* resources = stream ? rs_dict_at(document, stream->dict.find("Resources")) : nullptr;
        const Dictionary* fonts = resources ? rs_dict_at(document, resources->find("Font")) : nullptr;
        if (!rs_census(document, rs_whole(*operations), fonts, usage)) return std::nullopt;
    }
    for (const ObjectId id : loose) {
        if (own.contains(id)) continue;
        auto bytes = rs_plain(document, id);
        if (!bytes) return std::nullopt;
        auto operations = pdf_manip::inline_image::decode_impl(*bytes, true);
        if (!operations || !rs_census(document, rs_whole(*operations), nullptr, usage)) return std::nullopt;
    }
    RsPairTable table{};
    for (auto& [font, codes] : usage.by_font) rs_sort(codes, table);
    return usage;
}

// A font named with a subset tag ("ABCDEF+Name"): its program holds the
// glyphs its text used, no others.
bool rs_tagged(const Dictionary& font) {
    const Object* base = font.find("BaseFont");
    const std::string* name = base != nullptr ? base->if_name() : nullptr;
    if (name == nullptr || name->size() < 8 || (*name)[6] != '+') return false;
    return std::all_of(name->begin(), name->begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

void rs_add(subset::TextCodes& into, const RsFontCodes& codes) {
    into.one_byte |= codes.one_byte;
    for (const std::uint16_t pair : codes.pairs) into.two_byte[pair] = true;
    into.strings.insert(codes.strings.begin(), codes.strings.end());
}

constexpr const char* RS_FONT_FILE_KEYS[] = {"FontFile2", "FontFile3"};

// A program whose fonts carry no subset tag may still be a subset (many
// writers name theirs plainly): what it draws beyond the text tells. A whole
// face draws thousands of glyphs the text never shows; a subset draws
// hardly more than the text does, so its glyphs beyond that are the removed
// words'. Up to this many glyphs beyond the text are cut whatever the text
// shows: a program that small costs nothing to cut, and a whole face cut to
// its text loses only glyphs nothing draws.
constexpr std::size_t RS_SMALL_FACE_GLYPHS = 1024;
// A charstring this short draws nothing (a width and endchar at most).
constexpr std::size_t RS_EMPTY_CHARSTRING_BYTES = 6;

// Whether an untagged program is judged a whole face: more glyphs with
// outlines lie outside `kept` than inside it, and more than a small face
// holds. `drawn(g)` tells whether glyph g has an outline.
template <typename Drawn>
bool rs_whole_face(const subset::GlyphSet& kept, std::size_t glyph_count, Drawn drawn) {
    std::size_t shown = 0, beyond = 0;
    for (std::size_t g = 1; g < glyph_count; ++g) {
        if (!drawn(g)) continue;
        (g < kept.size() && kept[g] ? shown : beyond) += 1;
    }
    return beyond > std::max(shown, RS_SMALL_FACE_GLYPHS);
}

void rs_add_programs_of_font(const Document& document, const Dictionary& font, std::set<ObjectId>& programs,
                             int depth) {
    if (const Dictionary* descriptor = rs_dict_at(document, font.find("FontDescriptor"))) {
        for (const char* key : RS_FONT_FILE_KEYS)
            if (const Object* v = descriptor->find(key); v != nullptr && v->if_reference() != nullptr)
                programs.insert(*v->if_reference());
    }
    if (depth > 0) return;
    if (const Object* value = font.find("DescendantFonts")) {
        auto followed = document.dereference(*value);
        const Array* descendants = followed && followed->second ? followed->second->if_array() : nullptr;
        if (descendants)
            for (const Object& item : *descendants)
                if (const Dictionary* d = rs_dict_at(document, &item))
                    rs_add_programs_of_font(document, *d, programs, 1);
    }
}

// What a font is, whichever dictionary holds it: a redacted page's private
// copy of a font (its own ToUnicode map) keeps the descriptor, descendant
// and name of the font the other pages still use.
std::string rs_font_identity(const Dictionary& font) {
    const auto ref = [](const Object* value) -> const ObjectId* { return value ? value->if_reference() : nullptr; };
    if (const ObjectId* d = ref(font.find("FontDescriptor"))) return fmt::format("D {} {}", d->number, d->generation);
    if (const Object* v = font.find("DescendantFonts")) {
        if (const ObjectId* whole = ref(v)) return fmt::format("A {} {}", whole->number, whole->generation);
        if (const Array* items = v->if_array(); items && !items->empty())
            if (const ObjectId* c = ref(&items->front())) return fmt::format("C {} {}", c->number, c->generation);
    }
    const Object* base = font.find("BaseFont");
    const std::string* name = base ? base->if_name() : nullptr;
    return name ? "B " + *name : std::string();
}

struct RsWalk {
    const Document& document;
    std::set<ObjectId> programs;
    std::set<ObjectId> seen;
    std::set<std::string> fonts;

    void resources(const Dictionary& res, int depth) {
        if (depth > subset::MAX_WALK_DEPTH) return;
        if (const Dictionary* fonts_here = rs_dict_at(document, res.find("Font")))
            for (const auto& entry : *fonts_here)
                if (const Dictionary* font = rs_dict_at(document, &entry.value)) {
                    rs_add_programs_of_font(document, *font, programs, 0);
                    if (auto identity = rs_font_identity(*font); !identity.empty()) fonts.insert(std::move(identity));
                }
        for (const char* kind : {"XObject", "Pattern"})
            if (const Dictionary* entries = rs_dict_at(document, res.find(kind)))
                for (const auto& entry : *entries) stream(entry.value, depth + 1);
    }
    // A form, pattern or appearance: its own resources, once.
    void stream(const Object& value, int depth) {
        if (depth > subset::MAX_WALK_DEPTH) return;
        if (const ObjectId* id = value.if_reference(); id != nullptr && !seen.insert(*id).second) return;
        const Dictionary* dict = rs_dict_at(document, &value);
        if (dict == nullptr) return;
        if (const Dictionary* res = rs_dict_at(document, dict->find("Resources"))) resources(*res, depth + 1);
    }
    // An appearance entry: a stream, or a dictionary of states.
    void appearance(const Object& value, int depth) {
        auto followed = document.dereference(value);
        if (!followed || followed->second == nullptr) return;
        if (followed->second->if_stream()) return stream(value, depth);
        if (const Dictionary* states = followed->second->if_dict())
            for (const auto& entry : *states) stream(entry.value, depth + 1);
    }
};

// Whether a code of a ToUnicode map may still be drawn by what `shown`
// holds: a one- or two-byte code by its bytes; a longer one always (kept).
bool rs_may_draw(const subset::TextCodes& shown, const tounicode::Code& code) {
    if (code.size() == 1) return shown.one_byte[code[0]];
    if (code.size() == 2) return shown.two_byte[(std::size_t{code[0]} << 8) | code[1]];
    return true;
}

// The ToUnicode maps the redacted pages' fonts share with pages left as
// they were: each loses the codes that nothing of the document draws any
// more in the fonts that use it. Those pages keep the font's original map,
// whose codes in order would still spell the removed words' characters.
std::size_t rs_trim_shared_maps(Document& document, const std::set<std::string>& identities,
                                const std::function<const RsUsage*()>& usage_of,
                                std::vector<std::pair<ObjectId, Object>>* originals) {
    if (identities.empty()) return 0;
    // Each map with every font that uses it (any font, so that a map two
    // fonts share keeps what either draws).
    std::map<ObjectId, std::vector<ObjectId>> users;
    std::set<ObjectId> related;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        const Object* value = font ? font->find("ToUnicode") : nullptr;
        const ObjectId* map = value ? value->if_reference() : nullptr;
        if (map == nullptr) continue;
        users[*map].push_back(id);
        if (identities.contains(rs_font_identity(*font))) related.insert(*map);
    }
    std::size_t trimmed = 0;
    for (const ObjectId map_id : related) {
        auto object = document.get_object(map_id);
        const Stream* stream = object ? (*object)->if_stream() : nullptr;
        // A map this redaction wrote holds only what its container draws.
        if (stream == nullptr || stream->dict.has("XfaRedactionStub")) continue;
        const RsUsage* usage = usage_of();
        if (usage == nullptr) return trimmed;
        Stream copy = *stream;
        if (!copy.decompress()) continue;
        // Used by simple fonts only, its codes are one byte whatever its
        // code space says (as the page's own strip reads them).
        const bool simple = std::none_of(users[map_id].begin(), users[map_id].end(), [&](ObjectId user) {
            auto font = document.get_dictionary(user);
            return font && subset::name(**font) == "Type0";
        });
        auto codes = tounicode::read_tounicode_codes(copy.content, "shared", simple);
        if (!codes) continue;
        subset::TextCodes shown = usage->shared;
        for (const ObjectId font : users[map_id])
            if (auto it = usage->by_font.find(font); it != usage->by_font.end()) rs_add(shown, it->second);
        tounicode::TounicodeCodes kept{codes->codespace, {}, {}};
        for (std::size_t i = 0; i < codes->codes.size(); ++i) {
            const bool mapped = i < codes->destinations.size() && !codes->destinations[i].empty();
            if (mapped && rs_may_draw(shown, codes->codes[i])) {
                kept.codes.push_back(codes->codes[i]);
                kept.destinations.push_back(codes->destinations[i]);
            }
        }
        if (kept.codes.size() == codes->codes.size()) continue;
        const std::string text = redact::stub_cmap_text(kept);
        Stream replacement(Dictionary{}, Bytes(text.begin(), text.end()));
        // Marked as this redaction's own map: one left with no code is read
        // again as written, not refused.
        replacement.dict.set("XfaRedactionStub", Object(true));
        replacement.set_plain_content(Bytes(text.begin(), text.end()));
        (void)replacement.compress_with_level(6);
        if (originals != nullptr) originals->emplace_back(map_id, Object(*stream));
        document.objects.insert_or_assign(map_id, Object(std::move(replacement)));
        ++trimmed;
    }
    return trimmed;
}

}  // namespace

std::optional<Bytes> prune_cmap(std::span<const std::uint8_t> program, const subset::GlyphSet& kept) {
    const ByteView p = program;
    if (p.size() < 12) return std::nullopt;
    const std::uint32_t num_tables = rs_be16(p, 4);
    if (num_tables == 0 || 12 + 16 * std::size_t{num_tables} > p.size()) return std::nullopt;
    // Every table inside the program and each tag once, or the font is
    // left as it is.
    std::set<std::array<std::uint8_t, 4>> tags;
    std::optional<ByteView> cmap_table;
    for (std::uint32_t i = 0; i < num_tables; ++i) {
        const std::size_t record = 12 + 16 * std::size_t{i};
        const std::uint64_t offset = rs_be32(p, record + 8), length = rs_be32(p, record + 12);
        if (offset + length > p.size()) return std::nullopt;
        const std::array<std::uint8_t, 4> tag{p[record], p[record + 1], p[record + 2], p[record + 3]};
        if (!tags.insert(tag).second) return std::nullopt;
        if (tag == std::array<std::uint8_t, 4>{'c', 'm', 'a', 'p'}) cmap_table = p.subspan(offset, length);
    }
    if (!cmap_table) return std::nullopt;
    const ByteView cmap = *cmap_table;
    if (cmap.size() < 4) return std::nullopt;
    const std::size_t records = rs_be16(cmap, 2);
    if (4 + 8 * records > cmap.size()) return std::nullopt;
    std::set<std::uint32_t> offsets;
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint32_t offset = rs_be32(cmap, 4 + 8 * r + 4);
        if (offset >= cmap.size()) return std::nullopt;
        offsets.insert(offset);
    }
    // Each subtable once, bounded by the next one (records may share one).
    bool changed = false;
    std::map<std::uint32_t, Bytes> cut;
    for (auto it = offsets.begin(); it != offsets.end(); ++it) {
        const std::size_t end = std::next(it) == offsets.end() ? cmap.size() : *std::next(it);
        auto pruned = rs_prune_subtable(cmap.subspan(*it, end - *it), kept, changed);
        if (!pruned) return std::nullopt;
        cut.emplace(*it, std::move(*pruned));
    }
    if (!changed) return std::nullopt;
    Bytes new_cmap(cmap.begin(), cmap.begin() + static_cast<std::ptrdiff_t>(4 + 8 * records));
    std::map<std::uint32_t, std::uint32_t> placed;
    for (auto& [offset, bytes] : cut) {
        while (new_cmap.size() % 2 != 0) new_cmap.push_back(0);
        placed[offset] = static_cast<std::uint32_t>(new_cmap.size());
        new_cmap.insert(new_cmap.end(), bytes.begin(), bytes.end());
    }
    for (std::size_t r = 0; r < records; ++r)
        rs_set32(new_cmap, 4 + 8 * r + 4, placed.at(rs_be32(cmap, 4 + 8 * r + 4)));
    return pdf_manip::pdfa_fonts::tt_replace_table(program, "cmap", new_cmap);
}

namespace {

RsWalk rs_walk_pages(const Document& document, std::span<const ObjectId> pages) {
    RsWalk walk{document, {}, {}, {}};
    for (const ObjectId page : pages) {
        if (auto res = redact::resolve_inherited_resources_clone(document, page)) walk.resources(*res, 0);
        for (const ObjectId annot : redact::get_page_annotation_ids(document, page)) {
            const auto it = document.objects.find(annot);
            const Dictionary* dict = it == document.objects.end() ? nullptr : rs_dict_at(document, &it->second);
            if (dict == nullptr) continue;
            if (const Dictionary* ap = rs_dict_at(document, dict->find("AP")))
                for (const auto& entry : *ap) walk.appearance(entry.value, 1);
        }
    }
    return walk;
}

std::set<std::string> fonts_of_pages(const Document& document, std::span<const ObjectId> pages) {
    return rs_walk_pages(document, pages).fonts;
}

}  // namespace

std::vector<ObjectId> programs_of_pages(const Document& document, std::span<const ObjectId> pages) {
    RsWalk walk = rs_walk_pages(document, pages);
    return {walk.programs.begin(), walk.programs.end()};
}

std::shared_ptr<const PageCodes> page_codes(
    const Document& document, ObjectId page,
    std::span<const std::span<const folivane_objkit::content::Operation>> pieces) {
    auto streams = rs_stream_marks(document, page);
    if (!streams) return nullptr;
    auto fonts = rs_page_fonts(document, page);
    RsUsage usage;
    if (!rs_census(document, pieces, fonts ? &*fonts : nullptr, usage)) return nullptr;
    auto codes = std::make_shared<PageCodes>();
    codes->by_font = std::move(usage.by_font);
    RsPairTable table{};
    for (auto& [font, shown] : codes->by_font) rs_sort(shown, table);
    codes->whole_strings = std::move(usage.whole_strings);
    // What was shown in a font that cannot be told, in the small form.
    const subset::TextCodes& shared = usage.shared;
    codes->shared.one_byte = shared.one_byte;
    codes->shared.strings = shared.strings;
    if (shared.one_byte.any())
        for (std::size_t pair = 0; pair < shared.two_byte.size(); ++pair)
            if (shared.two_byte[pair]) codes->shared.pairs.push_back(static_cast<std::uint16_t>(pair));
    codes->streams = std::move(*streams);
    codes->fonts = std::move(fonts);
    return codes;
}

ResubsetReport resubset_fonts_of_pages(Document& document, std::span<const ObjectId> pages,
                                       std::vector<std::pair<ObjectId, Object>>* originals, const KnownPages* known) {
    ResubsetReport report;
    const std::vector<ObjectId> programs = programs_of_pages(document, pages);
    // The document's text read once, when first needed, for the programs and
    // the shared maps alike.
    std::optional<std::optional<RsUsage>> census;
    const std::function<const RsUsage*()> usage_of = [&]() -> const RsUsage* {
        if (!census) census = rs_font_usage(document, known);
        return *census ? &**census : nullptr;
    };
    report.maps_trimmed = rs_trim_shared_maps(document, fonts_of_pages(document, pages), usage_of, originals);
    if (programs.empty()) return report;
    const auto keep_all = [&](std::string_view reason) {
        for (const ObjectId id : programs) report.kept_whole.emplace_back(id, std::string(reason));
        return report;
    };
    // Form fields may draw any character of their fonts when a reader
    // regenerates them: those programs keep every glyph.
    std::set<ObjectId> form_programs;
    if (const auto catalog = document.catalog()) {
        if (const Dictionary* acroform = rs_dict_at(document, (*catalog)->find("AcroForm"))) {
            if (acroform->has("XFA")) return keep_all("the form draws its own text");
            if (acroform->has("Fields")) {
                auto regenerable = subset::form_regenerable_programs(document, *acroform);
                if (regenerable) form_programs = std::move(*regenerable);
            }
        }
    }
    std::map<ObjectId, subset::CompositeReach> reaches;
    subset::CMapCache cache;
    std::map<ObjectId, std::vector<subset::ProgramUser>> users;
    std::set<ObjectId> blocked, tagged;
    const std::set<ObjectId> wanted(programs.begin(), programs.end());
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const Object* descriptor_value = font->find("FontDescriptor");
        const Dictionary* descriptor = rs_dict_at(document, descriptor_value);
        if (descriptor == nullptr) continue;
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
            const Object* v = descriptor->find(key);
            const ObjectId* program = v != nullptr ? v->if_reference() : nullptr;
            if (program == nullptr || !wanted.contains(*program)) continue;
            const auto subtype = subset::name(*font);
            const Dictionary* stream_dict = rs_dict_at(document, v);
            const auto stream_subtype = stream_dict ? subset::name(*stream_dict) : std::nullopt;
            const std::string_view k = key;
            bool supported = (subtype == "TrueType" && k == "FontFile2") ||
                             (subtype == "Type1" && k == "FontFile3" && stream_subtype == "Type1C");
            if (!supported && (subtype == "CIDFontType0" || subtype == "CIDFontType2")) {
                if (!reaches.contains(id))
                    if (auto reach = subset::composite_reach(document, id, cache)) reaches.emplace(id, *reach);
                supported = reaches.contains(id) &&
                            ((subtype == "CIDFontType2" && k == "FontFile2") ||
                             (subtype == "CIDFontType0" && k == "FontFile3" && stream_subtype == "CIDFontType0C"));
            }
            if (rs_tagged(*font)) tagged.insert(*program);
            const ObjectId* descriptor_id = descriptor_value->if_reference();
            if (supported && descriptor_id != nullptr)
                users[*program].push_back({id, *descriptor_id});
            else
                blocked.insert(*program);
        }
    }
    // A font or descriptor written inside another object is not seen above.
    for (const auto& [id, object] : document.objects)
        subset::subset_fonts_detail::direct_users(document, object, true, blocked);

    const RsUsage* usage = usage_of();
    if (usage == nullptr) return keep_all("the document's text could not be read exactly");

    for (const ObjectId program_id : programs) {
        const auto skip = [&](std::string_view reason) { report.kept_whole.emplace_back(program_id, reason); };
        // A whole program holds every glyph of its face whatever the text: it
        // tells nothing of the removed words, and is left as it is. Without a
        // subset tag, what the program draws tells (below).
        const bool untagged = !tagged.contains(program_id);
        const auto found = users.find(program_id);
        if (found == users.end() || blocked.contains(program_id)) {
            skip("shared with an unsupported or direct font");
            continue;
        }
        if (form_programs.contains(program_id)) {
            skip("a form field's font");
            continue;
        }
        auto object = document.get_object(program_id);
        const Stream* stream = object ? (*object)->if_stream() : nullptr;
        if (stream == nullptr) {
            skip("missing program");
            continue;
        }
        if (stream->dict.has("F") || stream->dict.has("FFilter")) {
            skip("external font program");
            continue;
        }
        Bytes data;
        if (stream->dict.has("Filter")) {
            auto read = pdf_manip::pdfa_rules::decode_for_step(document, *stream);
            if (!read.decoded || !read.complete || read.over_limit) {
                skip("undecodable font program");
                continue;
            }
            data = std::move(read.bytes);
        } else {
            data = stream->content;
        }
        // What the program's fonts show (a CIDFont's through its Type 0
        // parents), and what is shown in a font that cannot be told.
        subset::TextCodes shown = usage->shared;
        for (const subset::ProgramUser& user : found->second) {
            std::vector<ObjectId> fonts{user.font};
            if (auto parents = subset::composite_parents(document, user.font))
                fonts.insert(fonts.end(), parents->begin(), parents->end());
            for (const ObjectId font : fonts)
                if (auto it = usage->by_font.find(font); it != usage->by_font.end()) rs_add(shown, it->second);
        }
        const subset::KeptContext context{document, &shown, &reaches, true};
        const auto stream_subtype = subset::name(stream->dict);
        const bool cff = stream_subtype == "Type1C" || stream_subtype == "CIDFontType0C";
        std::optional<Bytes> cut;
        if (cff) {
            const auto table = cff_parser::cff::Table::parse(data);
            if (!table) {
                skip("unparseable CFF");
                continue;
            }
            auto kept = subset::cff_kept_glyphs(context, *table, found->second);
            if (const auto* reason = std::get_if<std::string_view>(&kept)) {
                skip(*reason);
                continue;
            }
            if (untagged &&
                rs_whole_face(std::get<subset::KeptGlyphs>(kept).glyphs, table->charstrings.len(), [&](std::size_t g) {
                    const auto charstring = table->charstrings.get(static_cast<std::uint32_t>(g));
                    return !charstring || charstring->size() > RS_EMPTY_CHARSTRING_BYTES;
                })) {
                skip("a whole font program");
                continue;
            }
            auto charstrings =
                pdf_manip::cff_append::retain_charstrings(data, std::get<subset::KeptGlyphs>(kept).glyphs);
            if (auto* bytes = std::get_if<Bytes>(&charstrings)) cut = std::move(*bytes);
        } else {
            const auto face = pdf_manip::pdfa_fonts::open_program_face(data);
            if (!face) {
                skip("unparseable font");
                continue;
            }
            const pdf_manip::pdfa_fonts::ProgramWidthFace lookups(*face);
            auto kept = subset::truetype_kept_glyphs(context, lookups, face->sfnt.glyph_count(), found->second);
            if (const auto* reason = std::get_if<std::string_view>(&kept)) {
                skip(*reason);
                continue;
            }
            const auto& glyphs = std::get<subset::KeptGlyphs>(kept).glyphs;
            if (untagged && rs_whole_face(glyphs, face->sfnt.glyph_count(), [&](std::size_t g) {
                    return pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, static_cast<std::uint16_t>(g));
                })) {
                skip("a whole font program");
                continue;
            }
            // The outlines first (a program with none to cut keeps its own),
            // then the characters of every glyph no longer kept.
            auto outlines = subset::retain_glyphs(data, glyphs);
            Bytes* outlined = std::get_if<Bytes>(&outlines);
            if (auto pruned = prune_cmap(outlined ? *outlined : data, glyphs))
                cut = std::move(*pruned);
            else if (outlined)
                cut = std::move(*outlined);
        }
        if (!cut) {
            skip("nothing to cut");
            continue;
        }
        Stream replacement = *stream;
        const auto length = static_cast<std::int64_t>(cut->size());
        replacement.set_plain_content(std::move(*cut));
        replacement.dict.remove("DecodeParms");
        replacement.dict.remove("Filter");
        if (replacement.dict.has("Length1")) replacement.dict.set("Length1", Object(length));
        if (replacement.allows_compression) replacement.compress_with_level(9);
        if (originals != nullptr) originals->emplace_back(program_id, Object(*stream));
        document.objects.insert_or_assign(program_id, Object(std::move(replacement)));
        ++report.programs_cut;
    }
    return report;
}

}  // namespace pdf_redact::font_resubset
