/*
 * Moves the blank glyph that a Type0 font shows with code 0 away from CID 0, which is .notdef. For
 * each font that qualifies, glyph 0 of its CFF program is duplicated under a new CID, and an
 * embedded CMap in place of Identity-H sends code 0 there while other codes keep their CID. The
 * new CID is chosen above the highest one in the descendant's /W, which also receives its width.
 * Fonts can share a program or a descendant, so the main loop remembers both: a program is
 * duplicated once and a descendant's /W extended once. The checks of a font come before its
 * changes.
 */
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/content.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdfa_fixups/objects.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {
namespace blank_cid_zero_impl {

using notdef_internal::dict_at;

// The highest CID a /W array covers (0 for none); none when an entry is
// not of the two forms or is cut short.
std::optional<std::uint32_t> highest_w_cid(const Document& document, const Dictionary& cid_font) {
    // No /W gives 0, so the new CID is sought from 1 up. Two entry forms are walked: `c [w1 w2
    // ...]` takes two elements and `first last w` takes three. For `0 [500 600] 10 20 500` the
    // first entry reaches CID 1, the second 20, and the result is 20.
    const Object* w = cid_font.find("W");
    if (w == nullptr) return 0;
    const Object* value = notdef_internal::resolved(document, w);
    const Array* array = value != nullptr ? value->if_array() : nullptr;
    if (array == nullptr) return std::nullopt;
    std::int64_t highest = 0;
    for (std::size_t i = 0; i < array->size();) {
        const Object& first = (*array)[i];
        if (!first.is_integer() || i + 1 >= array->size()) return std::nullopt;
        const std::int64_t c = *first.as_i64();
        const Object& second = (*array)[i + 1];
        if (const Array* run = second.if_array()) {
            // An empty run covers no CID, not even c itself.
            if (!run->empty())
                highest = std::max<std::int64_t>(highest, c + static_cast<std::int64_t>(run->size()) - 1);
            i += 2;
            continue;
        }
        if (!second.is_integer() || i + 2 >= array->size()) return std::nullopt;
        highest = std::max(highest, *second.as_i64());
        i += 3;
    }
    // The caller asks for highest + 1 as a 16-bit CID, so 65534 is the last value that leaves room
    // for one more.
    if (highest < 0 || highest > 65534) return std::nullopt;
    return static_cast<std::uint32_t>(highest);
}

std::optional<Bytes> cmap_stream_content(const std::string& name, const Dictionary& system_info, std::uint16_t cid) {
    std::string text = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    // The dictionary goes through the content encoder as the operand of a `def`, which writes it
    // in PDF syntax with its strings escaped; the text around it is put together by hand.
    folivane_objkit::content::Content line;
    line.operations.emplace_back(
        "def", folivane_objkit::content::Operands{Object::name("CIDSystemInfo"), Object(system_info)});
    const auto encoded = line.encode();
    if (!encoded) return std::nullopt;
    text.append(encoded->begin(), encoded->end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Two ranges cover the whole two-byte code space. With cid 21, code 0000 gives CID 21, while
    // 0001 to FFFF start at CID 1 and so map to themselves, as under Identity-H.
    text += "\n/CMapName /" + name +
            " def\n/CMapType 1 def\n/WMode 0 def\n1 begincodespacerange\n<0000> <FFFF>\n"
            "endcodespacerange\n2 begincidrange\n<0000> <0000> " +
            std::to_string(cid) +
            "\n<0001> <FFFF> 1\nendcidrange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return Bytes(text.begin(), text.end());
}

}  // namespace blank_cid_zero_impl
}  // namespace

std::uint64_t fix_blank_cid_zero(Document& document) {
    using namespace blank_cid_zero_impl;
    // By program stream: the CID its duplicate got and the width of glyph 0. A later font with the
    // same program takes these instead of duplicating the glyph again.
    std::map<ObjectId, std::pair<std::uint16_t, std::int64_t>> programs;
    // Descendants whose /W already lists the new CID.
    std::set<ObjectId> fixed;
    std::uint64_t count = 0;
    // The loop adds CMap objects to the document, so it walks a snapshot of the ids.
    for (const ObjectId id : pdfa_fixups::objects::snapshot(document)) {
        const Dictionary* font = dict_at(document, id);
        if (font == nullptr || get_name(*font, "Subtype") != "Type0") continue;
        if (!tounicode_whitespace_cids(document, *font).codes.contains(0)) continue;
        const Object* encoding = font->find("Encoding");
        // Only under Identity-H is a code its own CID, which the new CMap relies on for the codes
        // above 0. A font done before has a CMap reference here instead of a name, so a second run
        // passes it by.
        if (encoding == nullptr || encoding->if_name() == nullptr || *encoding->if_name() != "Identity-H") continue;
        const auto descendant = type0_descendant_id(document, *font);
        const Dictionary* cid_font = descendant ? dict_at(document, *descendant) : nullptr;
        if (cid_font == nullptr || get_name(*cid_font, "Subtype") != "CIDFontType0") continue;
        const Object* descriptor_ref = cid_font->find("FontDescriptor");
        const Dictionary* descriptor = descriptor_ref != nullptr && descriptor_ref->is_reference()
                                           ? dict_at(document, *descriptor_ref->as_reference())
                                           : nullptr;
        const Object* file_ref = descriptor != nullptr ? descriptor->find("FontFile3") : nullptr;
        if (file_ref == nullptr || !file_ref->is_reference()) continue;
        const ObjectId file = *file_ref->as_reference();
        const Object* info_value = cid_font->find("CIDSystemInfo");
        if (info_value != nullptr && info_value->is_reference())
            info_value = stored_object(document, *info_value->as_reference());
        if (info_value == nullptr || info_value->if_dict() == nullptr) continue;
        // Held as a copy, because it is used again after objects have been added to the document.
        const Dictionary system_info = *info_value->if_dict();
        const auto highest = highest_w_cid(document, *cid_font);
        if (!highest) continue;
        std::optional<Bytes> new_program;
        std::uint16_t new_cid = 0;
        std::int64_t width = 0;
        if (const auto cached = programs.find(file); cached != programs.end()) {
            std::tie(new_cid, width) = cached->second;
        } else {
            const auto program = read_embedded_font_data(document, *descriptor_ref->as_reference());
            const auto table = program ? cff_parser::cff::Table::parse(*program) : std::nullopt;
            const auto w = table ? table->glyph_width_f64(cff_parser::GlyphId{0}) : std::nullopt;
            if (!w) continue;
            // The matrix brings the advance to thousandths of text space: 1024 units at a scale of
            // 1/2048 become 500. A scale of practically zero would wipe out the width, so the raw
            // value is used then.
            const double m = table->glyph_fd_matrix(cff_parser::GlyphId{0})[0];
            const double scaled = std::abs(m) > std::ldexp(1.0, -52) ? m * 1000.0 * *w : *w;
            width = std::isfinite(scaled) ? static_cast<std::int64_t>(std::round(scaled)) : 0;
            auto duplicated = cff_append::duplicate_blank_cid_zero(*program, static_cast<std::uint16_t>(*highest + 1));
            if (!duplicated) continue;
            new_program = std::move(duplicated->first);
            new_cid = duplicated->second;
        }
        const CidWidth zero{0, width};
        // The duplicate will be declared with the program's width, so the width declared for CID 0
        // has to agree with it, or the text would advance differently.
        if (!check_cid_widths_match(document, *descendant, std::span<const CidWidth>(&zero, 1))) continue;
        // A CID taken from the cache may lie inside this descendant's own /W: if the program got
        // 21 and this /W reaches 30, the font is left alone. A descendant already in `fixed` is
        // exempt, since its /W now ends at the new CID itself.
        if (!fixed.contains(*descendant) && new_cid <= *highest) continue;
        const std::string name = "PdfABlankZero" + std::to_string(id.number);
        auto content = cmap_stream_content(name, system_info, new_cid);
        if (!content) continue;
        Dictionary cmap_dict;
        cmap_dict.set("Type", Object::name("CMap"));
        cmap_dict.set("CMapName", Object::name(name));
        cmap_dict.set("CIDSystemInfo", Object(system_info));
        cmap_dict.set("WMode", Object(std::int64_t{0}));
        Stream cmap(std::move(cmap_dict), std::move(*content));
        cmap.allows_compression = false;
        // No `continue` follows from here on, so none can leave a font with only part of its
        // changes.
        const ObjectId cmap_id = document.add_object(Object(std::move(cmap)));
        if (new_program) {
            auto it = document.objects.find(file);
            if (it != document.objects.end() && it->second.if_stream() != nullptr)
                it->second.if_stream()->set_plain_content(std::move(*new_program));
        }
        // Recorded only now: a font that failed a check above leaves no entry for a program that
        // was never replaced.
        programs[file] = {new_cid, width};
        if (!fixed.contains(*descendant)) {
            if (Dictionary* d = pdfa_fixups::objects::stored_dict_mut(document, *descendant)) {
                // The widths are copied into a new direct array, so a /W array that other fonts
                // refer to keeps its content.
                Array w;
                if (const Object* old = notdef_internal::resolved(document, d->find("W")); old && old->if_array())
                    w = *old->if_array();
                // Appends the entry `new_cid [width]`, for example `21 [500]`.
                w.push_back(Object(static_cast<std::int64_t>(new_cid)));
                w.push_back(Object(Array{Object(width)}));
                d->set("W", Object(std::move(w)));
            }
            fixed.insert(*descendant);
        }
        // Each Type0 font gets its own CMap, even when it shares its descendant with another.
        if (Dictionary* t0 = pdfa_fixups::objects::stored_dict_mut(document, id)) t0->set("Encoding", Object(cmap_id));
        name_the_duplicate_in_tounicode(document, id, new_cid);
        ++count;
    }
    if (count > 0) fix_cidset(document);
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
