// The embedded font programs of a redacted document, cut again to the glyphs
// its remaining text draws. A subset font keeps the outline and the
// character of every glyph it was made with: after a redaction the glyphs
// only the removed text drew still sit in the program, and its cmap still
// names their characters in code order, so the removed word can be read
// back from the font alone (two characters of a CJK word side by side in a
// format 4 table are the word's UTF-16 bytes).
//
// The subset programs the redacted pages use (reached through the pages'
// resources, forms and annotation appearances) are subset again by the
// conversion's own subsetter over what each font still shows in the whole
// document, and their cmap subtables lose every mapping to a glyph no longer
// kept. A whole program holds every glyph of its face whatever the text, so
// it tells nothing of the removed words and stays as it is: a font named
// with a subset tag is a subset; an untagged program is whole when it draws
// more glyphs beyond the text than within it, and more than a small face
// holds. Glyph ids never change, so widths, encodings,
// ToUnicode maps and the text every other word extracts to stay as they
// are. Whatever cannot be read with certainty stays whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace pdf_redact::font_resubset {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::ObjectId;

struct ResubsetReport {
    // Programs replaced by their cut.
    std::size_t programs_cut = 0;
    // Programs left whole, with the reason (in program order).
    std::vector<std::pair<ObjectId, std::string>> kept_whole;
    // ToUnicode maps the redacted pages' fonts share with other pages that
    // lost the codes nothing draws any more.
    std::size_t maps_trimmed = 0;
};

// The programs of the fonts reached from the pages' resources (inherited),
// their forms and patterns, and their annotations' appearances; at most
// pdfa_subset::MAX_WALK_DEPTH levels of nesting are followed.
std::vector<ObjectId> programs_of_pages(const Document& document, std::span<const ObjectId> pages);

// What a page's content shows in each of its fonts, read from operations a
// caller has parsed already (a redaction's written content), with what it
// was read from, so that a later cut takes it instead of reading the page
// again while the page's content streams and fonts are still those.
struct PageCodes;
using KnownPages = std::map<ObjectId, std::shared_ptr<const PageCodes>>;

// The codes page `page` shows through `pieces`, exactly the operations its
// joined content streams decode to, read as one list; none when an operand
// is not of the kind its operator reads, or a content stream is missing.
std::shared_ptr<const PageCodes> page_codes(
    const Document& document, ObjectId page,
    std::span<const std::span<const folivane_objkit::content::Operation>> pieces);

// Cuts each of those programs to what the document still shows, and trims
// the ToUnicode maps the pages' fonts share with other pages to the codes
// the document still draws in them. Every content of the document is read
// for it, but for the `known` pages whose content and fonts are still
// those their codes were read from.
// `originals`, when given, receives each object replaced as it was, so that
// a caller writing a file can give the document its own back.
ResubsetReport resubset_fonts_of_pages(
    Document& document, std::span<const ObjectId> pages,
    std::vector<std::pair<ObjectId, folivane_objkit::object::Object>>* originals = nullptr,
    const KnownPages* known = nullptr);

// The TrueType program with every cmap mapping to a glyph outside `kept`
// dropped (formats 0, 4, 6 and 12; other subtables are copied), the table
// directory and checksums rebuilt; none when nothing changed or the cmap
// cannot be read.
std::optional<Bytes> prune_cmap(std::span<const std::uint8_t> program, const pdf_manip::pdfa_subset::GlyphSet& kept);

}  // namespace pdf_redact::font_resubset
