// The fix-up steps that complete what content streams draw with: the
// resources forms, patterns and Type 3 fonts name without declaring, and
// the transparency groups of pages and forms that paint with transparency.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

namespace pdf_manip::pdfa_fixups {

class FixupContext;

// The category dictionary (/Font, /ExtGState, /ColorSpace, /XObject,
// /Pattern ...) of a dictionary's /Resources: each level a direct
// dictionary or one reference to a dictionary object, never inherited from
// a page-tree parent. Null otherwise. Valid while the document is unchanged.
const folivane_objkit::object::Dictionary* get_named_resource_dict_from_resources(
    const folivane_objkit::object::Dictionary& dict, const folivane_objkit::document::Document& document,
    std::string_view category);
// The same for a stream's dictionary.
const folivane_objkit::object::Dictionary* get_named_resource_dict_from_stream_resources(
    const folivane_objkit::object::Dictionary& stream_dict, const folivane_objkit::document::Document& document,
    std::string_view category);

// Forms and tiling patterns get the fonts, graphics states, colour spaces,
// XObjects and patterns their content names and their resources lack: from
// the resources of the page or form that draws them (where a reader of PDF
// 1.x finds them), a copy of the stream for each drawer that defines a name
// differently, and from elsewhere only when the whole document defines the
// name one way. What stays missing is warned about. Counts the streams that
// received entries.
std::uint64_t propagate_missing_font_resources(FixupContext& context);
// Type 3 fonts without /Resources get those of the last page (by object
// number) that lists them, or /ProcSet [/PDF /ImageB]. Counts fonts.
std::uint64_t fix_type3_font_resources(FixupContext& context);
// Tiling patterns without /Resources given an empty one, then the two
// above. The sum of the three counts.
std::uint64_t fix_content_stream_resources_extra(FixupContext& context);

// The tokens of content as the resource repair reads it: split at space,
// tab, line feed and carriage return only.
std::vector<std::string_view> resource_tokens(std::string_view content);

// Whether one ExtGState category dictionary holds a graphics state that
// paints with transparency (a soft mask, a blend mode other than Normal or
// Compatible, an alpha below 1).
bool extgstate_dict_has_transparency(const folivane_objkit::object::Dictionary& states,
                                     const folivane_objkit::document::Document& document);
// Whether a form XObject paints with transparency: its own group, soft
// mask, graphics states, or the soft masks and groups of what it draws.
bool form_xobject_uses_transparency(const folivane_objkit::object::Dictionary& form,
                                    const folivane_objkit::document::Document& document);
// Whether a group dictionary lacks /S /Transparency or a blending colour
// space, has a device one, or one that is not `target`.
bool group_dict_needs_fix(const folivane_objkit::object::Dictionary& group,
                          const folivane_objkit::object::Object* target);
// The /G forms of the soft masks (/S /Alpha or /Luminosity) in a value.
void mask_forms(const folivane_objkit::document::Document& document, const folivane_objkit::object::Object& value,
                std::set<folivane_objkit::object::ObjectId>& out);
// The blending colour space groups are given: [/ICCBased R] for the first
// PDF/A output intent whose profile exists, else for the lowest-numbered
// stream that is an ICC profile (named as one, /N 3 or 4, "acsp" at byte
// 36). None when the document has neither.
std::optional<folivane_objkit::object::Object> transparency_blending_space(
    const folivane_objkit::document::Document& document);
// Pages that paint with transparency in a document without a PDF/A output
// intent get /Group << /S /Transparency /CS target >>; forms get no new
// group. Existing groups of pages and forms get a sound one (keeping their
// /I and /K); groups of gray or CIE-based soft masks are kept. At PDF/A-1,
// which forbids transparency, nothing is written and each page and form
// that uses it is warned about. Counts groups written or repaired.
std::uint64_t fix_missing_transparency_groups(FixupContext& context);

}  // namespace pdf_manip::pdfa_fixups
