// The width steps of simple fonts: "width_mismatches" (run twice, the second
// time as "width_mismatches_final") and "symbolic_widths". They take the
// corrections of the family in width_corrections.cpp, keep the trusted ones
// and rewrite /Widths, with integers where a width is new and the old
// entries as they were elsewhere.
#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf_font/font/type1.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/simple_widths.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/width_corrections.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
using pdfa_rules::round_half_away;

const Dictionary* stored_dict(const Document& document, ObjectId id) {
    const Object* o = stored_object(document, id);
    return o ? o->if_dict() : nullptr;
}

bool has_symbol_subtable(const ProgramFace& face) {
    return std::ranges::any_of(face.sfnt.encoding_records(), [](const auto& r) {
        return (r.platform_id == 3 && r.encoding_id == 0) || (r.platform_id == 1 && r.encoding_id == 0);
    });
}

// A symbolic TrueType font without an encoding draws a code through its
// (3,0) or (1,0) subtable, or else .notdef: viewers (poppler, mupdf) do so
// even when the program has a glyph whose post name is the code's standard
// character, which the width lookup reaches. ghostscript's subsets hold such
// glyphs for codes their cmap leaves out; those codes take .notdef's width.
void notdef_for_codes_the_symbol_subtables_miss(std::span<const std::uint8_t> bytes, std::uint32_t first,
                                                std::span<const Object> widths,
                                                std::vector<WidthCorrection>& corrections) {
    // Corrections stay as they are when the program cannot be opened, has no units per em to scale
    // by, or has no symbol subtable.
    const auto face = open_program_face(bytes);
    if (!face || face->sfnt.units_per_em() == 0) return;
    if (!has_symbol_subtable(*face)) return;
    const auto notdef = face->sfnt.advance(0);
    // Scales to thousandths of an em: an advance of 1024 at 2048 units per em gives 500. A missing
    // advance counts as 0.
    const std::int64_t notdef_width = notdef ? round_half_away(*notdef * 1000.0 / face->sfnt.units_per_em()) : 0;
    // Only entries that already have a correction are looked at. One whose code either subtable
    // reaches keeps its width.
    std::erase_if(corrections, [&](WidthCorrection& c) {
        const std::uint64_t code = std::uint64_t{first} + c.index;
        if (code > 0xFF || c.index >= widths.size()) return false;
        const auto c32 = static_cast<std::uint32_t>(code);
        if (lookup_symbol_cmap_30(*face, c32) || lookup_mac_cmap(*face, c32)) return false;
        const Object& entry = widths[c.index];
        const double declared =
            entry.is_integer() ? static_cast<double>(entry.as_i64().value_or(0)) : entry.as_float().value_or(0.0);
        // The declared width already fits .notdef within one unit, so the correction is dropped
        // and the old entry stays.
        if (std::abs(declared - static_cast<double>(notdef_width)) <= 1.0) return true;
        c.width = notdef_width;
        return false;
    });
}

// /Widths as stored directly or behind one reference, and that reference.
std::optional<std::pair<Array, std::optional<ObjectId>>> widths_of(const Document& document, const Dictionary& font) {
    const Object* w = font.find("Widths");
    if (w == nullptr) return std::nullopt;
    std::optional<ObjectId> ref;
    if (w->is_reference()) {
        ref = *w->as_reference();
        w = stored_object(document, *ref);
    }
    if (w == nullptr || !w->is_array()) return std::nullopt;
    return std::pair{**w->as_array(), ref};
}

std::optional<std::uint32_t> first_char_of(const Dictionary& font) {
    const Object* f = font.find("FirstChar");
    if (f == nullptr || !f->is_integer()) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*f->as_i64()) & 0xFFFFFFFFu);
}

// The simple fonts (Type1, MMType1, TrueType) of the object table, in id order.
std::vector<ObjectId> simple_font_ids(const Document& document) {
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") ids.push_back(id);
    }
    return ids;
}

// Compared with the full /BaseFont, without stripping a subset prefix. fix_symbolic_font_widths
// uses a shorter list of its own.
constexpr std::array<std::string_view, 7> CLASSIC_SYMBOL_FONTS = {"Symbol",   "MTExtra",   "SymbolMT",    "Webdings",
                                                                  "Dingbats", "Wingdings", "ZapfDingbats"};

}  // namespace

// Widths stay in the program's glyph units, and font_matrix_scale takes them to text space: 600
// units at 0.001 make 600 thousandths once multiplied by 1000. A glyph whose width cannot be read
// gets no entry, and codes mapped to .notdef are left out of the encoding, so lookups fall through
// to the next source of a name.
std::optional<Type1Parsed> read_type1_for_widths(std::span<const std::uint8_t> bytes) {
    const auto table = pdf_font::font::type1::Table::parse(bytes);
    if (!table) return std::nullopt;
    Type1Parsed parsed;
    parsed.font_matrix_scale = table->font_matrix()[0];
    if (table->encoding().is_standard()) {
        parsed.encoding_name = "StandardEncoding";
    } else if (const auto* map = table->encoding().custom_map()) {
        for (const auto& [code, name] : *map) {
            if (name != ".notdef") parsed.encoding.emplace(code, name);
        }
    }
    for (const auto& [name, charstring] : table->parameters().charstrings) {
        if (const auto w = table->glyph_width(name)) parsed.widths[name] = *w;
    }
    return parsed;
}

// For each simple font with an embedded program, computes which declared widths disagree with the
// program, filters those corrections by rules that depend on the program's kind, and may extend
// the array to codes it did not cover. A font that fails a precondition is skipped untouched.
// Returns the number of fonts rewritten.
std::uint64_t fix_font_width_mismatches(Document& document, bool notdef_width_mirror) {
    std::uint64_t count = 0;
    for (const ObjectId id : simple_font_ids(document)) {
        const Dictionary* font = stored_dict(document, id);
        const auto subtype = get_name(*font, "Subtype");
        const std::string base_font = get_name(*font, "BaseFont").value_or("");
        const bool subset = width_mismatch_subset_flag(base_font);
        const bool symbolic = is_font_symbolic(document, *font);
        const Object* descriptor_ref = font->find("FontDescriptor");
        const Dictionary* descriptor = descriptor_ref && descriptor_ref->is_reference()
                                           ? stored_dict(document, *descriptor_ref->as_reference())
                                           : nullptr;
        // Symbol fonts with these programs are the symbolic step's.
        if (font->find("BaseFont") && is_symbolic_font_name(base_font) && symbolic && !subset && descriptor) {
            // Any FontFile2 is left to the symbolic step, but a FontFile3 only under one of the
            // classic names; other symbol fonts with a FontFile3 go on here.
            const bool classic = std::ranges::find(CLASSIC_SYMBOL_FONTS, base_font) != CLASSIC_SYMBOL_FONTS.end();
            if (descriptor->find("FontFile2") || (descriptor->find("FontFile3") && classic)) continue;
        }
        // The descriptor must be a reference because the program is read through the descriptor's
        // object id.
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        const auto first = first_char_of(*font);
        auto widths_and_ref = widths_of(document, *font);
        // The array must hold at least one entry: the last code is worked out below as first +
        // size - 1.
        if (!first || !widths_and_ref || widths_and_ref->first.empty()) continue;
        const Array& widths = widths_and_ref->first;
        auto [base, differences] = get_simple_encoding_info(document, *font);
        if (descriptor == nullptr) continue;
        const bool ff = descriptor->find("FontFile") != nullptr;
        const bool ff2 = descriptor->find("FontFile2") != nullptr;
        const bool ff3 = descriptor->find("FontFile3") != nullptr;
        // This default does more than guide the lookup: if the font is rewritten and has no
        // /Encoding, the name is stored there at the end.
        if (subtype == "TrueType" && base.empty() && !symbolic && ff2) base = "WinAnsiEncoding";
        const auto to_unicode = read_font_to_unicode_map(document, *font);
        const bool tt_symbolic = subtype == "TrueType" && (symbolic || is_symbolic_font_name(base_font));
        // Only without a base encoding and differences do codes go straight to the symbol
        // subtables, so only then may codes those subtables miss take .notdef's width.
        const bool symbol_route = tt_symbolic && ff2 && base.empty() && differences.empty();
        if (!ff && !ff2 && !ff3) continue;
        const auto bytes = read_embedded_font_data(document, *descriptor_ref->as_reference());
        if (!bytes) continue;

        // The array may grow unless the font has a FontFile3, no base encoding and no subset name.
        const bool extension = !ff3 || !base.empty() || subset;
        // A full font with a FontFile3 whose encoding consists of differences alone; its
        // corrections must also pass cff_differences_correction_is_kept.
        const bool small_change = ff3 && !subset && base.empty() && !differences.empty();
        if (ff3 && subset && is_symbolic_font_name(strip_subset_prefix(base_font)) && base.empty() &&
            differences.empty()) {
            continue;
        }

        std::vector<WidthCorrection> corrections;
        std::optional<Type1Parsed> type1;
        // The order matters when a descriptor names several programs: a TrueType font prefers
        // FontFile2, while other fonts take FontFile3 ahead of it.
        if (subtype == "TrueType" && ff2) {
            corrections =
                compute_truetype_width_corrections_inner(*bytes, *first, widths, base, differences, tt_symbolic);
            if (symbol_route) {
                notdef_for_codes_the_symbol_subtables_miss(*bytes, *first, widths, corrections);
            }
        } else if (ff3) {
            corrections = compute_cff_type1_width_corrections(*bytes, *first, widths, base, differences, subset,
                                                              &to_unicode, notdef_width_mirror);
        } else if (ff2) {
            // A font of another subtype with a TrueType program is looked up as non-symbolic,
            // whatever its flags say.
            corrections = compute_truetype_width_corrections_inner(*bytes, *first, widths, base, differences, false);
        } else if (ff) {
            type1 = read_type1_for_widths(*bytes);
            if (!type1) continue;
            for (const auto& c : compute_type1_fontfile_width_corrections(*type1, *first, widths, base, differences)) {
                // Type 1 corrections carry more than an index and a width; the rest serves this
                // filter and is then let go.
                if (type1_correction_is_kept(c, widths, subset)) corrections.push_back({c.index, c.width});
            }
        } else {
            continue;
        }

        // The bare CFF table when the program is an OpenType wrapper, else the whole program. It
        // is a view, so bytes must outlive it.
        const auto cff_bytes = extract_cff_bytes_from_otf(*bytes).value_or(std::span<const std::uint8_t>(*bytes));
        if (small_change) {
            const std::optional<std::map<std::uint8_t, std::uint16_t>> map = parse_cff_encoding_map(cff_bytes);
            std::erase_if(corrections, [&](const WidthCorrection& c) {
                return !cff_differences_correction_is_kept(c, *first, differences, map, widths);
            });
        }
        const Object* flags = descriptor->find("Flags");
        // Tests bit 19 of /Flags (1 << 18). A font with it set skips the filter below and keeps
        // its corrections.
        const bool force_bold = flags && flags->is_integer() && (*flags->as_i64() & 262144) != 0;
        if ((subtype == "Type1" || subtype == "MMType1") && ff3 && !(base.empty() && differences.empty()) &&
            !force_bold) {
            // This step's glyph-0 width is a face's advance as stored, not scaled.
            const auto context = build_cff_type1_keep_context(*bytes, *first, base, differences, subset, false);
            std::erase_if(corrections,
                          [&](const WidthCorrection& c) { return !cff_type1_correction_is_kept(c, context); });
        }

        // Extension: codes before FirstChar and after the array's end that the program has.
        std::map<std::uint32_t, std::int64_t> added;
        if (extension) {
            // The program is opened once for all the codes asked.
            std::optional<ProgramFace> face;
            std::optional<ProgramWidthFace> width_face;
            if (ff2 || ff3) face = open_program_face(*bytes);
            // For a TrueType program, zero units per em would make the scale 1000 / units_per_em a
            // division by zero, so no width is looked up then.
            if (face && (ff3 || face->sfnt.units_per_em() != 0)) width_face.emplace(*face);
            if (ff && !ff2 && !ff3 && !type1) type1 = read_type1_for_widths(*bytes);
            // Gives the program's width for a code outside the array, or nothing if there is no
            // glyph, if the name is .notdef, or if the width rounds to 0. Such codes do not
            // stretch the array.
            const auto program_width = [&](std::uint32_t code) -> std::optional<std::int64_t> {
                std::optional<double> w;
                if (ff2) {
                    // As for the corrections: a code the symbol subtables miss draws .notdef.
                    if (symbol_route && face && has_symbol_subtable(*face) && !lookup_symbol_cmap_30(*face, code) &&
                        !lookup_mac_cmap(*face, code)) {
                        return std::nullopt;
                    }
                    if (width_face) {
                        w = get_truetype_glyph_width_fractional_inner(*width_face, code, base, differences, false,
                                                                      1000.0 / width_face->units_per_em());
                    }
                } else if (ff3) {
                    w = compute_cff_single_width(*bytes, width_face ? &*width_face : nullptr, code, base, differences,
                                                 notdef_width_mirror);
                } else if (type1) {
                    std::string name;
                    // The name comes from the first source that has one: the font's differences,
                    // the program's own encoding, StandardEncoding where the program uses it and
                    // the font has no base, and last the character the base encoding gives the
                    // code. The test for code <= 255 is needed because the masked lookup would
                    // take 256 for 0.
                    if (const auto it = differences.find(code); it != differences.end()) {
                        name = it->second;
                    } else if (const auto own = type1->encoding.find(static_cast<std::uint8_t>(code & 0xFF));
                               code <= 255 && own != type1->encoding.end()) {
                        name = own->second;
                    } else if (const auto standard = cff_pdf_base_glyph_name(code, "StandardEncoding");
                               base.empty() && type1->encoding_name == "StandardEncoding" && standard) {
                        // As the corrections name it: the program's own StandardEncoding.
                        name = *standard;
                    } else {
                        // A Type 1 program has no cmap: the first name it
                        // holds the character under says.
                        const char32_t c = encoding_to_char(code, base);
                        name = find_by_character_names(c, [&](std::string_view n) -> std::optional<std::string> {
                                   if (!type1->widths.contains(n)) return std::nullopt;
                                   return std::string(n);
                               }).value_or(character_glyph_name(c));
                    }
                    if (name.empty() || name == ".notdef") return std::nullopt;
                    const auto it = type1->widths.find(name);
                    if (it == type1->widths.end()) return std::nullopt;
                    w = it->second * type1->font_matrix_scale * 1000.0;
                }
                if (!w) return std::nullopt;
                const std::int64_t r = round_half_away(*w);
                // A zero is what gaps in the new array hold anyway, so adding it would only widen
                // the range.
                if (r == 0) return std::nullopt;
                return r;
            };
            // Computed in 64 bits, so a large FirstChar plus the array's size does not wrap round.
            const std::uint64_t last = static_cast<std::uint64_t>(*first) + widths.size() - 1;
            for (std::uint32_t code = 0; code < *first; ++code) {
                if (const auto w = program_width(code)) added[code] = *w;
            }
            // Simple fonts have one-byte codes, so nothing is appended past 255. The limit also
            // keeps last + 1 within 32 bits.
            if (last <= 254) {
                for (auto code = static_cast<std::uint32_t>(last + 1); code <= 255; ++code) {
                    if (const auto w = program_width(code)) added[code] = *w;
                }
            }
        }

        if (corrections.empty() && added.empty()) continue;
        // Fonts with a FontFile or FontFile2, or with WinAnsiEncoding, are rewritten whenever
        // there is something to write.
        bool change = ff || ff2 || base == "WinAnsiEncoding";
        if (!change && ff3) {
            change =
                !differences.empty() || (base.empty() && differences.empty()) || cff_has_custom_encoding(cff_bytes);
        }
        // What is left is a FontFile3 font with another base encoding, no differences and no
        // custom encoding in the program. It is rewritten if codes were added or at most half the
        // entries are corrected: of 95 entries, 47 corrections pass and 48 do not.
        if (!change) change = 2 * corrections.size() <= widths.size() || !added.empty();
        if (!change) continue;

        const std::uint64_t old_last = static_cast<std::uint64_t>(*first) + widths.size() - 1;
        // The map is ordered by code, so its first and last keys bound the additions. With
        // FirstChar 32, 95 entries and added codes 10 and 200, the range 32 to 126 becomes 10 to
        // 200: 191 entries, the old ones starting at index 22.
        const std::uint32_t new_first = !added.empty() && added.begin()->first < *first ? added.begin()->first : *first;
        const std::uint64_t new_last =
            !added.empty() && added.rbegin()->first > old_last ? added.rbegin()->first : old_last;
        // Codes between the old range and an added code that have no width of their own stay 0.
        Array out(static_cast<std::size_t>(new_last - new_first + 1), Object(std::int64_t{0}));
        for (std::size_t i = 0; i < widths.size(); ++i) out[*first - new_first + i] = widths[i];
        // Corrections go in after the old entries are copied, since they overwrite them. Their
        // index counts from the old FirstChar and is shifted like the entries.
        for (const auto& c : corrections) {
            if (c.index < widths.size()) out[*first - new_first + c.index] = Object(c.width);
        }
        for (const auto& [code, w] : added) out[code - new_first] = Object(w);

        Dictionary& live = **document.objects.find(id)->second.as_dict_mut();
        // The new array is stored directly in the font. If /Widths was a reference, the array
        // behind it stays as it was for other fonts that point to it.
        live.set("Widths", Object(std::move(out)));
        if (!base.empty() && !live.find("Encoding")) live.set("Encoding", Object::name(base));
        // The bounds are written only when the range grew on that side.
        if (new_first < *first) live.set("FirstChar", Object(static_cast<std::int64_t>(new_first)));
        if (new_last > old_last) live.set("LastChar", Object(static_cast<std::int64_t>(new_last)));
        ++count;
    }
    return count;
}

// Corrects entries within the existing range, for fonts that have both a symbol font's name and
// the symbolic flag; unlike fix_font_width_mismatches it neither extends the array nor touches
// /FirstChar or /LastChar. Returns the number of fonts rewritten.
std::uint64_t fix_symbolic_font_widths(Document& document, bool notdef_width_mirror) {
    std::uint64_t count = 0;
    for (const ObjectId id : simple_font_ids(document)) {
        const Dictionary* font = stored_dict(document, id);
        const auto subtype = get_name(*font, "Subtype");
        const auto base_font = get_name(*font, "BaseFont");
        if (!base_font || !is_symbolic_font_name(*base_font) || !is_font_symbolic(document, *font)) continue;
        const std::string_view bare = strip_subset_prefix(*base_font);
        const bool classic = bare == "ZapfDingbats" || bare == "SymbolMT" || bare == "Dingbats" || bare == "Symbol";
        const bool plus = base_font->find('+') != std::string::npos;
        const Object* descriptor_ref = font->find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        const auto first = first_char_of(*font);
        auto widths_and_ref = widths_of(document, *font);
        if (!first || !widths_and_ref || widths_and_ref->first.empty()) continue;
        const Array& widths = widths_and_ref->first;
        std::string base;
        WidthDifferences differences;
        // For TrueType fonts base and differences stay empty, as their branch below does not read
        // them.
        if (subtype != "TrueType") std::tie(base, differences) = get_simple_encoding_info(document, *font);
        const Dictionary* descriptor = stored_dict(document, *descriptor_ref->as_reference());
        if (descriptor == nullptr ||
            (!descriptor->find("FontFile") && !descriptor->find("FontFile2") && !descriptor->find("FontFile3"))) {
            continue;
        }
        const auto bytes = read_embedded_font_data(document, *descriptor_ref->as_reference());
        if (!bytes) continue;

        std::vector<WidthCorrection> corrections;
        if (subtype == "TrueType") {
            if (!descriptor->find("FontFile2")) continue;
            corrections = compute_symbolic_truetype_width_corrections(*bytes, *first, widths, plus);
            // A subset whose every entry would change is read wrongly, not declared wrongly.
            if (plus && 5 * corrections.size() > 4 * widths.size()) continue;
        } else {
            if (!descriptor->find("FontFile3")) continue;
            if (!classic) {
                // Without any encoding of the font, these corrections are not attempted for names
                // outside the classic ones.
                if (differences.empty() && base.empty()) continue;
                corrections = compute_cff_type1_width_corrections(*bytes, *first, widths, base, differences, plus,
                                                                  nullptr, notdef_width_mirror);
            } else if (plus) {
                continue;
            } else {
                // Collects one width per index. Widths found through the differences are entered
                // first, and emplace below does not overwrite them, so the base encoding only
                // fills in the other indexes.
                std::map<std::size_t, std::int64_t> by_index;
                for (const auto& c :
                     compute_symbolic_difference_width_corrections(*bytes, *first, widths, differences)) {
                    by_index[c.index] = c.width;
                }
                if (!base.empty()) {
                    for (const auto& c : compute_symbolic_cff_encoding_width_corrections(
                             *bytes, *first, widths, base, differences, notdef_width_mirror)) {
                        by_index.emplace(c.index, c.width);
                    }
                }
                for (const auto& [index, width] : by_index) corrections.push_back({index, width});
            }
        }
        if (corrections.empty()) continue;
        Array out = widths;
        for (const auto& c : corrections) {
            if (c.index < out.size()) out[c.index] = Object(c.width);
        }
        // An array behind a reference is replaced in its own object, so fonts that share it see
        // the new widths too; a direct one is set in the font.
        if (const auto ref = widths_and_ref->second) {
            const auto it = document.objects.find(*ref);
            if (it == document.objects.end() || !it->second.is_array()) continue;
            it->second = Object(std::move(out));
        } else {
            (*document.objects.find(id)->second.as_dict_mut())->set("Widths", Object(std::move(out)));
        }
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
