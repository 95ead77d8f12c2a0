/*
 * Loads a Type 1 font, with a CFF or classic Type 1 program or a standard font in its place, and
 * answers queries for glyphs, widths, text, names and metrics by character code. Type1Font::create
 * picks the kind once: FontFile3, else FontFile, else a standard font, with a substitute when that
 * choice fails. The queries branch on the kind, and the two embedded kinds share their widths,
 * encoding and metrics through EmbeddedCommon. Glyph ids and program widths are worked out on
 * first request and kept in per-code slots, so const queries still write to shared atomics.
 */
#include "pdf_interpret/font/type1.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "folivane_support/log.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_interpret/font/marks.hpp"

namespace pdf_interpret::font::type1 {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::font";

using pdf_syntax::object::Dict;
using pdf_syntax::object::Stream;
using standard_font::StandardFont;
using standard_font::StandardKind;

// The factor from charstring units to thousandths: the font matrix's a
// × 1000, or 1 for a degenerate matrix.
float width_scale(float a) {
    // A usual matrix value of 0.001 gives 1, so a width of 500 stays 500; 0.0005 gives 0.5 and
    // makes it 250. A value near zero would collapse all widths to nothing, hence the fallback to
    // 1.
    const float m = a * 1000.0f;
    return std::fabs(m) <= std::numeric_limits<float>::epsilon() ? 1.0f : m;
}

template <class Blob, class Make>
std::optional<Blob> cached_program(const Stream& stream, std::string_view tag, const interpret::WarningSink& sink,
                                   const cache::Cache& cache, Make&& make) {
    // The tag is part of the cache key, which keeps different results read from one stream apart,
    // such as a parsed program and its salvaged names.
    return cache.get_or_insert_some<Blob>(cache.stream_key(stream, tag), [&]() -> std::optional<Blob> {
        auto bytes = decode_font_stream(stream, sink);
        if (!bytes) return std::nullopt;
        return make(*bytes);
    });
}

// Reads what both embedded kinds share; none when the widths say LastChar
// comes before FirstChar. `encoding` holds the font's encoding when it was
// already read (it is taken from there), else it is read here.
std::optional<EmbeddedCommon> read_common(const Dict& font_dict, const Dict& descriptor,
                                          std::optional<SimpleEncoding>& encoding) {
    EmbeddedCommon common;
    auto widths = read_widths(font_dict, descriptor);
    // Returns before the encoding is touched, so a refusal leaves the caller's copy in place.
    if (!widths) return std::nullopt;
    common.widths = std::move(*widths);
    // Records whether the descriptor states MissingWidth, since the value in widths alone cannot
    // tell a stated width from a default. glyph_width trusts it only when stated.
    common.has_missing_width = descriptor.contains_key("MissingWidth");
    common.encoding = encoding ? std::move(*encoding) : read_encoding(font_dict);
    // Moving from an optional leaves it engaged with a moved-from value; the reset stops a later
    // reader from taking that for the encoding.
    encoding.reset();
    if (auto standard = standard_font::select_standard_font(font_dict, descriptor)) common.standard = standard->first;
    common.base_font = base_font_name(font_dict);
    common.metrics = descriptor_metrics(descriptor);
    return common;
}

using ProgramNames = standard_font::CodeNames;

// The glyph names that a program refused as a whole still gives its codes:
// a CFF program whose charstrings or Private DICT run past the end of a
// damaged or cut-off stream through its encoding and charset, a Type 1
// program whose private part cannot be read through its clear-text
// Encoding. The extraction reads the text by them, and the substitute draws
// by them, else a ligature would show as a gap and read as nothing, and a
// search would miss the word. Read once per program, a failure included.
template <class Read>
std::shared_ptr<const ProgramNames> salvaged_program_names(const Stream& stream, std::string_view tag,
                                                           const interpret::WarningSink& sink,
                                                           const cache::Cache& cache, Read&& read) {
    auto names = cache.get_or_insert_with<std::shared_ptr<const ProgramNames>>(
        cache.stream_key(stream, tag), [&]() -> std::optional<std::shared_ptr<const ProgramNames>> {
            auto bytes = decode_font_stream(stream, sink);
            if (!bytes) return std::nullopt;
            // The span covers bytes that this call holds, while the result goes into the cache, so
            // the names that read returns must not point into the span.
            auto salvaged = read(std::span<const std::uint8_t>(**bytes));
            if (!salvaged) return std::nullopt;
            return std::make_shared<const ProgramNames>(std::move(*salvaged));
        });
    // A failed salvage and a stream that cannot be decoded both come out as null, which create
    // takes as no names to pass on.
    return names ? *names : nullptr;
}

// The salvaged names of the codes that `encoding` leaves to the program's
// own encoding (no Differences entry over a built-in base); none when it
// leaves none of them a name.
std::shared_ptr<const ProgramNames> names_left_to_program(const std::shared_ptr<const ProgramNames>& salvaged,
                                                          const SimpleEncoding& encoding) {
    // Any named base encoding gives the codes their names itself, so the program's encoding has no
    // say.
    if (!salvaged || encoding.base != Encoding::BuiltIn) return nullptr;
    // A new table is filled because the salvaged one is shared through the cache, while the
    // encoding belongs to this font. If the program names codes 65 and 66 and Differences covers
    // 65, only 66 is copied.
    auto names = std::make_shared<ProgramNames>();
    bool any = false;
    for (std::size_t code = 0; code < names->size(); ++code) {
        if (!(*salvaged)[code] || encoding.differences.contains(static_cast<std::uint8_t>(code))) continue;
        (*names)[code] = (*salvaged)[code];
        any = true;
    }
    if (!any) return nullptr;
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// Kinds

std::optional<std::string_view> Type1Kind::code_to_ps_name(std::uint8_t code) const {
    if (auto it = encoding.differences.find(code); it != encoding.differences.end()) return it->second;
    if (encoding.base == Encoding::BuiltIn) return program.table().encoding().encode(code);
    return font::map_code(encoding.base, code);
}

// Looks the width up by glyph name: as written, then normalized, then .notdef, so a nameless or
// unknown code gets the width of the missing glyph. The result is in thousandths, whatever units
// the charstrings use.
std::optional<float> Type1Kind::font_program_width(std::uint8_t code) const {
    const auto& table = program.table();
    const std::string_view name = code_to_ps_name(code).value_or(".notdef");
    auto width = table.glyph_width(name);
    if (!width) width = table.glyph_width(normalized_glyph_name(name));
    if (!width) width = table.glyph_width(".notdef");
    if (!width) return std::nullopt;
    return *width * width_scale(table.font_matrix()[0]);
}

// Same order as for Type 1 programs, but the built-in names come from the CFF table.
std::optional<std::string_view> CffKind::code_to_ps_name(std::uint8_t code) const {
    if (auto it = encoding.differences.find(code); it != encoding.differences.end()) return it->second;
    if (encoding.base != Encoding::BuiltIn) return font::map_code(encoding.base, code);
    return program.table().builtin_glyph_name(code);
}

std::uint32_t CffKind::map_code(std::uint8_t code) const {
    // A slot holds the glyph id plus one, and 0 means not asked yet. Glyph 36 is stored as 37 and
    // glyph 0 as 1, so a code without a glyph is remembered too.
    std::atomic<std::uint32_t>& slot = mapped->slots[code];
    // Relaxed order is enough: each slot stands alone and publishes no other data, and two threads
    // that both miss compute and store the same id.
    const std::uint32_t seen = slot.load(std::memory_order_relaxed);
    if (seen != 0) return seen - 1;
    // Ids come from 16-bit tables, so the id plus one always fits.
    const std::uint32_t gid = map_code_uncached(code);
    // The guard keeps the largest value from wrapping to 0, which would read as an empty slot.
    if (gid < 0xFFFF'FFFFu) slot.store(gid + 1, std::memory_order_relaxed);
    return gid;
}

// The uncached mapping. A Differences name is final: if the program lacks it, also in normalized
// form, the result is glyph 0 and the base encoding is not tried. Glyph 0 likewise stands for each
// other failure.
std::uint32_t CffKind::map_code_uncached(std::uint8_t code) const {
    const auto& table = program.table();
    auto by_name = [&](std::string_view name) -> std::uint32_t {
        if (auto gid = table.glyph_index_by_name(name)) return *gid;
        if (auto gid = table.glyph_index_by_name(normalized_glyph_name(name))) return *gid;
        return 0;
    };
    if (auto it = encoding.differences.find(code); it != encoding.differences.end()) return by_name(it->second);
    if (encoding.base == Encoding::BuiltIn) {
        const auto* sid_keyed = table.sid_keyed();
        // A CID-keyed program has no built-in encoding from codes to glyphs, so there is nothing
        // to look the code up in.
        if (!sid_keyed) return 0;
        if (auto gid = sid_keyed->encoding.code_to_gid(table.charset, code)) return *gid;
        // A second try with a default-constructed charset, for codes that the program's own
        // charset does not resolve.
        if (auto gid = sid_keyed->encoding.code_to_gid(pdf_font::font::cff::charset::Charset{}, code)) return *gid;
        return 0;
    }
    if (auto name = font::map_code(encoding.base, code)) return by_name(*name);
    return 0;
}

// ---------------------------------------------------------------------------
// Loading

std::shared_ptr<const Type1Font> Type1Font::from_standard(std::shared_ptr<const StandardKind> kind) {
    // Null passes through, so a caller can hand over the result of a failed load unchecked.
    if (!kind) return nullptr;
    std::shared_ptr<Type1Font> font(new Type1Font());
    font->kind_ = std::move(kind);
    return font;
}

std::shared_ptr<const Type1Font> Type1Font::create(const Dict& font_dict,
                                                   const interpret::InterpreterSettings& settings,
                                                   const cache::Cache& cache) {
    std::shared_ptr<Type1Font> font(new Type1Font());
    font->to_unicode_ = read_to_unicode(font_dict, settings, cache);
    // The encoding (a Differences array of a few hundred names, often behind a
    // reference) is read once for both the synthesized map and the kind.
    std::optional<SimpleEncoding> encoding;
    if (!font->to_unicode_) {
        encoding = read_encoding(font_dict);
        font->synthesized_ = synthesize_unicode_map_from_encoding(*encoding);
    }

    const interpret::FontResolver no_resolver;
    const interpret::FontResolver& resolver = settings.font_resolver ? *settings.font_resolver : no_resolver;
    const auto descriptor = font_dict.get<Dict>("FontDescriptor");
    const Dict desc = descriptor.value_or(Dict::empty());

    bool loaded = false;
    std::shared_ptr<const ProgramNames> salvaged;
    // The branches look at which key is present, not at whether it loads. A descriptor with a
    // broken FontFile3 therefore tries neither FontFile nor StandardKind::create but goes on to
    // the substitute below.
    if (descriptor && descriptor->contains_key("FontFile3")) {
        if (auto stream = descriptor->get<Stream>("FontFile3")) {
            auto program = cached_program<blob::CffFontBlob>(
                *stream, "cff", settings.warning_sink, cache,
                [](const blob::ProgramData& bytes) { return blob::CffFontBlob::create(bytes); });
            // Without a program read_common is not called, so the encoding read above is still
            // whole for the salvage path.
            auto common = program ? read_common(font_dict, desc, encoding) : std::nullopt;
            if (program && common) {
                CffKind kind{std::move(*common), std::move(*program)};
                font->kind_ = std::move(kind);
                loaded = true;
            } else if (!program) {
                salvaged = salvaged_program_names(*stream, "cff-names", settings.warning_sink, cache,
                                                  pdf_font::font::cff::builtin_glyph_names);
            }
        }
    } else if (descriptor && descriptor->contains_key("FontFile")) {
        if (auto stream = descriptor->get<Stream>("FontFile")) {
            auto program = cached_program<blob::Type1FontBlob>(
                *stream, "type1", settings.warning_sink, cache,
                [](const blob::ProgramData& bytes) { return blob::Type1FontBlob::create(bytes); });
            auto common = program ? read_common(font_dict, desc, encoding) : std::nullopt;
            if (program && common) {
                Type1Kind kind{std::move(*common), std::move(*program), {}, {}};
                font->kind_ = std::move(kind);
                loaded = true;
            } else if (!program) {
                salvaged = salvaged_program_names(*stream, "type1-names", settings.warning_sink, cache,
                                                  pdf_font::font::type1::builtin_glyph_names);
            }
        }
    } else if (auto standard = StandardKind::create(font_dict, resolver, cache)) {
        font->kind_ = std::move(standard);
        loaded = true;
    }
    if (loaded) return font;

    const FallbackFontQuery query = FallbackFontQuery::from_dict(font_dict);
    const StandardFont substitute = standard_font::substitute_for_query(query);
    folivane_support::log::warn(TARGET, "unable to load font {}, falling back to {}",
                                query.post_script_name.value_or("(no name)"), standard_font::display_name(substitute));
    settings.warning_sink(interpret::InterpreterWarning::unsupported_font());
    // salvaged is set only where read_common did not run, so encoding has not been moved from
    // here. The names are narrowed to the codes this font leaves to its program.
    if (salvaged) salvaged = names_left_to_program(salvaged, encoding ? *encoding : read_encoding(font_dict));
    auto standard = StandardKind::new_with_standard(font_dict, substitute, true, resolver, cache, std::move(salvaged));
    // There is no text-only kind here, unlike for TrueType fonts: without a substitute the load
    // fails with null.
    if (!standard) return nullptr;
    font->kind_ = std::move(standard);
    return font;
}

// ---------------------------------------------------------------------------
// Queries

std::optional<StandardFont> Type1Font::matching_standard() const {
    return std::visit(
        [](const auto& k) -> std::optional<StandardFont> {
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, std::shared_ptr<const StandardKind>>) {
                return k->standard_font();
            } else {
                return k.standard;
            }
        },
        kind_);
}

std::optional<std::string_view> Type1Font::code_to_ps_name(std::uint8_t code) const {
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->code_to_ps_name(code);
    }
    if (const auto* cff = std::get_if<CffKind>(&kind_)) return cff->code_to_ps_name(code);
    return std::get<Type1Kind>(kind_).code_to_ps_name(code);
}

std::uint32_t Type1Font::map_code(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code);
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->map_code(byte);
    }
    if (const auto* cff = std::get_if<CffKind>(&kind_)) return cff->map_code(byte);
    const auto& t1 = std::get<Type1Kind>(kind_);
    // A Type 1 program finds glyphs by name, not by number, so the simulator hands out ids for
    // names. outline_glyph turns them back through the same simulator, and an id means nothing
    // outside this font.
    return t1.code_glyphs.get(byte, [&]() -> std::uint32_t {
        auto name = t1.code_to_ps_name(byte);
        if (!name) return 0;
        return t1.simulator.string_to_glyph(*name);
    });
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] std::optional<float> Type1Font::glyph_width(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code);
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->glyph_width(byte);
    }
    const EmbeddedCommon& common = std::holds_alternative<CffKind>(kind_)
                                       ? static_cast<const EmbeddedCommon&>(std::get<CffKind>(kind_))
                                       : static_cast<const EmbeddedCommon&>(std::get<Type1Kind>(kind_));
    // Sources are tried in order: the Widths entry, a stated MissingWidth for a gap inside the
    // table, the program's own width, and last the matching standard font's width by glyph name. A
    // code past the end of the table skips MissingWidth and goes straight to the program.
    if (byte < common.widths.entries.size()) {
        if (const auto& w = common.widths.entries[byte]) return *w;
        if (common.has_missing_width) return common.widths.missing_width;
    }
    // A slot is 0 when not asked yet, 1 when the program has no width, and otherwise bit 32 plus
    // the float's bits. A width of 500 is stored as 0x143FA0000. Without bit 32, a width of 0
    // would look like an empty slot.
    std::atomic<std::uint64_t>& slot = common.program_widths->slots[byte];
    const std::uint64_t seen = slot.load(std::memory_order_relaxed);
    std::optional<float> from_program;
    if (seen == 0) {
        if (const auto* cff = std::get_if<CffKind>(&kind_)) {
            const auto& table = cff->program.table();
            const auto gid = static_cast<std::uint16_t>(cff->map_code(byte));
            // The matrix is asked for by glyph because a CID-keyed CFF program can give its Font
            // DICTs different matrices; the top-level one could scale some glyphs wrongly.
            if (auto w = table.glyph_width(gid))
                from_program = static_cast<float>(*w) * width_scale(table.glyph_matrix(gid)[0]);
        } else {
            from_program = std::get<Type1Kind>(kind_).font_program_width(byte);
        }
        // Relaxed order suffices, as the whole answer fits in this one value and racing threads
        // store the same one.
        slot.store(from_program ? (std::uint64_t{1} << 32) | std::bit_cast<std::uint32_t>(*from_program) : 1,
                   std::memory_order_relaxed);
    } else if (seen != 1) {
        // The cast to 32 bits drops the marker bit and leaves the float.
        from_program = std::bit_cast<float>(static_cast<std::uint32_t>(seen));
    }
    if (from_program) return *from_program;
    // Reached only when the program has no width for the code, not even that of .notdef in a Type
    // 1 program.
    if (common.standard) {
        if (auto name = code_to_ps_name(byte)) return standard_font::get_width(*common.standard, *name);
    }
    return std::nullopt;
}

// The code matters only to a standard font. A CFF program draws by glyph id, while a Type 1
// program needs the name behind the id and gives an empty path when the simulator does not know
// it.
geometry::BezPath Type1Font::outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const {
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->outline_glyph(glyph_id, code);
    }
    if (const auto* cff = std::get_if<CffKind>(&kind_)) return cff->program.outline_glyph(glyph_id);
    const auto& t1 = std::get<Type1Kind>(kind_);
    auto name = t1.simulator.glyph_to_string(glyph_id);
    if (!name) return {};
    return t1.program.outline_glyph(*name);
}

// Text from the font's tables, shared with TrueType fonts: the ToUnicode map first, then the
// synthesized map. None means that neither has an entry to use, and the caller goes on with its
// own fallbacks. The glyph name callback runs only when it is needed.
std::optional<std::string> simple_table_unicode(const pdf_font::cmap::CMap* to_unicode,
                                                const std::optional<SynthesizedMap>& synthesized, std::uint32_t code,
                                                const std::function<std::optional<std::string>()>& glyph_name_text) {
    if (to_unicode) {
        // A simple font's codes are one byte long.
        if (auto found = to_unicode->lookup_bf_string_inner(code, 1, true)) {
            std::string text = to_utf8(*found);
            // A ToUnicode entry of nothing but control characters gives way to the glyph name. If
            // it says U+0003 and the name reads as "A", the text is "A"; without a readable name
            // the control text is kept.
            if (!only_control_characters(text)) return text;
            if (auto named = glyph_name_text()) return named;
            return text;
        }
    }
    // The map has one entry for each byte value, so a larger code must not index it.
    if (synthesized && code <= 255) {
        if (const auto& entry = (*synthesized)[code]) {
            // An entry marked as a combining mark is passed over while MARK_ROWS_SET_ASIDE holds,
            // which leaves the code to the caller's later steps.
            if (!(entry->combining_mark && marks::MARK_ROWS_SET_ASIDE)) return entry->text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Type1Font::char_code_to_unicode(std::uint32_t code) const {
    const auto byte = static_cast<std::uint8_t>(code);
    auto by_name = [&]() -> std::optional<std::string> {
        auto name = code_to_ps_name(byte);
        if (!name) return std::nullopt;
        auto reading = glyph_name_reading(*name);
        if (!reading) return std::nullopt;
        return std::move(reading->text);
    };
    // Symbol and ZapfDingbats name their glyphs after their own characters
    // (a1 ... a206 are dingbats; the general "a" + decimal reading would
    // turn them into letters), and read a predefined encoding the dictionary
    // names over their own, as other readers do.
    if (!to_unicode_) {
        if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
            if (auto text = (*standard)->symbol_text(byte)) return text;
        }
    }
    if (auto text = simple_table_unicode(to_unicode_.get(), synthesized_, code, by_name)) return text;
    // The name is tried again here because the tables use it only to replace control characters.
    if (auto text = by_name()) return text;
    // The code has no readable name, so it is read as if the font used StandardEncoding, whatever
    // its real encoding is.
    if (auto name = font::map_code(Encoding::Standard, byte)) {
        if (auto c = glyph_name_to_unicode(*name)) return to_utf8(*c);
    }
    // Last resort: printable ASCII stands for itself. The test on the full code keeps this step
    // from reading a wider code by its low byte.
    if (byte >= 32 && byte <= 126 && code <= 255) return std::string(1, static_cast<char>(byte));
    return std::nullopt;
}

// Gives the matching standard font's name, not the one in the document. An embedded font that
// matches none has no name here; document_name and declared_name cover that case.
std::optional<std::string> Type1Font::postscript_name() const {
    if (auto standard = matching_standard()) return std::string(standard_font::postscript_name(*standard));
    return std::nullopt;
}

std::optional<std::string> Type1Font::document_name() const {
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return std::string(standard_font::postscript_name((*standard)->standard_font()));
    }
    const EmbeddedCommon& common = std::holds_alternative<CffKind>(kind_)
                                       ? static_cast<const EmbeddedCommon&>(std::get<CffKind>(kind_))
                                       : static_cast<const EmbeddedCommon&>(std::get<Type1Kind>(kind_));
    // The dictionary's own name wins for an embedded program, and the matching standard font's
    // name fills in when there is none.
    if (common.base_font) return common.base_font;
    return postscript_name();
}

// Gives the base font name that the kind holds, without falling back to the name of a standard
// font as document_name does.
std::optional<std::string> Type1Font::declared_name() const {
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->base_font();
    }
    if (const auto* cff = std::get_if<CffKind>(&kind_)) return cff->base_font;
    return std::get<Type1Kind>(kind_).base_font;
}

std::optional<VerticalMetrics> Type1Font::font_metrics() const {
    if (const auto* standard = std::get_if<std::shared_ptr<const StandardKind>>(&kind_)) {
        return (*standard)->font_metrics();
    }
    const EmbeddedCommon& common = std::holds_alternative<CffKind>(kind_)
                                       ? static_cast<const EmbeddedCommon&>(std::get<CffKind>(kind_))
                                       : static_cast<const EmbeddedCommon&>(std::get<Type1Kind>(kind_));
    // The descriptor's metrics win, and the matching standard font fills in only a missing cap
    // height or x-height. If the descriptor gives a cap height but no x-height, the cap height
    // stays and the x-height comes from the standard font. Without descriptor metrics the standard
    // font's are used whole.
    std::optional<VerticalMetrics> canonical;
    if (common.standard) canonical = standard_font::canonical_metrics(*common.standard);
    if (common.metrics) {
        VerticalMetrics m = *common.metrics;
        if (!m.cap_height && canonical) m.cap_height = canonical->cap_height;
        if (!m.x_height && canonical) m.x_height = canonical->x_height;
        return m;
    }
    return canonical;
}

// Leaves the descriptor out, so for an embedded program the result can differ from font_metrics.
std::optional<VerticalMetrics> Type1Font::substitute_metrics() const {
    if (auto standard = matching_standard()) return standard_font::canonical_metrics(*standard);
    return std::nullopt;
}

}  // namespace pdf_interpret::font::type1
