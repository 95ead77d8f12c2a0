// Glyph widths by code for the width repairs. The order of attempts below is
// the one the validators follow, including where it looks odd (a name found
// without a width ends the search rather than falling back to the code):
// a repair that answered "better" would write widths the validator rejects.
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "cff_parser/std_strings.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using cff_parser::GlyphId;
using cff_parser::cff::Table;
using Differences = std::map<std::uint32_t, std::string>;

std::optional<double> scaled_width(const Table& program, std::uint16_t glyph, double scale) {
    const auto w = program.glyph_width_f64_truncated_defaults(GlyphId{glyph});
    if (!w) return std::nullopt;
    return *w * scale;
}

// The first glyph of this name decides: its width, or none.
std::optional<double> scan_by_name(const Table& program, std::string_view name, double scale) {
    // Glyphs of a CID-keyed program carry CIDs instead of names, so no name can match.
    if (program.is_cid()) return std::nullopt;
    for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
        const auto n = program.glyph_name(GlyphId{static_cast<std::uint16_t>(g)});
        if (n && *n == name) return scaled_width(program, static_cast<std::uint16_t>(g), scale);
    }
    return std::nullopt;
}

// Truncation happens before the caller scales: a default width of 500.7 at scale 0.5 gives 250,
// not 250.35. A program without SID metadata, such as a CID-keyed one, gives 0.
double default_width_truncated(const Table& program) {
    const auto* sid = program.sid_metadata();
    return sid ? std::trunc(sid->default_width) : 0.0;
}

// Stands for "the program's encoding gave no glyph" in step 5 below, where glyph 0 means something
// else: a code that was found and leads to .notdef. A CFF glyph count has 16 bits, so no real
// glyph has this id.
constexpr std::uint16_t NO_GLYPH = 0xFFFF;

}  // namespace

// ---- CFF glyph-name queries ------------------------------------------------

bool cff_has_named_glyph(const Table& program, std::string_view name) {
    if (program.is_cid()) return false;
    for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
        const auto n = program.glyph_name(GlyphId{static_cast<std::uint16_t>(g)});
        if (n && *n == name) return true;
    }
    return false;
}

// An empty base encoding is read as StandardEncoding. The choice matters even in the ASCII range:
// code 0x27 is quoteright in StandardEncoding but quotesingle in WinAnsiEncoding. Nullopt means
// the encoding gives the code no name.
std::optional<std::string> cff_pdf_base_glyph_name(std::uint32_t code, std::string_view base_encoding) {
    if (code > 255) return std::nullopt;
    char32_t ch = 0;
    if (base_encoding.empty() || base_encoding == "StandardEncoding") {
        const auto name = pdf_font::font::type1::standard_encoding_name(static_cast<std::uint8_t>(code));
        if (!name) return std::nullopt;
        return std::string(*name);
    } else if (base_encoding == "WinAnsiEncoding") {
        // The upper half of WinAnsiEncoding takes its names from a table, because a name there
        // need not be that of the code's character: 0xAD is named hyphen, not after U+00AD. An
        // empty table entry counts as no name.
        if (code >= 128) {
            const auto name = winansi_type1_glyph_name(code);
            if (!name || name->empty()) return std::nullopt;
            return std::string(*name);
        }
        ch = static_cast<char32_t>(code);
    } else {
        // MacRomanEncoding below 128 is the code point itself and above it
        // the Mac OS Roman character, which is what encoding_to_char gives.
        ch = encoding_to_char(code, base_encoding);
    }
    return character_glyph_name(ch);
}

// Works in one direction only: softhyphen leads to hyphen, but hyphen does not lead back. The
// order of the entries is the order in which callers try them. The spans point at static arrays
// and so stay valid after the call; other names get an empty span.
std::span<const std::string_view> cff_glyph_name_alternatives(std::string_view name) {
    static constexpr std::array<std::string_view, 2> soft_hyphen{"hyphen", "sfthyphen"};
    static constexpr std::array<std::string_view, 1> space{"space"};
    static constexpr std::array<std::string_view, 1> hyphen{"hyphen"};
    if (name == "softhyphen" || name == "uni00AD") return soft_hyphen;
    if (name == "uni00A0" || name == "nbspace") return space;
    if (name == "uni2010") return hyphen;
    return {};
}

// Reads the names and widths once, so that cff_width_for_code need not scan the glyphs for each
// query. The widths are stored already scaled, so the context must be used with the same program
// and the same scale it was built with.
CffFontCtx build_cff_font_ctx(const Table& program, std::span<const std::uint8_t> bytes, double scale) {
    CffFontCtx ctx;
    ctx.has_custom_encoding = cff_has_custom_encoding(bytes);
    // Without a custom encoding code_gids stays empty, and step 5 of cff_width_for_code then asks
    // the program itself for the code's glyph.
    if (ctx.has_custom_encoding) ctx.code_gids = parse_cff_encoding_map(bytes);
    if (program.is_cid()) return ctx;
    for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
        const auto glyph = static_cast<std::uint16_t>(g);
        const auto name = program.glyph_name(GlyphId{glyph});
        if (!name) continue;
        // The name is recorded even when the glyph has no width. The difference between the two
        // containers is what lets cff_width_for_code end its search at a name that exists without
        // a width.
        ctx.glyph_names.emplace(*name);
        if (const auto w = scaled_width(program, glyph, scale)) {
            // When several glyphs share a name, the last one that has a width decides. A later
            // glyph without a width leaves the earlier entry in place.
            ctx.glyph_widths.insert_or_assign(std::string(*name), *w);
        }
    }
    return ctx;
}

// ---- units -------------------------------------------------------------------

double cff_text_scale(const Table& program) {
    // The usual FontMatrix entry of 0.001 gives a scale of 1, and a program drawn on 2048 units,
    // with 1/2048, gives 0.48828125. An entry of practically zero would turn every width into 0,
    // so it is ignored and the scale is 1.
    const double a = program.font_matrix[0];
    return std::abs(a) > std::numeric_limits<double>::epsilon() ? 1000.0 * a : 1.0;
}

// Only the exact values "1" and "true" switch the mirror on; "TRUE" or "yes" leave it off, as does
// an unset variable.
bool notdef_width_mirror_from_environment() {
    const char* value = std::getenv("PDFA_NOTDEF_WIDTH_MIRROR");
    if (!value) return false;
    const std::string_view v(value);
    return v == "1" || v == "true";
}

// ---- CFF widths --------------------------------------------------------------

std::optional<double> find_cff_glyph_width_by_name_fractional(const Table& program, std::string_view name,
                                                              double scale) {
    if (program.is_cid()) return std::nullopt;
    // A standard string has a SID below COUNT. Knowing that the name is one lets the loop notice a
    // glyph that carries the same name under a higher SID, from the String INDEX.
    const bool standard = cff_parser::std_strings::standard_sid(name).has_value();
    for (std::uint32_t g = 0; g < program.glyph_count; ++g) {
        const auto glyph = static_cast<std::uint16_t>(g);
        const auto n = program.glyph_name(GlyphId{glyph});
        if (!n || *n != name) continue;
        // A standard name spelled out again in the String INDEX is refused, as
        // the validators refuse it.
        if (standard && program.charset.gid_to_sid(glyph).value_or(0) >= cff_parser::std_strings::COUNT) {
            return std::nullopt;
        }
        return scaled_width(program, glyph, scale);
    }
    return std::nullopt;
}

// Tries names first, then the character map, then the code itself, and last the .notdef mirror.
// Nullopt means that no width could be settled, never that the width is 0. A given ctx must belong
// to this program and scale; without one, each name query scans the glyphs, which is costly when
// many codes are asked for.
std::optional<double> cff_width_for_code(const Table& program, std::span<const std::uint8_t> bytes, std::uint32_t code,
                                         std::string_view base_encoding, double scale, const Differences& differences,
                                         const CffFontCtx* ctx, const std::map<std::uint8_t, char32_t>* char_map,
                                         bool notdef_width_mirror) {
    // The program code map: the context's, or built for this call.
    std::map<std::uint8_t, std::uint16_t> own_map;
    bool custom = false;
    const std::map<std::uint8_t, std::uint16_t>* code_map = &own_map;
    if (ctx) {
        custom = ctx->has_custom_encoding;
        code_map = &ctx->code_gids;
    } else {
        custom = cff_has_custom_encoding(bytes);
        if (custom) own_map = parse_cff_encoding_map(bytes);
    }
    // Context widths are returned as stored, since they were scaled when the context was built.
    const auto width_by_name = [&](std::string_view n) -> std::optional<double> {
        if (ctx) {
            const auto it = ctx->glyph_widths.find(n);
            if (it == ctx->glyph_widths.end()) return std::nullopt;
            return it->second;
        }
        return find_cff_glyph_width_by_name_fractional(program, n, scale);
    };
    // Asked separately from the width because a glyph may bear the name and still have no width,
    // and that case ends the search instead of moving it on.
    const auto exists_by_name = [&](std::string_view n) {
        return ctx ? ctx->glyph_names.contains(n) : cff_has_named_glyph(program, n);
    };
    const auto any_alternative_exists = [&](std::string_view n) {
        for (const auto alt : cff_glyph_name_alternatives(n)) {
            if (exists_by_name(alt)) return true;
        }
        return false;
    };
    // Only the low byte is looked up, so code 0x141 is tested as 0x41.
    const auto in_code_map = [&](std::uint32_t c) { return code_map->contains(static_cast<std::uint8_t>(c & 0xFF)); };

    // This is about the font as a whole: a Differences entry for some other code is enough to make
    // it true. Steps 5 and 5.6 depend on that wider meaning.
    const bool has_encoding_info = !base_encoding.empty() || !differences.empty();
    const auto diff = differences.find(code);
    const bool has_diff = diff != differences.end();

    // 1. The name of the code under the PDF encoding.
    std::optional<std::string> name;
    // Stays false both when the font has no encoding and when its encoding gives this code no
    // name. It is not cleared when step 2-3 distrusts the name, so step 4 is skipped in that case
    // too.
    bool name_determined = false;
    if (has_encoding_info) {
        if (has_diff) {
            // The Differences entry replaces the base encoding for its code. If its name is empty
            // the code counts as unnamed; the base encoding is not asked instead.
            name = diff->second;
        } else if (!base_encoding.empty()) {
            name = cff_pdf_base_glyph_name(code, base_encoding);
            if (!name) name = character_glyph_name(encoding_to_char(code, base_encoding));
        }
        if (name && name->empty()) name.reset();
        name_determined = name.has_value();
    }

    // 2-3. Attempts by name, when the name is to be trusted.
    if (name) {
        // The name is passed over only when everything speaks against it: no Differences entry, a
        // custom program encoding that lacks the code, a code of 128 or more, and a base other
        // than Standard or WinAnsi. Code 200 under MacRomanEncoding, missing from the program's
        // map, goes straight to step 5.
        const bool use = has_diff || !custom || base_encoding == "StandardEncoding" ||
                         base_encoding == "WinAnsiEncoding" || in_code_map(code) || code < 128;
        if (use) {
            const std::string& n = *name;
            if (auto w = width_by_name(n)) return w;
            // An explicit .notdef has no other spellings to try, and going on to the code could
            // return the width of a visible glyph.
            if (n == ".notdef") return std::nullopt;
            std::optional<std::string> a;
            // A name from Differences is taken literally. The character the base encoding gives
            // this code says nothing about it, so the character's names are tried only for names
            // that came from the base encoding.
            if (!has_diff) {
                const char32_t ch = encoding_to_char(code, base_encoding);
                a = unicode_to_agl_name(ch);
                if (a && *a != n) {
                    if (auto w = width_by_name(*a)) return w;
                    for (const auto alt : cff_glyph_name_alternatives(*a)) {
                        if (auto w = width_by_name(alt)) return w;
                    }
                }
                // The character's other names (Lslash, twosuperior): a bare
                // CFF program has no cmap to ask.
                for (const std::string& other : character_glyph_names(ch)) {
                    // Skips the two names already tried. When no AGL name was found, a is empty
                    // and compares unequal to every string.
                    if (other == n || other == a) continue;
                    if (auto w = width_by_name(other)) return w;
                }
            }
            for (const auto alt : cff_glyph_name_alternatives(n)) {
                if (auto w = width_by_name(alt)) return w;
            }
            // No attempt gave a width. If one of the main names or their alternatives is in the
            // program after all, the search ends here; only names wholly absent from it let the
            // code be tried in step 5.
            if (exists_by_name(n)) return std::nullopt;
            if (a) {
                if (*a != n && exists_by_name(*a)) return std::nullopt;
                if (any_alternative_exists(*a)) return std::nullopt;
            }
            if (any_alternative_exists(n)) return std::nullopt;
        }
    }

    // 4. Through the character map, when the encoding named nothing.
    if (!name_determined && char_map) {
        // The map has byte keys, so a larger code is treated as not found instead of being cut
        // down to its low byte.
        const auto it = code <= 255 ? char_map->find(static_cast<std::uint8_t>(code)) : char_map->end();
        if (it != char_map->end()) {
            if (const auto a = unicode_to_agl_name(it->second)) {
                if (auto w = width_by_name(*a)) return w;
                // Without a context, width_by_name refuses a standard name stored in the String
                // INDEX. This plain scan accepts it, so the same name can still yield a width
                // here.
                if (auto w = scan_by_name(program, *a, scale)) return w;
                for (const auto alt : cff_glyph_name_alternatives(*a)) {
                    if (auto w = width_by_name(alt)) return w;
                    if (auto w = scan_by_name(program, alt, scale)) return w;
                }
                if (exists_by_name(*a)) return std::nullopt;
                if (any_alternative_exists(*a)) return std::nullopt;
            }
            // Unlike the AGL name above, these names do not end the search when they exist without
            // a width; control passes on to the code.
            for (const std::string& other : character_glyph_names(it->second)) {
                if (auto w = width_by_name(other)) return w;
                if (auto w = scan_by_name(program, other, scale)) return w;
            }
        }
    }

    // 5. By code.
    if (code > 255) return std::nullopt;
    const auto c = static_cast<std::uint8_t>(code);
    // notdef records that the code is known to lead to glyph 0; to_mirror records whether the
    // .notdef mirror may answer at all. They differ when a custom encoding lacks the code, which
    // allows the mirror without any glyph 0 having been seen.
    bool notdef = false;
    bool to_mirror = false;
    const auto mapped = code_map->find(c);
    if (mapped != code_map->end()) {
        if (mapped->second != 0) return scaled_width(program, mapped->second, scale);
        // A mapping to glyph 0 is not final yet: the program's own lookup below may still find a
        // real glyph.
        notdef = true;
    }
    // Taken unless the custom encoding lacks the code. A program without a custom encoding has an
    // empty code map and so always comes this way.
    if (!(custom && mapped == code_map->end())) {
        std::uint16_t g = NO_GLYPH;
        // A CID-keyed program has no encoding to ask. g then stays NO_GLYPH, and only a code map
        // entry for glyph 0 can have set notdef.
        if (!program.is_cid()) {
            if (const auto gid = program.glyph_index(c)) g = gid->value;
        }
        if (g != NO_GLYPH && g != 0) return scaled_width(program, g, scale);
        if (g == 0) notdef = true;
        to_mirror = notdef;
    } else {
        // The custom encoding does not list the code, so its StandardEncoding character is looked
        // for by name instead.
        const char32_t ch = encoding_to_char(c, "StandardEncoding");
        if (ch == 0xFFFF) {
            to_mirror = true;
        } else if (const auto w = find_by_character_names(ch, width_by_name)) {
            // The width found is used only for a font without any PDF encoding. With one, notdef
            // is still false on this branch, so the call ends in nullopt and the mirror is not
            // consulted.
            if (!has_encoding_info) return w;
            to_mirror = notdef;
        } else {
            to_mirror = true;
        }
    }
    if (!to_mirror || !notdef_width_mirror) return std::nullopt;

    // 5.6. The notdef mirror.
    const auto glyph0 = [&] { return scaled_width(program, 0, scale); };
    // Two widths can stand for .notdef: that of glyph 0 itself, and the program's default width.
    // Without a PDF encoding glyph 0 decides. If the encoding named the code, a name-keyed program
    // uses the default: with a default of 500 and a glyph 0 of 250 at scale 1, the answer is 500.
    if (!has_encoding_info) return glyph0();
    if (name_determined) return program.is_cid() ? glyph0() : std::optional(default_width_truncated(program) * scale);
    if (!custom) return glyph0();
    // Reached only with a custom encoding and a code the PDF encoding left unnamed.
    if (program.is_cid()) return std::nullopt;
    return default_width_truncated(program) * scale;
}

// ---- TrueType widths -------------------------------------------------------

namespace {

// Returns the position of the first matching record because cmap_lookup is addressed by position,
// not by platform and encoding.
std::optional<std::size_t> find_record(const WidthFace& face, std::uint16_t platform, std::uint16_t encoding) {
    const auto records = face.cmap_records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].platform_id == platform && records[i].encoding_id == encoding) return i;
    }
    return std::nullopt;
}

// The (3,1) subtable's glyph of a character; with `raw`, glyph 0 counts as found.
std::optional<std::uint16_t> unicode_31(const WidthFace& face, char32_t u, bool raw) {
    const auto record = find_record(face, 3, 1);
    if (!record) return std::nullopt;
    const auto g = face.cmap_lookup(*record, static_cast<std::uint32_t>(u));
    // With raw set, a mapping to glyph 0 is passed on as an answer, which ends the search in
    // pick_truetype_glyph. A lookup that finds nothing is nullopt either way.
    if (!g || (!raw && *g == 0)) return std::nullopt;
    return g;
}

// Symbol fonts place their codes in the private use area from U+F000, so code 0x41 is looked up as
// 0xF041.
std::optional<std::uint16_t> symbol_30(const WidthFace& face, std::uint32_t code) {
    const auto record = find_record(face, 3, 0);
    if (!record) return std::nullopt;
    const auto g = face.cmap_lookup(*record, 0xF000 + code);
    if (!g || *g == 0) return std::nullopt;
    return g;
}

// The (1,0) subtable is keyed by the byte code itself, not by a Unicode character.
std::optional<std::uint16_t> mac_10(const WidthFace& face, std::uint32_t code) {
    const auto record = find_record(face, 1, 0);
    if (!record) return std::nullopt;
    const auto g = face.cmap_lookup(*record, code);
    if (!g || *g == 0) return std::nullopt;
    return g;
}

// The post table goes first and the CFF names second. Glyph 0 may be returned, so a caller that
// cannot accept it has to test for it.
std::optional<std::uint16_t> by_name(const WidthFace& face, std::string_view name) {
    if (auto g = face.post_glyph(name)) return g;
    return face.cff_glyph(name);
}

// Returns glyph 0 when every route fails, so the caller then measures the .notdef glyph. The order
// of the routes decides which width is reported for fonts whose tables disagree.
std::uint16_t pick_truetype_glyph(const WidthFace& face, std::uint32_t code, std::string_view base,
                                  const Differences& differences, bool symbolic) {
    if (const auto diff = differences.find(code); diff != differences.end()) {
        const std::string& n = diff->second;
        if (auto g = by_name(face, n)) return *g;
        if (auto u = glyph_name_to_unicode(n)) {
            // A soft hyphen is looked up as the ordinary hyphen, U+002D, here and for the base
            // encoding below.
            if (*u == 0xAD) u = 0x2D;
            if (auto g = unicode_31(face, *u, false)) return *g;
        }
        // Tested only after the lookups, so a glyph actually named .notdef is used first. Any
        // other name that leads nowhere falls through to the routes by code.
        if (n == ".notdef") return 0;
    }
    // A symbolic font without any PDF encoding is read through its own byte-keyed subtables before
    // Unicode is tried.
    if (symbolic && differences.empty() && base.empty()) {
        if (auto g = symbol_30(face, code)) return *g;
        if (auto g = mac_10(face, code)) return *g;
    }
    char32_t u = encoding_to_char(code, base);
    if (u == 0xAD) u = 0x2D;
    // Raw, so a (3,1) entry that points to glyph 0 is final and none of the later routes runs.
    if (auto g = unicode_31(face, u, true)) return *g;
    // Without a (3,1) subtable to say, the names the program may hold the
    // character under.
    if (const auto g = find_by_character_names(u, [&](std::string_view name) -> std::optional<std::uint16_t> {
            const auto found = by_name(face, name);
            if (!found || *found == 0) return std::nullopt;
            return found;
        }))
        return *g;
    // Gives the (3,0) subtable a turn for fonts that missed the symbolic branch above, such as a
    // non-symbolic font without a base encoding.
    if (base.empty() || symbolic) {
        if (auto g = symbol_30(face, code)) return *g;
    }
    // When a (3,1) subtable exists and did not have the character, its silence is the answer;
    // other subtables are not asked to contradict it.
    if (find_record(face, 3, 1)) return 0;
    if (auto g = face.unicode_glyph(u)) return *g;
    // In this range the two encodings assign different characters: 0x80 is the euro sign in
    // WinAnsiEncoding but Adieresis in Mac Roman. The (1,0) lookup below would measure the wrong
    // glyph.
    if (base == "WinAnsiEncoding" && code >= 128 && code <= 159) return 0;
    if (code < 256) {
        if (auto g = mac_10(face, code)) return *g;
    }
    return 0;
}

}  // namespace

// The result is left unrounded: an advance of 1229 on 2048 units, at scale 1000/2048, is about
// 600.098.
std::optional<double> get_truetype_glyph_width_fractional_inner(const WidthFace& face, std::uint32_t code,
                                                                std::string_view base_encoding,
                                                                const Differences& differences, bool symbolic,
                                                                double scale) {
    const auto advance = face.advance(pick_truetype_glyph(face, code, base_encoding, differences, symbolic));
    if (!advance) return std::nullopt;
    return static_cast<double>(*advance) * scale;
}

std::optional<double> compute_cff_single_width(std::span<const std::uint8_t> bytes, const WidthFace* face,
                                               std::uint32_t code, std::string_view base_encoding,
                                               const Differences& differences, bool notdef_width_mirror) {
    // Without a usable face the bytes are read as a bare CFF program further down. The test for
    // zero also protects the division by units_per_em.
    if (face && face->units_per_em() != 0) {
        // Both halves come down to one condition: a one-byte code in a font that has a base
        // encoding or Differences.
        const bool cff_route =
            (!base_encoding.empty() && code < 256) || (base_encoding.empty() && code <= 255 && !differences.empty());
        if (cff_route) {
            if (const auto cff = extract_cff_bytes_from_otf(bytes); cff && cff_has_custom_encoding(*cff)) {
                const auto map = parse_cff_encoding_map(*cff);
                if (const auto program = Table::parse(*cff)) {
                    // Only a nonzero glyph of the custom encoding decides, and its width is scaled
                    // by the CFF FontMatrix instead of units_per_em. In every other case the
                    // face's advance is used.
                    const auto it = map.find(static_cast<std::uint8_t>(code & 0xFF));
                    if (it != map.end() && it->second != 0) {
                        return scaled_width(*program, it->second, cff_text_scale(*program));
                    }
                }
            }
        }
        return get_truetype_glyph_width_fractional_inner(*face, code, base_encoding, differences, false,
                                                         1000.0 / face->units_per_em());
    }
    const auto program = Table::parse(bytes);
    if (!program) return std::nullopt;
    const double s = cff_text_scale(*program);
    const bool custom = cff_has_custom_encoding(bytes);
    const bool has_diff = differences.contains(code);
    // A code with a Differences entry goes by the program's encoding only if that encoding is
    // custom; otherwise its name has to decide, in cff_width_for_code. A code without an entry
    // starts from the program's encoding whenever it fits in one byte.
    const bool code_route = has_diff ? (code <= 255 && custom) : code < 256;
    if (code_route) {
        std::optional<std::uint16_t> g;
        if (!program->is_cid()) {
            if (const auto gid = program->glyph_index(static_cast<std::uint8_t>(code & 0xFF))) g = gid->value;
        }
        if (g && *g != 0) return scaled_width(*program, *g, s);
        if (g) {
            // The code leads to glyph 0. The default width answers for a custom encoding, or when
            // the font has no PDF encoding at all; otherwise a name from the PDF encoding may
            // still find a real glyph, so the search goes on below.
            const bool default_width = base_encoding.empty() ? (differences.empty() || custom) : custom;
            if (default_width) return default_width_truncated(*program) * s;
        } else if (custom) {
            return scaled_width(*program, 0, s);
        }
    }
    // Without a character map step 4 is skipped, and without a context each name is searched for
    // in the program.
    return cff_width_for_code(*program, bytes, code, base_encoding, s, differences, nullptr, nullptr,
                              notdef_width_mirror);
}

}  // namespace pdf_manip::pdfa_fonts
