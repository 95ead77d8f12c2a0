/*
 * Gives Type 1 fonts a blank space glyph when code 32 reaches no glyph in their bare CFF program.
 * A first pass collects those fonts under the id of their program stream, each with the width it
 * declares for code 32. A second pass adds the glyph where the fonts of one program agree on that
 * width, then compresses the program again. The first pass changes nothing, so reachability and
 * widths are read from the document as it was before the first added glyph.
 */
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/notdef.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"
#include "pdfa_fixups/objects.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {
namespace cff_missing_space_impl {

using notdef_internal::dict_at;
using notdef_internal::resolved;

// Objects are held by id, not by pointer, because the descriptor is looked up again after the
// document has been changed.
struct Candidate {
    ObjectId font;
    ObjectId descriptor;
    double width = 0.0;
};

// Whether code 32 of the font reaches a glyph of its bare CFF program.
bool reaches_space(const Document& document, const Dictionary& font, std::span<const std::uint8_t> program,
                   const cff_parser::cff::Table& table) {
    const auto [base, differences] = get_simple_encoding_info(document, font);
    std::optional<std::string> name;
    if (const auto it = differences.find(32); it != differences.end()) {
        name = it->second;
    } else {
        name = cff_pdf_base_glyph_name(32, base);
    }
    // A CID-keyed program identifies its glyphs by number, so a name search applies only to the
    // other kind.
    if (name && *name != ".notdef" && !table.is_cid())
        for (std::uint32_t g = 0; g < table.glyph_count; ++g)
            if (table.glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(g)}) == *name) return true;
    // The program's own encoding is asked even when the font names a glyph the program lacks. The
    // space counts as missing only when these lookups fail too; glyph 0 is .notdef and does not
    // count as reached.
    const auto own = parse_cff_encoding_map(program);
    if (const auto it = own.find(32); it != own.end() && it->second != 0) return true;
    const auto glyph = table.glyph_index(32);
    return glyph && glyph->value != 0;
}

// The width the font declares for code 32: its /Widths entry, else the
// descriptor's /MissingWidth, else 0.
double declared_width(const Document& document, const Dictionary& font, const Dictionary& descriptor) {
    const Object* first = resolved(document, font.find("FirstChar"));
    const std::int64_t f = first != nullptr && first->is_integer() ? *first->as_i64() : 0;
    const Object* widths = resolved(document, font.find("Widths"));
    // With /FirstChar 30 the entry for code 32 sits at index 2, so the array needs at least three
    // entries.
    if (const Array* array = widths != nullptr ? widths->if_array() : nullptr;
        array != nullptr && f <= 32 && 32 - f < static_cast<std::int64_t>(array->size())) {
        const Object* entry = resolved(document, &(*array)[static_cast<std::size_t>(32 - f)]);
        // An entry that exists but is no number gives 0 here; /MissingWidth is consulted only for
        // a code outside the array.
        if (entry == nullptr || (!entry->is_integer() && !entry->is_real())) return 0.0;
        const auto v = entry->as_float();
        return v && std::isfinite(*v) ? *v : 0.0;
    }
    const Object* missing = descriptor.find("MissingWidth");
    if (missing != nullptr && (missing->is_integer() || missing->is_real()))
        if (const auto v = missing->as_float(); v && std::isfinite(*v)) return *v;
    return 0.0;
}

}  // namespace cff_missing_space_impl
}  // namespace

// Returns the number of fonts given a glyph, which can exceed the number of programs when fonts
// share one.
std::uint64_t fix_cff_subset_missing_space(Document& document) {
    using namespace cff_missing_space_impl;
    // Grouped by program, in ascending id order of the programs and fonts,
    // so that the output does not depend on a map's order.
    std::map<ObjectId, std::vector<Candidate>> groups;
    for (const ObjectId id : pdfa_fixups::objects::snapshot(document)) {
        const Dictionary* font = dict_at(document, id);
        if (font == nullptr) continue;
        const auto subtype = get_name(*font, "Subtype");
        if (subtype != "Type1" && subtype != "MMType1") continue;
        // Descriptor and program must both be references, since the grouping and the second pass
        // work with their ids.
        const Object* descriptor_ref = font->find("FontDescriptor");
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) continue;
        const Dictionary* descriptor = dict_at(document, *descriptor_ref->as_reference());
        const Object* file = descriptor != nullptr ? descriptor->find("FontFile3") : nullptr;
        if (file == nullptr || !file->is_reference()) continue;
        const auto program = read_embedded_font_data(document, *descriptor_ref->as_reference());
        const auto table = program ? cff_parser::cff::Table::parse(*program) : std::nullopt;
        if (!table || reaches_space(document, *font, *program, *table)) continue;
        groups[*file->as_reference()].push_back(
            {id, *descriptor_ref->as_reference(), declared_width(document, *font, *descriptor)});
    }
    std::uint64_t count = 0;
    for (const auto& [file, candidates] : groups) {
        // Fonts that share a program and disagree on the space's width
        // cannot both be right about one glyph.
        bool agree = true;
        // A group exists only once a font was pushed into it, so front() is valid. The tolerance
        // is practically exact: 250 and 250.5 disagree, and the whole group is skipped.
        for (const Candidate& c : candidates)
            agree = agree && std::abs(c.width - candidates.front().width) <= std::numeric_limits<double>::epsilon();
        if (!agree) continue;
        for (const Candidate& c : candidates) {
            if (!add_blank_space_glyph(document, c.font, c.width)) continue;
            ++count;
            // The program is stored compressed again, as subsetting will.
            const Dictionary* descriptor = dict_at(document, c.descriptor);
            // The reference is read afresh, so that the stream compressed is the one the
            // descriptor names after the glyph was added.
            const Object* now = descriptor != nullptr ? descriptor->find("FontFile3") : nullptr;
            if (now == nullptr || !now->is_reference()) continue;
            auto it = document.objects.find(*now->as_reference());
            if (it != document.objects.end() && it->second.if_stream() != nullptr)
                (void)it->second.if_stream()->compress_with_level(9);
        }
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
