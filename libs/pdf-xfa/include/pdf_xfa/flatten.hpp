// What a merged XFA form needs from the document before it is laid out:
// the presence and extra instances recorded in the saved form packet, the
// images the document carries by name, and the fonts the template asks for,
// whose real widths decide where text wraps. The XFA session's open and
// the flattener both call these.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_support/xml.hpp"
#include "xfa_layout_engine/form.hpp"
#include "xfa_layout_engine/types.hpp"

namespace pdf_xfa::flatten {

using xfa_layout_engine::form::FormNode;
using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::FormTree;
using xfa_layout_engine::form::Presence;

// ---- saved form packet -------------------------------------------------

// New nodes one application may add, as a multiple of the merged tree's
// node count (the same budget scripts get for their clones) and a ceiling.
inline constexpr std::size_t FORM_DOM_CLONE_FACTOR = 4;
inline constexpr std::size_t FORM_DOM_MAX_CLONED_NODES = 100000;

enum class FormDomChangeKind : std::uint8_t {
    // A node's presence was set to a different value.
    Presence,
    // A copy of an instance was added after its last sibling instance.
    InstanceAdded,
    // A page area was marked as instantiated by the saved form.
    PageAreaInstantiated,
};

struct FormDomChange {
    FormDomChangeKind kind = FormDomChangeKind::Presence;
    FormNodeId node = 0;
    std::string name;
    // Presence changes only.
    Presence before = Presence::Visible;
    Presence after = Presence::Visible;
    friend bool operator==(const FormDomChange&, const FormDomChange&) = default;
};

// Whether the saved form element (its tag and name) stands for the child:
// "draw" a Draw or Image node, "field" a Field, "subform" a Subform, Area
// or ExclGroup, "pageSet" a PageSet, "pageArea" a PageArea, any other tag
// nothing; and the names are equal byte for byte. Ids outside the tree
// match nothing.
bool child_matches(std::span<const FormNode> nodes, FormNodeId child, std::string_view tag, std::string_view name);

// Applies the saved form packet to the merged tree below `root`: each of
// its subform, field, exclGroup, draw, pageSet and pageArea elements is
// paired, in order, with the first unclaimed child of the same kind and
// name; its presence attribute is set on that node; a subform element with
// no unclaimed partner left, when a sibling instance of that name exists
// and `add_instances` is true, gets a copy of the first such instance with
// the presence values it was merged with (made as script clones are: deep,
// lookup keys cleared, bound to no data node) inserted after the last one;
// an exclGroup element pairs as a subform does; every page area a pageArea
// element pairs with is marked `runtime_instantiated`, unless the packet
// lists it more than once (the saved layout repeated it for overflowing
// content, which must flow again). With `restrict_to` set only nodes inside
// that subtree change. At most FORM_DOM_CLONE_FACTOR x the tree's node
// count new nodes (and FORM_DOM_MAX_CLONED_NODES) are added; the rest of
// the instances are left out with a warning. A packet that does not parse
// changes nothing and gives no change.
std::vector<FormDomChange> apply_form_dom_presence(FormTree& tree, FormNodeId root, std::string_view form_text,
                                                   std::optional<FormNodeId> restrict_to, bool add_instances);

// The element of a parsed form packet that stands for the form's root: the
// packet's root element, or, in a whole XDP text, the root's first <form>
// child (the root element itself when it has none). The reader above and
// the presence write-back pair elements from here.
folivane_support::xml::Node form_packet_root(const folivane_support::xml::Document& doc);

// ---- embedded images ---------------------------------------------------

inline constexpr std::size_t MAX_EMBEDDED_IMAGE_BYTES = 64 * 1024 * 1024;
inline constexpr std::size_t MAX_EMBEDDED_IMAGES_TOTAL = 256 * 1024 * 1024;
inline constexpr std::size_t MAX_NAME_TREE_DEPTH = 32;

using ImageMap = absl::flat_hash_map<std::string, std::vector<std::uint8_t>>;

// The decoded streams of the catalog's /Names /XFAImages entries and of the
// /EF /F streams of its /Names /EmbeddedFiles entries, by entry name (the
// first entry of a name wins, XFAImages before EmbeddedFiles). Entries that
// are no stream, do not decode, or decode past MAX_EMBEDDED_IMAGE_BYTES are
// skipped with a warning, and so is every entry once
// MAX_EMBEDDED_IMAGES_TOTAL bytes are taken. Empty when there are none.
ImageMap extract_embedded_images(const folivane_objkit::document::Document& document);

// ---- template fonts ----------------------------------------------------

// Where a typeface was found, in the order they are tried.
enum class FontSource : std::uint8_t { Embedded, Folder, Fontconfig, BuiltIn };
// "embedded", "folder", "fontconfig", "built-in".
std::string_view font_source_name(FontSource source);

// A typeface as the template's font elements name it.
struct FontKey {
    std::string typeface;
    bool bold = false;
    bool italic = false;
    friend auto operator<=>(const FontKey&, const FontKey&) = default;
};

struct ResolvedFont {
    FontSource source = FontSource::BuiltIn;
    // The file (folder, fontconfig), the built-in file name, or "N G" the
    // font program's object id (embedded).
    std::string origin;
    // The face's own family and style names as FreeType reads them.
    std::string family_name;
    std::string style_name;
    // Advance widths by code point in 1/1000 em (not font units), one table
    // per face shared by every node that uses it. A code point the cmap
    // does not map takes the width of glyph 0.
    std::shared_ptr<const std::vector<std::uint16_t>> widths;
    std::uint16_t units_per_em = 1000;
    // In font units, from hhea (OS/2 when hhea has none).
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
};

using ResolvedFonts = std::map<FontKey, ResolvedFont>;

// The typefaces (with weight and posture) the template's font elements name,
// in document order, each once, with the generic family each one falls back
// to (its genericFamily attribute, else the family its name suggests).
struct TemplateFont {
    FontKey key;
    xfa_layout_engine::types::FontFamily generic = xfa_layout_engine::types::FontFamily::SansSerif;
};
std::vector<TemplateFont> template_fonts(std::string_view template_text);

// Each typeface of the template resolved, trying in order: a font program
// embedded in the PDF (AcroForm /DR and the pages' /Resources), a file in
// the folder XFA_FONT_CACHE names, fontconfig's best match when its family
// is the typeface, and the built-in Liberation face of the generic family.
// A face FreeType refuses, or one without a Unicode cmap, is passed over
// with a warning. PDF bytes that do not load only skip the first step. An
// encrypted document is read with `password` (none: the empty password), so
// its embedded fonts count as those of a plain one.
ResolvedFonts resolve_template_fonts(std::string_view template_text, std::span<const std::uint8_t> pdf_bytes,
                                     std::optional<std::string_view> password = std::nullopt);
// The same over a document already loaded (and decrypted); none skips the
// embedded step.
ResolvedFonts resolve_template_fonts_in_document(std::string_view template_text,
                                                 const folivane_objkit::document::Document* document);

// The metrics of one font file (widths scaled to 1/1000 em), or none when
// FreeType refuses it or it has no Unicode cmap.
std::optional<ResolvedFont> read_font_metrics(std::span<const std::uint8_t> font_file, long face_index = 0);

// fontconfig's best match for the typeface: the file and face index, and
// whether its family is the typeface (compared without case), as the
// fontconfig step of `resolve_template_fonts` sees it. None when fontconfig
// is not usable or matches nothing.
struct FontconfigMatch {
    std::string file;
    int index = 0;
    std::string family;
    bool family_matches = false;
};
std::optional<FontconfigMatch> fontconfig_match(const FontKey& key);

// Stores each font's shared widths, units_per_em, ascender and descender in
// the FontMetrics of every node whose typeface, weight ("bold") and posture
// ("italic") match its key. Returns the number of nodes changed.
std::size_t inject_resolved_metrics(FormTree& tree, const ResolvedFonts& fonts);

}  // namespace pdf_xfa::flatten
