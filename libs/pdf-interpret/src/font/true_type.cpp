/*
 * Loads a simple TrueType font from its PDF dictionary and answers, for a one-byte code, which
 * glyph to draw, how wide it is and what text it stands for. TrueTypeFont::create settles on one
 * of three kinds, tried in order: the embedded program, a standard font in its place, or text
 * only; the queries then branch on that kind. With an embedded program, a code reaches its glyph
 * through the encoding's glyph names or straight through the program's cmap. Glyph mapping and
 * text extraction share one cmap walk, so a change to its order affects both.
 */
#include "pdf_interpret/font/true_type.hpp"

#include "folivane_support/log.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_interpret/font/generated.hpp"
#include "pdf_interpret/font/type1.hpp"

namespace pdf_interpret::font::true_type {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::font";
// FixedPitch, Serif, Symbolic, Script, Nonsymbolic, Italic, AllCap, SmallCap, ForceBold.
constexpr std::uint32_t DEFINED_FLAGS = 0x7006F;
constexpr std::uint32_t NONSYMBOLIC = 32;

using pdf_syntax::object::Dict;
using pdf_syntax::object::Number;
using pdf_syntax::object::Stream;
using standard_font::StandardKind;

// Glyph name to Mac OS Roman code: the characters MacRomanEncoding leaves
// empty first (Euro among them), then MacRomanEncoding.
const absl::flat_hash_map<std::string_view, std::uint8_t>& mac_roman_inverse() {
    // Built on first use and never freed, so the map stays valid for callers that run during
    // static destruction. Its keys are views and rely on map_code giving names that outlive it.
    static const auto* table = [] {
        auto* t = new absl::flat_hash_map<std::string_view, std::uint8_t>();
        // emplace keeps the first entry, so a name found at two codes gets the lower one.
        for (unsigned code = 1; code < 256; ++code) {
            if (auto name = map_code(Encoding::MacRoman, static_cast<std::uint8_t>(code))) {
                t->emplace(*name, static_cast<std::uint8_t>(code));
            }
        }
        (*t)["Euro"] = 219;
        return t;
    }();
    return *table;
}

}  // namespace

std::uint32_t EmbeddedKind::map_code(std::uint8_t code) const {
    // The answer is kept per code, so whatever lookup reads, unnamed_codes_are_winansi included,
    // must be set before the first call.
    return glyphs_.get(code, [&] { return lookup(code); });
}

std::uint32_t EmbeddedKind::lookup(std::uint8_t code) const {
    // With a CFF table the glyph is found by name alone: flags and cmap play no part, and a
    // nameless or unknown code gives glyph 0.
    if (program.cff) {
        auto name = code_to_name(code);
        if (!name) return 0;
        return program.cff->table().glyph_index_by_name(*name).value_or(0);
    }
    // Absent flags count as not nonsymbolic, so such a font skips the names and goes to the cmap
    // walk at the end.
    if (flags && (*flags & NONSYMBOLIC) != 0) {
        if (auto name = code_to_name(code)) return lookup_name(*name);
        // Differences over no base encoding: the other codes are
        // WinAnsiEncoding's, as other readers draw them. Taking the code
        // straight to the first cmap that has it would find the Mac Roman
        // table's glyph at the upper codes (section for currency at 164) in
        // the many programs that list it before the Windows one.
        if (unnamed_codes_are_winansi) {
            if (auto name = pdf_interpret::font::map_code(Encoding::WinAnsi, code)) {
                // Glyph 0 means not found here, so the code goes on to the steps below instead of
                // being drawn as the empty box.
                if (const std::uint32_t gid = lookup_name(*name)) return gid;
            }
        }
        // A code the font's encoding leaves unnamed (no Encoding entry, or
        // a name the program lacks) reads the program's own encoding, its
        // cmap, as a symbolic font does: producers that omit /Encoding mean
        // the program's built-in one, and glyph 0 would draw every character
        // as the empty box.
        if (encoding.base != Encoding::BuiltIn) return 0;
    }
    return cmap_glyph(program.blob, code);
}

// Tries the ways from name to glyph in a fixed order: Unicode through the Windows Unicode
// subtables, the Mac Roman code through the Mac subtables, the post table's names, and last a
// glyph number spelled in the name itself. Glyph 0 from a subtable means a miss and moves the
// search on; glyph 0 as the result means that nothing matched.
std::uint32_t EmbeddedKind::lookup_name(std::string_view name) const {
    const blob::OpenTypeFontBlob& face = program.blob;
    const auto subtables = face.cmap_subtables();
    std::optional<char32_t> unicode;
    if (const auto* entry = generated::glyph_names::lookup(name)) {
        // A cmap takes one character at a time, so a name listed with several code points is
        // looked up by its first.
        unicode = entry->code_points[0];
    } else {
        unicode = unicode_from_name(name);
    }
    if (unicode) {
        for (std::size_t i = 0; i < subtables.size(); ++i) {
            // Platform 3, encoding 1 is the Windows Unicode table. The symbol table (3, 0) is
            // passed over, as its codes need not be Unicode values.
            if (subtables[i].platform != 3 || subtables[i].encoding != 1) continue;
            if (auto gid = face.cmap_lookup(i, *unicode)) return gid;
        }
    }
    const auto& inverse = mac_roman_inverse();
    if (auto it = inverse.find(name); it != inverse.end()) {
        for (std::size_t i = 0; i < subtables.size(); ++i) {
            if (subtables[i].platform != 1 || subtables[i].encoding != 0) continue;
            if (auto gid = face.cmap_lookup(i, it->second)) return gid;
        }
    }
    if (auto it = program.names->find(std::string(name)); it != program.names->end()) return it->second;
    return glyph_num_string(name).value_or(0);
}

namespace {

// The first cmap subtable that maps a one-byte code to a glyph: Windows
// symbol or Unicode tables (the code itself, then the symbol pages 0xF000,
// 0xF100 and 0xF200), Mac Roman tables the code itself. Drawing and reading
// the text both use this walk, so the text belongs to the glyph drawn.
struct CmapHit {
    // Never 0 in a hit, since the walk takes 0 as a miss.
    std::uint32_t glyph = 0;
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    // What was added to the code to find the glyph; cmap_character needs it to tell a true Unicode
    // hit from one on a symbol page.
    std::uint32_t base = 0;
};

// The subtables are tried in the program's own order, and each Windows one goes through all four
// bases before the next subtable gets its turn. Code 0x41 in a symbol table that holds only 0xF041
// misses at base 0, then hits at 0xF000 + 0x41, and the hit records base 0xF000.
std::optional<CmapHit> find_cmap_hit(const blob::OpenTypeFontBlob& face, std::uint8_t code) {
    const auto subtables = face.cmap_subtables();
    for (std::size_t i = 0; i < subtables.size(); ++i) {
        const blob::CmapSubtable& t = subtables[i];
        if (t.platform == 3 && (t.encoding == 0 || t.encoding == 1)) {
            for (std::uint32_t base : {0u, 0xF000u, 0xF100u, 0xF200u}) {
                if (auto gid = face.cmap_lookup(i, base + code)) return CmapHit{gid, t.platform, t.encoding, base};
            }
        } else if (t.platform == 1 && t.encoding == 0) {
            if (auto gid = face.cmap_lookup(i, code)) return CmapHit{gid, t.platform, t.encoding, 0};
        }
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t cmap_glyph(const blob::OpenTypeFontBlob& face, std::uint8_t code) {
    const auto hit = find_cmap_hit(face, code);
    return hit ? hit->glyph : 0;
}

// Turns the kind of table that was hit into a character: a Mac hit is read through MacRoman, a
// Unicode hit at base 0 is the code itself, and a symbol table or symbol page hit is read through
// WinAnsi. Code 0x41 found at 0xF041 thus reads as "A", not as a private-use character.
std::optional<char32_t> cmap_character(const blob::OpenTypeFontBlob& face, std::uint8_t code) {
    const auto by_name = [](Encoding table, std::uint8_t c) -> std::optional<char32_t> {
        auto name = pdf_interpret::font::map_code(table, c);
        if (!name) return std::nullopt;
        return glyph_name_to_unicode(*name);
    };
    const auto not_control = [](std::optional<char32_t> c) -> std::optional<char32_t> {
        // Rejects C0 and C1 controls and DEL. A Unicode table hit at code 0x85 would otherwise
        // give U+0085, which is no visible text.
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return std::nullopt;
        return c;
    };
    const auto hit = find_cmap_hit(face, code);
    if (!hit) return std::nullopt;
    if (hit->platform == 1) return not_control(by_name(Encoding::MacRoman, code));
    if (hit->encoding == 1 && hit->base == 0) return not_control(static_cast<char32_t>(code));
    return not_control(by_name(Encoding::WinAnsi, code));
}

namespace {

// The text of glyph `gid`, drawn for `code`: its post table name, else the
// character the cmap says the code is (a program without glyph names, post
// format 3 as subsetting producers often write it; without this its whole
// text is lost).
std::optional<std::string> glyph_text(const blob::OpenTypeFontBlob& face, std::uint32_t gid, std::uint8_t code) {
    if (auto name = face.glyph_name(gid)) {
        auto text = glyph_name_to_bfstring(*name);
        // A post name that has no reading ends the search; the cmap is asked only when the glyph
        // has no name at all.
        if (!text) return std::nullopt;
        return to_utf8(*text);
    }
    if (auto c = cmap_character(face, code)) return to_utf8(*c);
    return std::nullopt;
}

}  // namespace

std::optional<EmbeddedProgram> EmbeddedProgram::read(const blob::ProgramData& bytes) {
    auto face = blob::OpenTypeFontBlob::create(bytes, 0);
    if (!face) return std::nullopt;
    // The names are taken while face still holds the program, before it is moved into the result.
    auto names = std::make_shared<const absl::flat_hash_map<std::string, std::uint32_t>>(face->post_name_map());
    std::optional<blob::CffFontBlob> cff;
    // Table tags are four bytes long, so the trailing space belongs to the name. If the table
    // cannot be parsed, cff stays empty and the program is kept, with codes mapped through its
    // names and cmap.
    if (auto table = face->table("CFF ")) {
        cff = blob::CffFontBlob::create(std::make_shared<const std::vector<std::uint8_t>>(std::move(*table)));
    }
    return EmbeddedProgram{std::move(*face), std::move(names), std::move(cff)};
}

std::shared_ptr<const TrueTypeFont> TrueTypeFont::create(const Dict& font_dict,
                                                         const interpret::InterpreterSettings& settings,
                                                         const cache::Cache& cache) {
    std::shared_ptr<TrueTypeFont> font(new TrueTypeFont());
    font->cache_key_ = font_dict.cache_key();
    font->to_unicode_ = read_to_unicode(font_dict, settings, cache);
    // The synthesized map is built only without a ToUnicode map, so at most one of the two is set.
    if (!font->to_unicode_) font->synthesized_ = synthesize_unicode_map_from_encoding(font_dict);

    const interpret::FontResolver no_resolver;
    const interpret::FontResolver& resolver = settings.font_resolver ? *settings.font_resolver : no_resolver;
    const Dict descriptor = font_dict.get<Dict>("FontDescriptor").value_or(Dict::empty());
    std::optional<std::uint32_t> flags;
    if (auto f = descriptor.get<Number>("Flags"); f && f->is_integer()) {
        const std::int64_t v = f->as_i64();
        // One undefined bit discards the whole value. Flags of 48 (32 + 16) fail because 16 is not
        // in the mask, so flags stays empty and the nonsymbolic bit counts for nothing; 34 (32 +
        // 2) passes.
        if (v >= 0 && (static_cast<std::uint64_t>(v) & ~std::uint64_t{DEFINED_FLAGS}) == 0) {
            flags = static_cast<std::uint32_t>(v);
        }
    }

    // Unreadable widths rule out the embedded program as well, and loading goes on with the
    // standard fonts.
    if (auto widths = read_widths(font_dict, descriptor)) {
        SimpleEncoding encoding = read_encoding(font_dict);
        if (auto stream = descriptor.get<Stream>("FontFile2")) {
            auto program = cache.get_or_insert_some<EmbeddedProgram>(
                cache.stream_key(*stream, "truetype"), [&]() -> std::optional<EmbeddedProgram> {
                    auto bytes = decode_font_stream(*stream, settings.warning_sink);
                    if (!bytes) return std::nullopt;
                    return EmbeddedProgram::read(*bytes);
                });
            if (program) {
                const auto encoding_dict = font_dict.get<Dict>("Encoding");
                // True just for an Encoding dictionary without BaseEncoding. An Encoding given as
                // a plain name, or none at all, leaves it false.
                const bool no_base = encoding_dict && !encoding_dict->contains_key("BaseEncoding");
                EmbeddedKind kind(std::move(*widths), std::move(encoding), flags, std::move(*program),
                                  base_font_name(font_dict));
                kind.unnamed_codes_are_winansi = no_base;
                font->kind_ = std::move(kind);
                return font;
            }
        }
    }
    if (auto standard = StandardKind::create(font_dict, resolver, cache)) {
        font->kind_ = std::move(standard);
        return font;
    }
    const FallbackFontQuery query = FallbackFontQuery::from_dict(font_dict);
    const auto substitute = standard_font::substitute_for_query(query);
    folivane_support::log::warn(TARGET, "unable to load TrueType font {}, falling back to {}",
                                query.post_script_name.value_or("(no name)"), standard_font::display_name(substitute));
    settings.warning_sink(interpret::InterpreterWarning::unsupported_font());
    // The substitute can fail to load too, in which case the font may still serve text extraction.
    if (auto standard = StandardKind::new_with_standard(font_dict, substitute, true, resolver, cache)) {
        font->kind_ = std::move(standard);
        return font;
    }
    // With neither map there is no text to give, so a text-only font would be useless and the load
    // fails with null.
    if (!font->to_unicode_ && !font->synthesized_) return nullptr;
    TextOnlyKind text;
    // Widths are read afresh, as the earlier ones may have been moved away or refused; a refusal
    // here becomes an empty table.
    text.widths = read_widths(font_dict, descriptor).value_or(Widths{});
    text.base_font = query.post_script_name;
    text.weight = query.weight;
    text.fixed_pitch = query.is_fixed_pitch;
    text.serif = query.is_serif;
    text.italic = query.is_italic;
    folivane_support::log::warn(
        TARGET,
        "TrueType font {} has no embedded program and no substitute; falling back to text-only extraction (no "
        "rendering)",
        query.post_script_name.value_or("(no name)"));
    font->kind_ = std::move(text);
    return font;
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] std::uint32_t TrueTypeFont::map_code(std::uint32_t code) const {
    // Simple fonts have one-byte codes, so the higher bits are dropped: 0x141 is treated as 0x41.
    const auto byte = static_cast<std::uint8_t>(code);
    if (const auto* embedded = std::get_if<EmbeddedKind>(&kind_)) return embedded->map_code(byte);
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->map_code(byte);
    }
    // A text-only font has no glyphs, so the code itself serves as the id and outline_glyph
    // returns an empty path for it.
    return byte;
}

float TrueTypeFont::glyph_width(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code);
    if (const auto* embedded = std::get_if<EmbeddedKind>(&kind_)) {
        const Widths& w = embedded->widths;
        // The table is indexed by the code itself. A gap inside it takes the missing width; a code
        // past its end takes the program's own advance.
        if (byte < w.entries.size()) return w.entries[byte].value_or(w.missing_width);
        if (auto advance = embedded->program.blob.advance(embedded->map_code(byte))) return *advance;
        folivane_support::log::warn(TARGET, "failed to find advance width for code {}", code);
        return 0;
    }
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->glyph_width(byte).value_or(0);
    }
    const Widths& w = std::get<TextOnlyKind>(kind_).widths;
    if (byte < w.entries.size()) return w.entries[byte].value_or(w.missing_width);
    return w.missing_width;
}

geometry::BezPath TrueTypeFont::outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const {
    if (const auto* embedded = std::get_if<EmbeddedKind>(&kind_)) return embedded->program.blob.outline_glyph(glyph_id);
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->outline_glyph(glyph_id, code);
    }
    return {};
}

std::optional<std::string_view> TrueTypeFont::glyph_name_of(std::uint8_t code) const {
    if (const auto* embedded = std::get_if<EmbeddedKind>(&kind_)) return embedded->code_to_name(code);
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->code_to_ps_name(code);
    }
    return std::nullopt;
}

std::optional<std::string> TrueTypeFont::char_code_to_unicode(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code);
    auto by_name = [&]() -> std::optional<std::string> {
        auto name = glyph_name_of(byte);
        if (!name) return std::nullopt;
        auto reading = glyph_name_reading(*name);
        if (!reading) return std::nullopt;
        return std::move(reading->text);
    };
    // Symbol and ZapfDingbats drawn without a program read as they do under
    // /Subtype /Type1.
    if (!to_unicode_) {
        if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
            if (auto text = (*standard)->symbol_text(byte)) return text;
        }
    }
    if (auto text = type1::simple_table_unicode(to_unicode_.get(), synthesized_, code, by_name)) return text;
    if (std::holds_alternative<TextOnlyKind>(kind_)) return std::nullopt;
    // A code that has a glyph name is settled by that name, even when it gives no text. Only
    // nameless codes are read through the glyph drawn.
    if (glyph_name_of(byte)) return by_name();
    if (const auto* embedded = std::get_if<EmbeddedKind>(&kind_)) {
        const std::uint32_t gid = embedded->map_code(byte);
        // Glyph 0 is the missing-glyph box and has no text of its own, and TrueType glyph ids fit
        // in 16 bits.
        if (gid < 1 || gid > 0xFFFF) return std::nullopt;
        return glyph_text(embedded->program.blob, gid, byte);
    }
    return std::nullopt;
}

// Reads a code through the program alone, with no font dictionary, encoding or flags, by the same
// cmap walk as drawing.
std::optional<std::string> program_code_text(const blob::OpenTypeFontBlob& face, std::uint8_t code) {
    const std::uint32_t gid = cmap_glyph(face, code);
    if (gid < 1 || gid > 0xFFFF) return std::nullopt;
    return glyph_text(face, gid, code);
}

// A standard font gives none here, so a caller cannot take a substitute's name for the document's
// own.
std::optional<std::string> TrueTypeFont::postscript_name() const {
    if (const auto* embedded = std::get_if<EmbeddedKind>(&kind_)) return embedded->base_font;
    if (const auto* text = std::get_if<TextOnlyKind>(&kind_)) return text->base_font;
    return std::nullopt;
}

std::optional<VerticalMetrics> TrueTypeFont::font_metrics() const {
    if (const auto* embedded = std::get_if<EmbeddedKind>(&kind_)) return embedded->program.blob.metrics();
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->font_metrics();
    }
    return std::nullopt;
}

// Only an embedded program can be handed out as font data; the other kinds give none.
std::optional<outline::OutlineFontData> TrueTypeFont::font_data() const {
    const auto* embedded = std::get_if<EmbeddedKind>(&kind_);
    if (!embedded) return std::nullopt;
    return outline::open_type_font_data(embedded->program.blob, embedded->flags, cache_key_, embedded->base_font);
}

}  // namespace pdf_interpret::font::true_type
