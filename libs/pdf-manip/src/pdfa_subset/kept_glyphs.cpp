// Which glyphs of an embedded program its fonts can reach.
//
// Every route a viewer might take from a code to a glyph adds its glyph: the
// cmap subtables under several readings of the code, the glyph names of the
// encoding, and the code taken as a glyph id when nothing else finds one.
// A viewer that reads the font one way and we another must still find an
// outline.
#include <map>

#include "cff_parser/cff.hpp"
#include "cff_parser/std_strings.hpp"
#include "cff_parser/utf8.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace pdf_manip::pdfa_subset {

namespace {

// Glyph ids the lookups answer but the program does not have are not kept:
// they cannot be drawn, and the subsetter would refuse the whole program for
// one bad cmap entry. They are counted for the skip notes.
class KeptCollector {
public:
    // Glyph 0 is kept before any font is looked at, since .notdef has to be present in every
    // subset.
    explicit KeptCollector(std::uint32_t glyph_count) : glyph_count_(glyph_count), glyphs_(empty_glyph_set()) {
        keep(0);
    }
    // Safe to call repeatedly with the same id: a kept glyph is simply marked again, and an id
    // outside the program is counted once however many codes lead to it. Ids beyond the size of
    // the glyph set are ignored without being counted.
    void keep(std::uint32_t glyph) {
        if (glyph >= glyph_count_) {
            if (glyph < dropped_seen_.size() && !dropped_seen_[glyph]) {
                dropped_seen_[glyph] = true;
                ++dropped_;
            }
            return;
        }
        glyphs_[glyph] = true;
    }
    // Moves the set out, so this must be the last call on the collector.
    KeptGlyphs take() { return KeptGlyphs{std::move(glyphs_), dropped_}; }

private:
    std::uint32_t glyph_count_;
    GlyphSet glyphs_;
    GlyphSet dropped_seen_ = empty_glyph_set();
    std::uint32_t dropped_ = 0;
};

// An empty name means that the font states no base encoding, which is accepted. Any other
// encoding, MacExpertEncoding for one, makes the callers give up with a reason, because its codes
// could not be traced to glyphs.
bool kept_supported_base(const std::string& base) {
    return base.empty() || base == "MacRomanEncoding" || base == "StandardEncoding" || base == "WinAnsiEncoding";
}

// Usage narrows the codes only when it is both requested and present. Otherwise all 256 codes
// count, which keeps more glyphs but loses none.
bool kept_code_counts(const KeptContext& context, unsigned code) {
    const bool on = context.document_usage && context.usage != nullptr;
    return !on || context.usage->one_byte.test(code);
}

// Null covers both a context without reach data and a font missing from it; callers treat either
// as unresolved. The pointer refers into the context's map and must not outlive it.
const CompositeReach* kept_reach(const KeptContext& context, ObjectId font) {
    if (context.reaches == nullptr) return nullptr;
    const auto it = context.reaches->find(font);
    return it == context.reaches->end() ? nullptr : &it->second;
}

// Follows the same switch as kept_code_counts: the CIDs the document shows when usage is
// available, otherwise the repertoire derived from the reach alone.
CidsOrReason kept_cids(const KeptContext& context, const CompositeReach& reach) {
    if (context.document_usage && context.usage != nullptr) return composite_cids(reach, *context.usage);
    return form_repertoire_cids(reach);
}

// One simple TrueType font; a reason or none.
std::optional<std::string_view> kept_truetype_simple(const KeptContext& context, const pdfa_fonts::WidthFace& face,
                                                     std::uint32_t glyph_count, const Dictionary& font,
                                                     KeptCollector& kept) {
    const auto [base, differences] = pdfa_fonts::get_simple_encoding_info(context.document, font);
    if (!kept_supported_base(base)) return "unsupported simple encoding";
    const auto records = face.cmap_records();
    for (unsigned c = 0; c < 256; ++c) {
        if (!kept_code_counts(context, c)) continue;
        // Code 0x41 is tried as 0x41, 0xF041, 0xF141 and 0xF241, the private use ranges symbol
        // fonts use, and as its character under the base encoding.
        std::vector<std::uint32_t> candidates{c, 0xF000 + c, 0xF100 + c, 0xF200 + c,
                                              static_cast<std::uint32_t>(pdfa_fonts::encoding_to_char(c, base))};
        // Becomes true once some route reaches a glyph other than 0. Landing on .notdef does not
        // count as having found the code's glyph.
        bool real = false;
        // Readers find a code's glyph by the character of its name, which
        // is not always the code's own: WinAnsiEncoding's 0xAD is "hyphen",
        // U+002D.
        if (!differences.contains(c))
            if (const auto base_name = pdfa_fonts::cff_pdf_base_glyph_name(c, base))
                if (const auto ch = pdfa_fonts::glyph_name_to_unicode(*base_name)) candidates.push_back(*ch);
        if (const auto named = differences.find(c); named != differences.end()) {
            auto g = face.post_glyph(named->second);
            if (!g) g = face.cff_glyph(named->second);
            if (g) {
                kept.keep(*g);
                real = real || *g != 0;
            }
            // The character of the name is added even if the name has already found a glyph,
            // because a reader that goes through the cmap may arrive at a different one.
            if (const auto ch = pdfa_fonts::glyph_name_to_unicode(named->second)) candidates.push_back(*ch);
        }
        // Every subtable is asked for every candidate, with no stop at the first hit: which
        // subtable a reader prefers is not known here.
        for (std::size_t r = 0; r < records.size(); ++r) {
            for (const std::uint32_t candidate : candidates) {
                if (const auto g = face.cmap_lookup(r, candidate)) {
                    kept.keep(*g);
                    real = real || *g != 0;
                }
            }
        }
        // For code 0x41 without a real glyph this keeps glyph 65, provided the program has that
        // many.
        if (!real && c < glyph_count) kept.keep(c);
    }
    return std::nullopt;
}

std::optional<std::string_view> kept_truetype_cid(const KeptContext& context, std::uint32_t glyph_count,
                                                  ObjectId font_id, const Dictionary& font, KeptCollector& kept) {
    const CompositeReach* reach = kept_reach(context, font_id);
    if (reach == nullptr) return "CID usage unresolved";
    const CidToGidMap map = cid_to_gid_map(context.document, font);
    if (const auto* invalid = std::get_if<CidToGidInvalid>(&map)) return invalid->reason;
    // Null here means there is no explicit map, and a CID is then used directly as the glyph id.
    const auto* bytes = std::get_if<folivane_objkit::object::Bytes>(&map);
    if (std::holds_alternative<CompositeReach::Unresolved>(reach->kind)) {
        // The CIDs are unknown, but an explicit map still limits what they can reach, so every
        // glyph it names is kept. Without a map nothing limits them and the font has to be
        // refused.
        if (bytes == nullptr) return "CID usage unresolved";
        // Entries are big-endian pairs: the bytes 01 2C name glyph 300. The condition leaves out
        // an odd last byte instead of reading past the end.
        for (std::size_t at = 0; at + 1 < bytes->size(); at += 2) {
            const std::uint32_t g = (std::uint32_t{(*bytes)[at]} << 8) | (*bytes)[at + 1];
            // The range is tested before keep is called, so ids outside the program are not added
            // to the dropped count on this route.
            if (g < glyph_count) kept.keep(g);
        }
        return std::nullopt;
    }
    const CidsOrReason cids = kept_cids(context, *reach);
    if (const auto* reason = std::get_if<std::string_view>(&cids)) return *reason;
    for (const std::uint32_t cid : std::get<cmap_codes::CidSet>(cids)) {
        // Leaving the loop instead of skipping one CID relies on the set being iterated in
        // ascending order.
        if (cid >= GLYPH_ID_COUNT) break;
        std::uint32_t g = cid;
        if (bytes != nullptr) {
            const std::size_t at = std::size_t{cid} * 2;
            // A CID beyond the end of the map goes to glyph 0. A map of 10 bytes covers CIDs 0 to
            // 4; for CID 5 the pair would end at byte 12, so it is not read.
            g = at + 2 <= bytes->size() ? ((std::uint32_t{(*bytes)[at]} << 8) | (*bytes)[at + 1]) : 0;
        }
        if (g < glyph_count) kept.keep(g);
    }
    return std::nullopt;
}

// The glyphs of a name-keyed program by the character of their names,
// read once per program instead of once per code.
std::multimap<char32_t, std::uint16_t> kept_glyphs_by_char(const cff_parser::cff::Table& program) {
    // A multimap, because several glyphs may have names that stand for the same character and all
    // of them must be kept.
    std::multimap<char32_t, std::uint16_t> out;
    for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
        const auto sid = program.charset.gid_to_sid(static_cast<std::uint16_t>(g));
        if (!sid) continue;
        std::string_view glyph_name;
        if (const auto standard = cff_parser::std_strings::standard_string(*sid)) {
            glyph_name = *standard;
        } else {
            // SIDs from COUNT upwards number the entries of the String INDEX, so the SID equal to
            // COUNT is entry 0. The subtraction cannot wrap as long as standard_string answers for
            // every smaller SID.
            const auto entry = program.string_index.get(std::uint32_t{*sid} - cff_parser::std_strings::COUNT);
            if (!entry) continue;
            glyph_name = std::string_view(reinterpret_cast<const char*>(entry->data()), entry->size());
            if (!cff_parser::utf8::is_valid(glyph_name)) continue;
        }
        // A glyph whose name stands for no character is left out. It can still be kept through its
        // exact name or through its code.
        if (const auto ch = pdfa_fonts::glyph_name_to_unicode(glyph_name)) {
            out.emplace(*ch, static_cast<std::uint16_t>(g));
        }
    }
    return out;
}

// by_char is null for a CID-keyed program, whose glyphs have no names; the routes by character are
// then skipped. The routes add to one another, and only the last fallback depends on what the
// others found.
std::optional<std::string_view> kept_cff_simple(const KeptContext& context, const cff_parser::cff::Table& program,
                                                const Dictionary& font,
                                                const std::multimap<char32_t, std::uint16_t>* by_char,
                                                KeptCollector& kept) {
    const auto [base, differences] = pdfa_fonts::get_simple_encoding_info(context.document, font);
    if (!kept_supported_base(base)) return "unsupported simple CFF encoding";
    const std::uint32_t n = program.glyph_count;
    for (unsigned c = 0; c < 256; ++c) {
        if (!kept_code_counts(context, c)) continue;
        bool real = false;
        // The program's built-in encoding is followed even when the PDF encoding gives the code
        // another name, since a reader may use either.
        if (const auto g = program.glyph_index(static_cast<std::uint8_t>(c))) {
            kept.keep(g->value);
            real = g->value != 0;
        }
        const char32_t base_char = pdfa_fonts::encoding_to_char(c, base);
        // Readers look a code up by the name its base encoding gives it,
        // whose glyph the code's character need not reach: WinAnsiEncoding's
        // 0xAD is "hyphen", where U+00AD finds only uni00AD, and without it
        // every visible hyphen shown by that code was drawn blank.
        if (!differences.contains(c))
            if (const auto base_name = pdfa_fonts::cff_pdf_base_glyph_name(c, base))
                if (const auto g = program.glyph_index_by_name(*base_name)) {
                    kept.keep(g->value);
                    real = real || g->value != 0;
                }
        std::optional<char32_t> named_char;
        if (const auto named = differences.find(c); named != differences.end()) {
            const auto g = program.glyph_index_by_name(named->second);
            if (g) {
                kept.keep(g->value);
                real = real || g->value != 0;
            }
            named_char = pdfa_fonts::glyph_name_to_unicode(named->second);
            // With neither a glyph nor a character for the name, there is no telling what a reader
            // would draw, and a subset could lose it. The whole program is refused instead. An
            // explicit .notdef is exempt because glyph 0 is always kept.
            if (named->second != ".notdef" && !named_char && !g) return "unresolved CFF glyph name";
        }
        if (by_char != nullptr) {
            // The base character is followed even for a code that Differences renames, so a reader
            // that ignores the renaming still finds its outline.
            for (const std::optional<char32_t>& ch : {std::optional<char32_t>(base_char), named_char}) {
                if (!ch) continue;
                const auto [from, to] = by_char->equal_range(*ch);
                for (auto it = from; it != to; ++it) {
                    kept.keep(it->second);
                    real = real || it->second != 0;
                }
            }
        }
        if (!real && c < n) kept.keep(c);
    }
    return std::nullopt;
}

std::optional<std::string_view> kept_cff_cid(const KeptContext& context, const cff_parser::cff::Table& program,
                                             ObjectId font_id, KeptCollector& kept) {
    const CompositeReach* reach = kept_reach(context, font_id);
    if (reach == nullptr) return "CID usage unresolved";
    const CidsOrReason cids = kept_cids(context, *reach);
    if (const auto* reason = std::get_if<std::string_view>(&cids)) return *reason;
    const auto& set = std::get<cmap_codes::CidSet>(cids);
    // Walks the glyphs instead of the CIDs, because the charset leads from glyph to CID and not
    // back.
    for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
        std::uint32_t cid = g;
        // In a CID-keyed program the charset holds CIDs: if glyph 3 has CID 120, it is kept when
        // 120 is in the set. In a name-keyed program, or where the charset has no entry, the CID
        // is the glyph id itself.
        if (program.is_cid()) {
            if (const auto sid = program.charset.gid_to_sid(static_cast<std::uint16_t>(g))) cid = *sid;
        }
        if (set.contains(cid)) kept.keep(g);
    }
    return std::nullopt;
}

}  // namespace

// Collects the glyphs of every font that shares the program into one set. A single font that
// cannot be resolved gives up the whole program, because a subset made for the others might lack
// glyphs that font needs.
KeptOrReason truetype_kept_glyphs(const KeptContext& context, const pdfa_fonts::WidthFace& face,
                                  std::uint16_t glyph_count, std::span<const ProgramUser> users) {
    KeptCollector kept(glyph_count);
    for (const ProgramUser& user : users) {
        const auto font = context.document.get_dictionary(user.font);
        if (!font) return std::string_view("missing font dictionary");
        const auto subtype = name(**font);
        // Any subtype other than CIDFontType2 is handled as a simple font with one-byte codes.
        const auto reason = subtype == "CIDFontType2" ? kept_truetype_cid(context, glyph_count, user.font, **font, kept)
                                                      : kept_truetype_simple(context, face, glyph_count, **font, kept);
        if (reason) return *reason;
    }
    return kept.take();
}

KeptOrReason cff_kept_glyphs(const KeptContext& context, const cff_parser::cff::Table& program,
                             std::span<const ProgramUser> users) {
    KeptCollector kept(program.glyph_count);
    // Built for the first simple font that needs it and reused for the later ones, since it
    // depends only on the program. It must stay alive through the loop, as kept_cff_simple
    // receives a pointer to it.
    std::optional<std::multimap<char32_t, std::uint16_t>> by_char;
    for (const ProgramUser& user : users) {
        const auto font = context.document.get_dictionary(user.font);
        if (!font) return std::string_view("missing font");
        std::optional<std::string_view> reason;
        if (name(**font) == "CIDFontType0") {
            reason = kept_cff_cid(context, program, user.font, kept);
        } else {
            if (!program.is_cid() && !by_char) by_char = kept_glyphs_by_char(program);
            reason = kept_cff_simple(context, program, **font, by_char ? &*by_char : nullptr, kept);
        }
        // Leaves without calling take, so the glyphs gathered so far are discarded and no partial
        // set reaches the caller.
        if (reason) return *reason;
    }
    return kept.take();
}

}  // namespace pdf_manip::pdfa_subset
