// The pages and form XObjects whose content shows text, as the font steps
// that rewrite shown strings see them: each with the fonts its resources
// name and the streams that hold its operators. One list, one font rule, for
// every step that edits text (.notdef codes of simple and composite fonts,
// re-encodings), so that what one step reads another does not miss.
//
// Nothing here changes the document or reports an error: what cannot be
// read contributes nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

// A page dictionary or a form XObject. A page's font map is its own
// /Resources or, when it has none, the nearest /Pages ancestor's (producers
// put shared resources there); a form never borrows the resources of the
// page that draws it. The flag says which rule the font map follows.
struct ContentContainer {
    enum class Kind { Page, Form };
    Kind kind = Kind::Page;
    ObjectId id;
    bool inherits_resources = true;

    friend bool operator==(const ContentContainer&, const ContentContainer&) = default;
};

// Font resource name (its bytes as UTF-8, invalid pieces replaced) to the
// referenced font dictionary, in the resource dictionary's order; the first
// of two keys that read alike wins.
using ContainerFontMap = std::vector<std::pair<std::string, ObjectId>>;

// The pages in page order, then the forms they reach through /XObject
// (breadth first, each once), then every other form of the document in
// ascending id order (annotation appearances, forms only a pattern names,
// forms nothing draws).
std::vector<ContentContainer> collect_notdef_content_containers(const Document& document);

// The container's fonts by reference (fonts written inline are not
// followed); none when it has no resources, no /Font or no referenced font.
std::optional<ContainerFontMap> resolve_notdef_container_font_map(const Document& document,
                                                                  const ContentContainer& container);
// The same for an id: a form by its own resources, anything else as a page.
std::optional<ContainerFontMap> resolve_notdef_container_font_map(const Document& document, ObjectId container);

// A stream that draws outside the container list, under resources of its
// own: a tiling pattern's content, or a glyph procedure of a Type 3 font
// under that font's /Resources, with the fonts those resources name.
struct OwnResourcesStream {
    ObjectId stream;
    ContainerFontMap fonts;
};
// Those that name a font by reference, patterns and glyph procedures in id
// order of their holders, each stream once.
std::vector<OwnResourcesStream> collect_pattern_and_glyph_streams(const Document& document);

// Fonts written inline in a container's /Font have no object id for the
// font maps to name, so the steps that rewrite text would pass their
// strings over: those steps make them objects first (as the conversion's
// first font step does for every resource map). Whether any was.
bool make_inline_container_fonts_objects(Document& document);

// A page's content streams in order, a form itself; empty for anything else.
std::vector<ObjectId> notdef_content_stream_ids(const Document& document, ObjectId container);

}  // namespace pdf_manip::pdfa_fonts
