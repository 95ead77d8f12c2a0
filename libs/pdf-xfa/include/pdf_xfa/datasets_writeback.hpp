// Filled values back into the document: the datasets packet patched in
// place (each changed value one text patch of the existing XML, so whatever
// the program does not understand survives byte for byte), regenerated from
// the data DOM only when patching is impossible; the form packet patched the
// same way; and the texts stored in the catalog's /AcroForm /XFA entry of the
// writable document, which its owner then saves.
//
// Calling order (the session's): the longest "datasets" packet goes to
// `splice_datasets` with the edits; when that gives none, `regenerate_datasets`
// with that text (or an empty one when there is no packet) and the data DOM.
// The first "form" packet goes to `splice_form_packet` when there are form
// edits, and its text is passed on only when a patch was applied. Presence
// that scripts changed goes through `splice_form_presence`, into that packet
// or into `empty_form_packet` when there is none (then stored with
// `MissingFormPacket::Add`). Then `write_packets_into_pdf`.
//
// Offsets are byte offsets into UTF-8 text; element ranges are the XML
// tree's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_support/xml.hpp"
#include "pdf_xfa/error.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace pdf_xfa::datasets_writeback {

using error::XfaError;

// One replacement of the bytes [start, end) of a source text; start == end inserts.
struct Patch {
    std::string replacement;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Patch&, const Patch&) = default;
};

// A step names an element by its local name and its index (from 0) among
// the element children of that name.
struct PathStep {
    std::string name;
    std::size_t index = 0;
};
using Path = std::vector<PathStep>;

// In both edits the first step names the anchor element itself (its index is not used).
struct SetLeafText {
    Path path;
    std::string value;
};
struct InsertChild {
    Path parent_path;
    std::string name;
    std::string value;
};
using DatasetsEdit = std::variant<SetLeafText, InsertChild>;

struct FormPacketEdit {
    // From the form packet's root element: each step names a child subform,
    // field or exclusion group by its name attribute.
    Path path;
    std::string value;
    // When the target has no value element, insert one holding a text element.
    bool create_if_missing = false;
};

// One element on the way to a node of the saved form, as the form packet's
// reader pairs them: the tag ("subform", "exclGroup", "field" or "draw"), the
// name attribute, and the index (from 0) among the sibling elements it pairs
// with, which are those of the same name whose tags stand for the same kind
// ("subform" and "exclGroup" for one kind, "field", "draw").
struct FormNodeStep {
    std::string tag;
    std::string name;
    std::size_t index = 0;
};

// A node's presence as the form packet records it ("visible", "hidden",
// "invisible", "inactive"), the path running from the packet's root element.
struct FormPresenceEdit {
    std::vector<FormNodeStep> path;
    std::string presence;
};

// Where the AcroForm dictionary lives: its own object, or inline in the catalog.
struct AcroFormIndirect {
    folivane_objkit::object::ObjectId id;
};
struct AcroFormInline {
    folivane_objkit::object::ObjectId catalog;
};
using AcroFormLocation = std::variant<AcroFormIndirect, AcroFormInline>;

// "&" "<" ">" '"' "'" as entity references; everything else copied.
std::string escape_xml(std::string_view text);

// The tag name as written (prefix included) of a text that starts with "<",
// up to the first white space, "/" or ">"; none for an empty text or one that
// does not start with "<".
std::optional<std::string> source_tag_name(std::string_view element_text);

// Applies the patches from the highest start down (stable for equal starts,
// so two insertions at one place come out in reverse order). Overlapping
// patches, or a range that runs backwards or past the text, give none.
std::optional<std::string> apply_patches(std::string_view text, std::vector<Patch> patches);

// The element the path reaches from the anchor, whose local name must be the
// first step's name; none for an empty path or a step that finds nothing.
std::optional<folivane_support::xml::Node> resolve_path(const folivane_support::xml::Node& anchor,
                                                        std::span<const PathStep> path);

// Gives a leaf element the escaped text, keeping its start tag (attributes,
// an xsi:nil included) as written; an empty-closed leaf is rewritten as a
// start and end tag pair. None for an element with child elements.
std::optional<Patch> leaf_set_text_patch(std::string_view source, const folivane_support::xml::Node& element,
                                         std::string_view value);

// Appends <name>escaped value</name> as the last child of the element at
// `range`. None when `name` is not an XML name without colon: a template
// name with a blank or a "<" must not make the packet malformed (the caller
// then regenerates, and the serialiser leaves such a value out).
std::optional<Patch> insert_child_patch(std::string_view source, folivane_support::xml::ByteRange range,
                                        std::string_view name, std::string_view value);

// The datasets text with the edits applied as patches; an unchanged copy for
// no edits (even when the text is not XML). None when the text does not
// parse, a path does not resolve, a target is not a leaf or patches overlap.
std::optional<std::string> splice_datasets(std::string_view text, std::span<const DatasetsEdit> edits);

// The datasets packet written from the data DOM, keeping the existing text
// outside its data element where it can; the fixed wrapper otherwise. When a
// nil value is written, the xsi prefix is declared on the data element unless
// the kept text already declares it there or above. Never fails.
std::string regenerate_datasets(std::string_view existing, const xfa_dom_resolver::data_dom::DataDom& dom);

// The form packet with the edits patched in, and the number of patches
// applied; the unchanged text and 0 when it does not parse or patches
// overlap. An edit whose path finds nothing is skipped.
std::pair<std::string, std::size_t> splice_form_packet(std::string_view text, std::span<const FormPacketEdit> edits);

// The form packet written for a document that has none: an empty form
// element, which the presence edits then fill.
std::string empty_form_packet();

// The form packet with each edit's presence attribute set on the element at
// its path (the attribute's value replaced, or the attribute added to the
// start tag), and the number of edits applied. An element the path does not
// find is added as the last child of its parent, after as many bare
// same-kind siblings as its index needs, so that a reader pairing elements
// with nodes in order meets it at the right node. The unchanged text and 0
// when the text does not parse or patches cannot be built.
std::pair<std::string, std::size_t> splice_form_presence(std::string_view text,
                                                         std::span<const FormPresenceEdit> edits);

// The XDP text with the first element whose local name is `packet_name` (and
// that has a closing tag) replaced by `new_section`; none when there is none.
std::optional<std::string> replace_packet_section(std::string_view xdp, std::string_view packet_name,
                                                  std::string_view new_section);

// A stream of the text, Flate-compressed at level 9 (kept plain when that fails).
folivane_objkit::object::Stream make_packet_stream(std::string_view text);

// Sets /XFA of the AcroForm dictionary. `WritebackFailed` "AcroForm
// dictionary not mutable" or "inline AcroForm dictionary not mutable" when it
// is not where the location says.
std::expected<void, XfaError> set_xfa_entry(folivane_objkit::document::Document& document,
                                            const AcroFormLocation& location, folivane_objkit::object::Object value);

// What becomes of a form text when the /XFA entry holds no form packet:
// dropped, or added as a new packet (a section before the XDP's closing root
// tag, or a "form" pair placed as a new "datasets" pair is).
enum class MissingFormPacket : std::uint8_t { Drop, Add };

// Stores the datasets text (and the form text, when given) in the document's
// /XFA entry: the packet sections of one XDP stream are replaced, or the
// streams of the array's "datasets" and "form" pairs. Every change is worked
// out first and made only when all of it can be: a `WritebackFailed` leaves
// the document as it was.
std::expected<void, XfaError> write_packets_into_pdf(folivane_objkit::document::Document& document,
                                                     std::string_view datasets, std::optional<std::string_view> form,
                                                     MissingFormPacket missing_form = MissingFormPacket::Drop);

}  // namespace pdf_xfa::datasets_writeback
