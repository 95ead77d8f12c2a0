// The "notdef_refs" step: the encodings of simple fonts with embedded
// programs are rewritten so that the codes they use, and the codes of their
// range, reach glyphs their programs have. Programs are left alone, except
// that a Type 1 or CFF program without a space glyph gets a blank one: the
// other way to keep code 32 off .notdef, sending it to a letter, turns every
// space of the text into that letter.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/encodings/glyphnames.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/invalid_codes.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/shown_strings.hpp"
#include "pdf_manip/pdfa_fonts/text_rewrite.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdfa_fonts/notdef_internal.hpp"
#include "pdfa_fonts/text_streams.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

namespace {
namespace notdef_refs_impl {

using Pairs = std::vector<std::pair<std::uint32_t, std::string>>;

using notdef_internal::dict_at;
using notdef_internal::font_label;
using notdef_internal::resolved;

// The glyphs a Type 1 program's CharStrings hold. The widths map alone
// leaves out composites (seac) and glyphs that call a subroutine whose
// bytes hold the seac pair; taking those for missing sent their codes to
// other glyphs (clara-sample.pdf showed ê for ᴁ).
GlyphNameSet type1_program_glyphs(std::span<const std::uint8_t> program, const Type1Parsed& parsed) {
    GlyphNameSet names = parse_subset_font_program_glyphs(program, false).value_or(GlyphNameSet{});
    for (const auto& [name, width] : parsed.widths)
        if (!name.empty() && name != ".notdef") names.insert(name);
    return names;
}

std::uint32_t code_of(const Dictionary& font, std::string_view key, std::uint32_t otherwise) {
    const Object* value = font.find(key);
    const std::int64_t* n = value != nullptr ? value->if_integer() : nullptr;
    return n != nullptr ? static_cast<std::uint32_t>(*n) : otherwise;
}

// The base name and Differences a branch works with: the encoding object is
// read again when there is one.
std::pair<std::string, Pairs> branch_encoding(const Document& document, const EncodingInfo& info) {
    std::string base = info.base_encoding;
    Pairs differences = info.differences;
    if (!info.encoding_id) return {base, differences};
    const Object* object = stored_object(document, *info.encoding_id);
    if (object == nullptr) return {base, differences};
    if (const Dictionary* dict = object->if_dict()) {
        if (base.empty()) base = get_name(*dict, "BaseEncoding").value_or("");
        differences = parse_differences_to_vec_from_object(document, dict->find("Differences"));
    } else if (const std::string* name = object->if_name()) {
        base = folivane_support::text::is_valid_utf8(*name) ? *name : std::string();
    }
    return {base, differences};
}

// apply_encoding_fixes names StandardEncoding when given no base. A font
// that named none reads its codes through its program's own encoding (or
// the viewer's implicit one), and a written StandardEncoding would move
// every code that encoding places elsewhere: the base stays unnamed.
void drop_written_base(Document& document, ObjectId font) { notdef_internal::drop_base_encoding(document, font); }

bool write_fixes(Document& document, ObjectId font, std::string_view base, bool base_was_named,
                 const Pairs& differences, const Pairs& replacements, const Pairs& additions,
                 std::optional<ObjectId> encoding_id, const std::map<std::uint32_t, std::string>* builtin = nullptr) {
    if (replacements.empty() && additions.empty()) return false;
    // Without a named base, the written Differences also name the program's
    // own codes: readers differ on what an encoding dictionary without
    // /BaseEncoding starts from, and Preflight read TeX's ligature codes
    // through StandardEncoding once one was written.
    Pairs all_additions = additions;
    if (!base_was_named && builtin != nullptr) {
        std::set<std::uint32_t> named;
        for (const auto& [code, name] : differences) named.insert(code);
        for (const auto& [code, name] : replacements) named.insert(code);
        for (const auto& [code, name] : additions) named.insert(code);
        for (const auto& [code, name] : *builtin)
            if (!named.contains(code)) all_additions.emplace_back(code, name);
    }
    const bool changed =
        apply_encoding_fixes(document, font, base, differences, replacements, all_additions, encoding_id);
    if (changed && !base_was_named) drop_written_base(document, font);
    return changed;
}

std::string smallest(const GlyphNameSet& names) { return names.empty() ? std::string("space") : *names.begin(); }

// ---- TrueType -----------------------------------------------------------------

bool fix_notdef_in_truetype(Document& document, ObjectId font_id, std::span<const std::uint8_t> program,
                            const EncodingInfo& info, std::uint32_t first, std::uint32_t last, bool subset,
                            const std::set<std::uint32_t>* used) {
    const auto face = open_program_face(program);
    if (!face) return false;
    const ProgramNameFace names(*face);
    auto [base, differences] = branch_encoding(document, info);
    const bool base_was_named = !base.empty();
    const bool shared = info.encoding_id && is_encoding_ref_shared(document, *info.encoding_id, font_id);

    const auto drawn = [&](std::uint16_t g) { return g != 0 && (!subset || tt_glyph_has_data(*face, g)); };
    const auto keeps = [&](const std::string& name) {
        if (name == ".notdef") return false;
        const auto u = glyph_name_to_unicode(name);
        if (u)
            if (const auto g = names.unicode_glyph(*u)) return drawn(*g);
        if (u == U'\u00AD')
            if (const auto g2 = names.unicode_glyph(U'-'); g2 && drawn(*g2)) return true;
        return names.has_glyph_named(name);
    };
    const auto good = [&](const std::string& name) {
        if (name == ".notdef") return false;
        const auto u = glyph_name_to_unicode(name);
        if (u)
            if (const auto g = names.unicode_glyph(*u)) return drawn(*g);
        return names.has_glyph_named(name);
    };

    Pairs replacements;
    std::set<std::uint32_t> good_codes, replaced_codes;
    for (const auto& [code, name] : differences) {
        if (!keeps(name)) {
            replacements.emplace_back(
                code, sanitize_truetype_difference_name(find_truetype_glyph_name_for_code(names, code, base)));
            replaced_codes.insert(code);
        }
        if (good(name)) good_codes.insert(code);
    }

    Pairs additions;
    const std::uint32_t from = std::min<std::uint32_t>(first, 255);
    if (last >= from) {
        const std::uint32_t to = std::max(from, std::min<std::uint32_t>(last, 255));
        for (std::uint32_t c = from; c <= to; ++c) {
            if (used != nullptr && !used->empty() && !used->contains(c)) continue;
            if (subset && shared && c > 31) continue;
            if (good_codes.contains(c) || replaced_codes.contains(c)) continue;
            if (c < 32) {
                if (!subset) additions.emplace_back(c, "space");
                continue;
            }
            const char32_t u = encoding_to_char(c, base);
            if (const auto g = names.unicode_glyph(u); g && drawn(*g)) continue;
            if (u == U'\u00AD')
                if (const auto g2 = names.unicode_glyph(U'-'); g2 && *g2 != 0) continue;
            if (subset) continue;
            std::string n = sanitize_truetype_difference_name(find_truetype_glyph_name_for_code(names, c, base));
            if (n == "space") {
                if (c != 32 && c < 127 &&
                    (base == "WinAnsiEncoding" || base == "MacRomanEncoding" || base == "StandardEncoding"))
                    continue;
                if (const auto g = names.unicode_glyph(U' '); g && *g != 0) additions.emplace_back(c, "space");
                continue;
            }
            additions.emplace_back(c, std::move(n));
        }
    }
    return write_fixes(document, font_id, base, base_was_named, differences, replacements, additions, info.encoding_id);
}

// ---- CFF -------------------------------------------------------------------------

std::optional<double> declared_width(const Document& document, const Dictionary& font, std::uint32_t code) {
    const Object* first = font.find("FirstChar");
    const std::int64_t* f = first != nullptr ? first->if_integer() : nullptr;
    const Object* widths = resolved(document, font.find("Widths"));
    const Array* array = widths != nullptr ? widths->if_array() : nullptr;
    if (f == nullptr || array == nullptr || static_cast<std::int64_t>(code) < *f) return std::nullopt;
    const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(code) - *f);
    if (index >= array->size()) return std::nullopt;
    const Object& element = (*array)[index];
    if (const auto* i = element.if_integer()) return static_cast<double>(*i);
    if (const auto* r = element.if_real()) return *r;
    return std::nullopt;
}

// A glyph of the set that stands for the same character as `name`: its
// standard name, its "uni" name, its one-character name, and "hyphen" for a
// soft hyphen; none when the name stands for no character.
std::optional<std::string> glyph_for_character_of(const GlyphNameSet& names, std::string_view name) {
    const auto u = glyph_name_to_unicode(name);
    if (!u) return std::nullopt;
    const auto held = [&](std::string_view n) -> std::optional<std::string> {
        if (!names.contains(n)) return std::nullopt;
        return std::string(n);
    };
    if (auto found = find_by_character_names(*u, held)) return found;
    if (*u >= 0x21 && *u <= 0x7E && names.contains(std::string(1, static_cast<char>(*u))))
        return std::string(1, static_cast<char>(*u));
    if (*u == U'\u00AD' && names.contains("hyphen")) return std::string("hyphen");
    if (*u == U'\u00A0' && names.contains("space")) return std::string("space");
    return std::nullopt;
}

// Each listed code's /Widths entry (within the array, direct or behind a
// reference) becomes the width given, unless it is within one unit of it
// already. Whether an entry changed.
bool write_code_widths(Document& document, ObjectId font_id,
                       const std::vector<std::pair<std::uint32_t, std::int64_t>>& widths) {
    const Dictionary* font = dict_at(document, font_id);
    const Object* first_char = font != nullptr ? font->find("FirstChar") : nullptr;
    const std::int64_t* f = first_char != nullptr ? first_char->if_integer() : nullptr;
    if (widths.empty() || f == nullptr) return false;
    const std::int64_t first_code = *f;
    auto font_it = document.objects.find(font_id);
    Object* widths_value = (*font_it->second.as_dict_mut())->find_mut("Widths");
    if (widths_value != nullptr && widths_value->is_reference()) {
        auto target = document.objects.find(*widths_value->as_reference());
        widths_value = target != document.objects.end() ? &target->second : nullptr;
    }
    Array* array = widths_value != nullptr ? widths_value->if_array() : nullptr;
    if (array == nullptr) return false;
    bool changed = false;
    for (const auto& [code, w] : widths) {
        const std::int64_t index = static_cast<std::int64_t>(code) - first_code;
        if (index < 0 || index >= static_cast<std::int64_t>(array->size())) continue;
        Object& element = (*array)[static_cast<std::size_t>(index)];
        std::optional<std::int64_t> current;
        if (const auto* i = element.if_integer()) current = *i;
        if (const auto* r = element.if_real(); r != nullptr && std::isfinite(*r))
            current = static_cast<std::int64_t>(std::trunc(*r));
        if (!current || std::abs(*current - w) <= 1) continue;
        element = Object(w);
        changed = true;
    }
    return changed;
}

bool names_all_listed(const Pairs& differences, const std::map<std::uint8_t, std::string>* builtin);

bool fix_notdef_in_type1(Document& document, ObjectId font_id, std::span<const std::uint8_t> program,
                         const cff_parser::cff::Table& table, const EncodingInfo& info, std::uint32_t first,
                         std::uint32_t last, bool subset, const std::set<std::uint32_t>* used,
                         bool notdef_width_mirror) {
    GlyphNameSet names;
    for (std::uint32_t g = 0; g < table.glyph_count; ++g) {
        const cff_parser::GlyphId glyph{static_cast<std::uint16_t>(g)};
        const auto name = table.glyph_name(glyph);
        if (name && *name != ".notdef" && table.glyph_width_f64(glyph)) names.emplace(*name);
    }
    if (names.empty()) return false;
    auto [base, differences] = branch_encoding(document, info);
    const bool base_was_named = !base.empty();
    if (base.empty()) base = "StandardEncoding";
    const bool shared = subset && info.encoding_id && is_encoding_ref_shared(document, *info.encoding_id, font_id);
    const auto listed = [&](std::string_view name) {
        return names.contains(name) || font_descriptor_charset_contains(document, font_id, name);
    };

    // A shown code whose entry names .notdef draws the program's .notdef
    // (a specimen shows it on purpose): it gets a copy of that glyph under a
    // second name, as in a Type 1 program, so that it draws what it drew at
    // the width it had. The name follows how extractors read the .notdef.
    const auto builtin_before = program_builtin_encoding(program);
    std::optional<std::optional<std::string>> notdef_copy;
    const auto copy_of_notdef = [&]() -> const std::optional<std::string>& {
        if (!notdef_copy) {
            std::map<std::uint8_t, std::string> own;
            if (!base_was_named)
                for (const auto& [code, name] : builtin_before)
                    if (code <= 0xFF) own.emplace(static_cast<std::uint8_t>(code), name);
            notdef_copy = add_cff_notdef_copy(document, font_id,
                                              names_all_listed(differences, base_was_named ? nullptr : &own)
                                                  ? NOTDEF_COPY_NAME
                                                  : NOTDEF_COPY_NAME_UNLISTED);
        }
        return *notdef_copy;
    };
    const bool notdef_draws = table.glyph_width_f64(cff_parser::GlyphId{0}).has_value();

    Pairs replacements;
    std::set<std::uint32_t> good_codes, replaced_codes, copy_codes;
    std::map<std::uint32_t, std::string> difference_map;
    for (const auto& [code, name] : differences) {
        difference_map.insert_or_assign(code, name);
        if (name != ".notdef" && listed(name)) {
            good_codes.insert(code);
        } else if (const std::optional<std::string>* copy =
                       name == ".notdef" && notdef_draws && used != nullptr && used->contains(code) ? &copy_of_notdef()
                                                                                                    : nullptr;
                   copy != nullptr && *copy) {
            replacements.emplace_back(code, **copy);
            replaced_codes.insert(code);
            copy_codes.insert(code);
        } else {
            // The character the entry's own name stands for comes first: a
            // name found for the code under the base encoding alone sent the
            // soft hyphen (sfthyphen) of a Latin-7 encoding to
            // StandardEncoding's guilsinglright, a visible other character.
            // A name that stands for a character the program cannot draw
            // gets the fallback (a space first), not the base encoding's
            // glyph of the code, which is another character.
            auto same = glyph_for_character_of(names, name);
            if (!same && name != ".notdef" && glyph_name_to_unicode(name)) same = fallback_type1_glyph_name(names);
            replacements.emplace_back(
                code, same ? std::move(*same)
                           : sanitize_type1_difference_name(find_type1_glyph_name_for_code(names, code, base), names));
            replaced_codes.insert(code);
        }
    }
    const bool mac_roman = !subset && base == "MacRomanEncoding";
    const auto own_glyph = [&](std::uint32_t c) {
        const auto g = table.glyph_index(static_cast<std::uint8_t>(c));
        return g && g->value != 0;
    };
    const auto base_listed = [&](std::uint32_t c) {
        const auto name = cff_pdf_base_glyph_name(c, base);
        return name && listed(*name);
    };
    const Dictionary* font = dict_at(document, font_id);

    Pairs additions;
    const std::uint32_t from = std::min<std::uint32_t>(first, 255);
    if (last >= from) {
        const std::uint32_t to = std::max(from, std::min<std::uint32_t>(last, 255));
        for (std::uint32_t c = from; c <= to; ++c) {
            if (shared && (c > 32 || (c == 32 && names.contains("space")))) continue;
            if (good_codes.contains(c) || replaced_codes.contains(c)) continue;
            if (mac_roman && (difference_map.contains(c) || base_listed(c) || own_glyph(c) ||
                              (used != nullptr && !used->empty() && !used->contains(c))))
                continue;
            if (c < 32) {
                // A font that names no base encoding reads its codes through
                // the program's own encoding, which gives TeX's fonts their
                // ligatures and Greek below 32: those codes draw real glyphs
                // and must not become spaces.
                if (!base_was_named && own_glyph(c)) continue;
                additions.emplace_back(c, names.contains("space") ? std::string("space") : smallest(names));
                continue;
            }
            if (base_listed(c) || own_glyph(c)) continue;
            if (c >= 128 && font != nullptr) {
                const auto declared = declared_width(document, *font, c);
                const auto computed =
                    compute_cff_single_width(program, nullptr, c, base, difference_map, notdef_width_mirror);
                if (declared && computed && std::abs(*declared - *computed) <= 1.0) continue;
            }
            if (c > 127 && base == "MacRomanEncoding") continue;
            std::string n = sanitize_type1_difference_name(find_type1_glyph_name_for_code(names, c, base), names);
            if (subset && c > 127 &&
                !(n == "space" || n == "comma" || n == "period" || n == "hyphen" || n == "middot" || n == "bullet" ||
                  n == "periodcentered"))
                continue;
            if (n == "space") {
                if (names.contains("space")) {
                    additions.emplace_back(c, "space");
                } else if (subset) {
                    additions.emplace_back(c, smallest(names));
                }
                continue;
            }
            additions.emplace_back(c, std::move(n));
        }
    }
    bool changed = write_fixes(document, font_id, base, base_was_named, differences, replacements, additions,
                               info.encoding_id, &builtin_before);
    if (!changed) return notdef_copy && *notdef_copy;

    // The widths of the codes that now draw another glyph follow the program.
    font = dict_at(document, font_id);
    if (font == nullptr) return changed;
    const auto [new_base_raw, new_map] = get_simple_encoding_info(document, *font);
    const std::string new_base = new_base_raw.empty() ? std::string("StandardEncoding") : new_base_raw;
    std::vector<std::pair<std::uint32_t, std::int64_t>> widths;
    // The copies are read from the program as it now stands; the copy has
    // the .notdef's advance, which is what those codes drew before.
    std::optional<Bytes> with_copy;
    if (const Object* descriptor = font->find("FontDescriptor");
        !copy_codes.empty() && descriptor != nullptr && descriptor->is_reference())
        with_copy = read_embedded_font_data(document, *descriptor->as_reference());
    for (const auto& [code, name] : replacements) {
        if (copy_codes.contains(code) && !with_copy) continue;
        const std::span<const std::uint8_t> source =
            copy_codes.contains(code) ? std::span<const std::uint8_t>(*with_copy) : program;
        if (const auto w = compute_cff_single_width(source, nullptr, code, new_base, new_map, notdef_width_mirror))
            widths.emplace_back(code, pdfa_rules::round_half_away(*w));
    }
    for (const auto& [code, name] : additions)
        if (const auto w = compute_cff_single_width(program, nullptr, code, base, difference_map, notdef_width_mirror))
            widths.emplace_back(code, pdfa_rules::round_half_away(*w));
    return write_code_widths(document, font_id, widths) || changed;
}

bool has_type1_signature(std::span<const std::uint8_t> program) {
    if (program.size() >= 2 && program[0] == 0x80 && (program[1] == 1 || program[1] == 2)) return true;
    const std::string_view text(reinterpret_cast<const char*>(program.data()), program.size());
    return text.starts_with("%!PS-AdobeFont") || text.starts_with("%!FontType1");
}

bool is_g_hex(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'G' && name[0] != 'g')) return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Step 6 of the Type 1 reading: "dup 32 /name put" in the program's text.
std::optional<std::string> space_put_line(std::span<const std::uint8_t> program) {
    const std::string text = folivane_support::text::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(program.data()), program.size()));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        if (!line.starts_with("dup ") || !line.ends_with(" put")) continue;
        std::vector<std::string_view> words;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            const std::size_t s = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            if (i > s) words.push_back(line.substr(s, i - s));
        }
        if (words.size() < 4 || words[0] != "dup" || words[3] != "put") continue;
        std::string_view number = words[1];
        if (number.starts_with('+')) number.remove_prefix(1);
        const auto code = pdfa_rules::parse_u32_dec(number);
        if (number.empty() || !code || *code != 32) continue;
        if (words[2].size() < 2 || words[2][0] != '/' || words[2] == "/.notdef") continue;
        return std::string(words[2].substr(1));
    }
    return std::nullopt;
}

// Whether code 32 of a font with this bare CFF program reaches no glyph:
// no Differences name, base-encoding name or own code of the program leads
// to one.
bool cff_space_unreached(const Document& document, ObjectId font_id, const cff_parser::cff::Table& table,
                         const EncodingInfo& info) {
    if (table.is_cid() || table.glyph_index_by_name("space")) return false;
    auto [base, differences] = branch_encoding(document, info);
    if (base.empty()) base = "StandardEncoding";
    const auto listed = [&](std::string_view name) {
        return name != ".notdef" &&
               (table.glyph_index_by_name(name) || font_descriptor_charset_contains(document, font_id, name));
    };
    std::optional<std::string> named;
    for (const auto& [code, name] : differences)
        if (code == 32) named = name;
    if (named) return !listed(*named);
    if (const auto name = cff_pdf_base_glyph_name(32, base); name && listed(*name)) return false;
    const auto own = table.glyph_index(32);
    return !own || own->value == 0;
}

// Whether every name the font's encoding gives (its Differences, and the
// program's own encoding when it names no base) other than .notdef is a
// name of the glyph list as it stands: what decides how extractors read a
// .notdef (see NOTDEF_COPY_NAME).
bool names_all_listed(const Pairs& differences, const std::map<std::uint8_t, std::string>* builtin) {
    const auto listed = [](const std::string& name) {
        return name == ".notdef" || folivane_objkit::encodings::glyphnames::Glyph::from_name(name).has_value();
    };
    for (const auto& [code, name] : differences)
        if (!listed(name)) return false;
    if (builtin != nullptr)
        for (const auto& [code, name] : *builtin)
            if (!listed(name)) return false;
    return true;
}

// The Differences entries other than code 32 of a font with a Type 1
// program that name a glyph the program lacks (nor its /CharSet lists) get
// one it has: a glyph of the same character, else the fallback. Code 32 is
// the Type 1 branch's own; the rest would otherwise keep their .notdef.
// A shown code whose entry names .notdef itself draws the program's .notdef
// in every reader (a font specimen shows it on purpose): it gets a copy of
// that glyph, so it draws what it drew; the fallback, the smallest name of
// the program when it has no space, drew some other symbol of the font.
bool fix_type1_fontfile_other_codes(Document& document, ObjectId font_id, ObjectId descriptor,
                                    const std::set<std::uint32_t>* used) {
    const auto program = read_embedded_font_data(document, descriptor);
    const auto parsed = program ? parse_type1_program(*program) : std::nullopt;
    const Dictionary* font = dict_at(document, font_id);
    if (!parsed || font == nullptr) return false;
    GlyphNameSet names = notdef_refs_impl::type1_program_glyphs(*program, *parsed);
    if (names.empty()) return false;
    const EncodingInfo info = extract_encoding_info(document, *font);
    auto [base, differences] = branch_encoding(document, info);
    const bool base_was_named = !base.empty();
    const std::string finder_base = base.empty() ? std::string("StandardEncoding") : base;
    const auto notdef_width = parsed->widths.find(".notdef");
    const std::optional<double> notdef_advance =
        notdef_width != parsed->widths.end() ? std::optional<double>(notdef_width->second) : std::nullopt;
    std::optional<std::optional<std::string>> notdef_copy;
    const auto copy_of_notdef = [&]() -> const std::optional<std::string>& {
        if (!notdef_copy)
            notdef_copy =
                add_type1_notdef_copy(document, font_id,
                                      names_all_listed(differences, base_was_named ? nullptr : &parsed->encoding)
                                          ? NOTDEF_COPY_NAME
                                          : NOTDEF_COPY_NAME_UNLISTED);
        return *notdef_copy;
    };
    Pairs replacements;
    for (const auto& [code, name] : differences) {
        if (code == 32) continue;
        if (name != ".notdef" && (names.contains(name) || font_descriptor_charset_contains(document, font_id, name)))
            continue;
        if (name == ".notdef" && used != nullptr && used->contains(code) && notdef_advance)
            if (const auto& copy = copy_of_notdef()) {
                replacements.emplace_back(code, *copy);
                continue;
            }
        auto same = glyph_for_character_of(names, name);
        if (!same && name != ".notdef" && glyph_name_to_unicode(name)) same = fallback_type1_glyph_name(names);
        replacements.emplace_back(code, same ? std::move(*same)
                                             : sanitize_type1_difference_name(
                                                   find_type1_glyph_name_for_code(names, code, finder_base), names));
    }
    const auto builtin = program_builtin_encoding(*program);
    if (!write_fixes(document, font_id, base, base_was_named, differences, replacements, {}, info.encoding_id,
                     &builtin))
        return notdef_copy && *notdef_copy;
    // A code sent to another glyph takes that glyph's width, as the CFF
    // route gives it: a code sent from a .notdef 679 wide to a glyph 447
    // wide kept declaring 679, which the width steps, bound to five units in
    // a full Type 1 font, left for the validators to reject. The caller
    // keeps the text after it in place. The .notdef's copy keeps its width.
    std::vector<std::pair<std::uint32_t, std::int64_t>> widths;
    for (const auto& [code, name] : replacements) {
        std::optional<double> advance;
        if (notdef_copy && *notdef_copy && name == **notdef_copy) {
            advance = notdef_advance;
        } else if (const auto w = parsed->widths.find(name); w != parsed->widths.end()) {
            advance = w->second;
        }
        if (advance)
            widths.emplace_back(code, pdfa_rules::round_half_away(*advance * parsed->font_matrix_scale * 1000.0));
    }
    write_code_widths(document, font_id, widths);
    return true;
}

}  // namespace notdef_refs_impl
}  // namespace

std::uint64_t replace_simple_font_code_refs(Document& document, ObjectId font_id, std::uint8_t code) {
    using namespace notdef_refs_impl;
    const Dictionary* font = dict_at(document, font_id);
    if (font == nullptr) return 0;
    const std::uint32_t first = code_of(*font, "FirstChar", 0);
    const std::uint32_t last = code_of(*font, "LastChar", 255);
    // The streams are gathered first: rewriting one while walking the
    // others would change the document under the walk.
    std::vector<std::pair<ObjectId, std::vector<Operation>>> rewritten;
    std::set<ObjectId> seen;
    const auto visit = [&](ObjectId stream, const text_streams::FontMap& fonts, std::string& current) {
        bool shows_font = false;
        for (const auto& [name, id] : fonts) shows_font = shows_font || id == font_id;
        auto operations = text_streams::stream_operations(document, stream);
        if (!operations) return;
        bool changed = false;
        const auto rewrite = [&](Object& operand) {
            const auto* string = operand.if_string();
            if (string == nullptr) return;
            Bytes bytes(string->bytes.begin(), string->bytes.end());
            bool touched = collapse_with_evidence(bytes, first, last);
            for (std::uint8_t& b : bytes)
                if (b == 32) {
                    b = code;
                    touched = true;
                }
            if (!touched) return;
            operand = Object::string(std::string(bytes.begin(), bytes.end()), string->format);
            changed = true;
        };
        for (Operation& op : *operations) {
            const std::string& name = op.operator_;
            if (name == "Tf") {
                if (!op.operands.empty())
                    if (const std::string* f = op.operands.data()[0].if_name())
                        current = folivane_support::text::lossy_utf8(*f);
                continue;
            }
            if (!shows_font) continue;
            const auto it = fonts.find(current);
            if (it == fonts.end() || it->second != font_id) continue;
            if ((name == "Tj" || name == "'") && !op.operands.empty()) {
                rewrite(op.operands.data()[0]);
            } else if (name == "\"" && op.operands.size() >= 3) {
                rewrite(op.operands.data()[2]);
            } else if (name == "TJ" && !op.operands.empty()) {
                if (Array* array = op.operands.data()[0].if_array())
                    for (Object& element : *array) rewrite(element);
            }
        }
        if (changed && seen.insert(stream).second) rewritten.emplace_back(stream, std::move(*operations));
    };
    text_streams::for_each_text_stream(
        document, [&](const std::vector<ObjectId>& streams, const text_streams::FontMap& fonts, std::string& current) {
            // An operation split between two of a page's streams cannot be
            // rewritten stream by stream without losing its operands: such a
            // page is left as it is.
            if (streams.size() > 1) {
                std::size_t alone = 0;
                for (const ObjectId stream : streams)
                    if (const auto ops = text_streams::stream_operations(document, stream)) alone += ops->size();
                const auto joined = text_streams::joined_operations(document, streams);
                if (!joined || joined->size() != alone) return;
            }
            for (const ObjectId stream : streams) visit(stream, fonts, current);
        });
    std::uint64_t count = 0;
    for (auto& [id, operations] : rewritten) {
        const auto bytes = content_editor::ContentEditor(std::move(operations)).encode();
        if (!bytes) continue;
        auto it = document.objects.find(id);
        Stream* stream = it != document.objects.end() ? it->second.if_stream() : nullptr;
        if (stream == nullptr) continue;
        stream->set_plain_content(*bytes);
        ++count;
    }
    return count;
}

bool fix_notdef_in_type1_fontfile(Document& document, ObjectId font_id, std::span<const std::uint8_t> program,
                                  const EncodingInfo& info, std::uint32_t first_code, std::uint32_t last_code,
                                  bool subset, FontWarnings warnings) {
    using namespace notdef_refs_impl;
    const auto parsed = parse_type1_program(program);
    if (!parsed) return false;
    const GlyphNameSet charstrings = type1_program_glyphs(program, *parsed);
    GlyphNameSet names = charstrings;
    if (names.empty()) return false;
    for (const auto& [code, name] : parsed->encoding)
        if (!name.empty() && name != ".notdef") names.insert(name);
    if (first_code >= 33 || last_code < 32) return false;

    auto [base, differences] = branch_encoding(document, info);
    const bool base_was_named = !base.empty();
    if (base.empty() && parsed->encoding.empty() && parsed->encoding_name.empty()) base = "StandardEncoding";

    // The glyph set counts the names of the program's encoding as glyphs,
    // so a subset whose encoding still says "dup 32 /space put" while its
    // CharStrings lost the glyph passed as fine and kept showing .notdef.
    // Whether code 32 reaches a charstring is asked of the charstrings
    // themselves; when it does not, the program gets its blank space first.
    {
        std::optional<std::string> reached;
        for (const auto& [code, name] : differences)
            if (code == 32) reached = name;
        if (!reached && !base_was_named)
            if (const auto it = parsed->encoding.find(32); it != parsed->encoding.end()) reached = it->second;
        const std::string name = reached.value_or("space");
        const bool drawn = name != ".notdef" && charstrings.contains(name);
        if (!drawn && !charstrings.contains("space") && add_blank_space_glyph(document, font_id)) return true;
    }

    std::optional<std::string> candidate;
    bool space_entry = false;
    if (const auto it = parsed->encoding.find(32); it != parsed->encoding.end()) {
        candidate = it->second;
        space_entry = true;
    } else if (auto line = space_put_line(program)) {
        candidate = std::move(line);
        space_entry = true;
    }
    std::optional<std::string> space_name;
    if (candidate && *candidate != ".notdef" &&
        (names.contains(*candidate) || font_descriptor_charset_contains(document, font_id, *candidate)))
        space_name = candidate;
    const auto find = [&] { return find_type1_glyph_name_for_code(names, 32, base); };
    const auto sanitize = [&](std::string name) { return sanitize_type1_difference_name(std::move(name), names); };

    Pairs replacements;
    for (const auto& [code, name] : differences) {
        if (code != 32) continue;
        const bool stays =
            name != ".notdef" && names.contains(name) && !(space_name && is_g_hex(*space_name) && *space_name != name);
        if (!stays) replacements.emplace_back(32, space_name ? *space_name : sanitize(find()));
    }

    Pairs additions;
    std::optional<std::uint8_t> rewrite_code;
    if (replacements.empty()) {
        const bool covered = parsed->encoding.empty() ? names.contains("space") : [&] {
            const auto it = parsed->encoding.find(32);
            return it != parsed->encoding.end() && !it->second.empty() && it->second != ".notdef";
        }();
        const auto entry =
            std::find_if(differences.begin(), differences.end(), [](const auto& d) { return d.first == 32; });
        const bool fine = entry != differences.end() ? entry->second != ".notdef" && names.contains(entry->second)
                                                     : names.contains("space") && covered;
        if (fine) return false;
        std::string n;
        if (space_entry) {
            const std::string chosen = space_name ? *space_name : find();
            n = space_name && is_g_hex(chosen) && font_descriptor_charset_contains(document, font_id, chosen)
                    ? chosen
                    : sanitize(chosen);
        } else {
            std::optional<std::string> pick;
            for (const std::string_view name : {"A", "a", "zero", "period", "hyphen", "n", "w"})
                if (names.contains(name)) {
                    pick = std::string(name);
                    break;
                }
            if (!pick)
                for (const std::string& name : names)
                    if (name != "space") {
                        pick = name;
                        break;
                    }
            n = sanitize(pick ? *pick : find());
            for (const auto& [code, name] : parsed->encoding)
                if (code != 32 && name == n) {
                    rewrite_code = code;
                    break;
                }
            if (!rewrite_code) {
                static const std::map<std::string, std::uint8_t, std::less<>> FIXED = {
                    {"period", 46}, {"hyphen", 45}, {"zero", 48}, {"A", 65}, {"a", 97}, {"n", 110}, {"w", 119}};
                if (const auto it = FIXED.find(n); it != FIXED.end()) rewrite_code = it->second;
            }
        }
        if (n == "space") {
            if (names.contains("space")) {
                additions.emplace_back(32, "space");
            } else if (subset) {
                additions.emplace_back(32, smallest(names));
            }
        } else {
            additions.emplace_back(32, n);
        }
    }

    // Code 32 would now draw a glyph that is no space, or stay without one:
    // the program gets a blank space glyph instead, and the text is left as
    // it is. Only when the program cannot take one is the text redirected.
    const auto final_name = [&]() -> std::optional<std::string> {
        if (!replacements.empty()) return replacements.back().second;
        if (!additions.empty()) return additions.back().second;
        return std::nullopt;
    }();
    const bool spacelike = final_name && names.contains(*final_name) &&
                           (*final_name == "space" || (space_name && *final_name == *space_name));
    if (!spacelike && !names.contains("space") && add_blank_space_glyph(document, font_id)) return true;

    const auto builtin = program_builtin_encoding(program);
    bool changed = write_fixes(document, font_id, base, base_was_named, differences, replacements, additions,
                               info.encoding_id, &builtin);
    if (rewrite_code) {
        const std::uint64_t streams = replace_simple_font_code_refs(document, font_id, *rewrite_code);
        if (streams > 0) {
            changed = true;
            if (warnings) {
                const Dictionary* font = dict_at(document, font_id);
                warnings.add(folivane_support::text::coded(
                    "font-spaces-redirected", "font {}: spaces were redirected to glyph {}",
                    folivane_support::text::param("font", font != nullptr ? font_label(*font, font_id) : std::string()),
                    folivane_support::text::param("glyph", final_name.value_or(""))));
            }
        }
    }
    return changed;
}

std::uint64_t fix_notdef_glyph_refs(Document& document, FontWarnings warnings, bool notdef_width_mirror) {
    using namespace notdef_refs_impl;
    const UsedCodeMap used = collect_simple_font_used_codes(document);
    std::vector<ObjectId> ids;
    ids.reserve(document.objects.size());
    for (const auto& [id, object] : document.objects) ids.push_back(id);
    std::uint64_t count = 0;
    for (const ObjectId id : ids) {
        const Dictionary* font = dict_at(document, id);
        if (font == nullptr || !is_font_dict(*font)) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype != "Type1" && subtype != "MMType1" && subtype != "TrueType") continue;
        const bool truetype = subtype == "TrueType";
        const std::string base_font = get_name(*font, "BaseFont").value_or("");
        if (is_symbolic_font_name(base_font)) {
            if (truetype || strip_subset_prefix(base_font).find("NewBrunswick") == std::string_view::npos) continue;
        } else if (truetype && is_font_symbolic(document, *font)) {
            continue;
        }
        const Object* descriptor_ref = font->find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        const ObjectId descriptor = *descriptor_ref->as_reference();
        const EncodingInfo info = extract_encoding_info(document, *font);
        const std::uint32_t first = code_of(*font, "FirstChar", 0);
        const std::uint32_t last = code_of(*font, "LastChar", 255);
        const bool subset = has_plus_subset_mark(base_font);
        const auto program = read_embedded_font_data(document, descriptor);
        if (!program) continue;
        const auto used_it = used.find(id);
        const std::set<std::uint32_t>* used_set = used_it != used.end() ? &used_it->second : nullptr;
        // The widths before: a code sent to another glyph takes that glyph's
        // width, and the text after it is kept in place below.
        std::map<std::uint8_t, double> widths_before;
        for (std::uint32_t code = 0; code < 256; ++code)
            widths_before.emplace(static_cast<std::uint8_t>(code), simple_code_width(document, *font, code));

        bool changed = false;
        if (truetype) {
            changed = fix_notdef_in_truetype(document, id, *program, info, first, last, subset, used_set);
        } else {
            const Dictionary* descriptor_dict = dict_at(document, descriptor);
            if (descriptor_dict != nullptr && descriptor_dict->has("FontFile") && has_type1_signature(*program)) {
                changed = fix_notdef_in_type1_fontfile(document, id, *program, info, first, last, subset, warnings);
                changed = fix_type1_fontfile_other_codes(document, id, descriptor, used_set) || changed;
            } else if (auto table = cff_parser::cff::Table::parse(*program)) {
                // A space without a glyph gets a blank one before the codes
                // are sent anywhere: the walk would send it to a letter.
                std::optional<Bytes> current = program;
                EncodingInfo current_info = info;
                if (first <= 32 && last >= 32 && cff_space_unreached(document, id, *table, info) &&
                    add_blank_space_glyph(document, id)) {
                    changed = true;
                    current = read_embedded_font_data(document, descriptor);
                    table = current ? cff_parser::cff::Table::parse(*current) : std::nullopt;
                    current_info = extract_encoding_info(document, *dict_at(document, id));
                }
                if (table)
                    changed = fix_notdef_in_type1(document, id, *current, *table, current_info, first, last, subset,
                                                  used_set, notdef_width_mirror) ||
                              changed;
            }
        }
        if (changed) {
            ++count;
            keep_places_after_width_changes(document, id, widths_before);
        }
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
