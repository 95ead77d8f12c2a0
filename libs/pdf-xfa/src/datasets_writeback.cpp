/*
 * Writes changed XFA data back into a PDF. The datasets and form texts are edited as text: a parse
 * serves to find byte ranges, each change becomes a patch over the parsed source, and
 * apply_patches builds the result, so bytes outside the patches stay as they were. When the data
 * is regenerated instead, the data DOM's serialisation replaces the content of the data element.
 * The finished packets go to write_packets_into_pdf, which handles an /XFA array or a single
 * stream and collects its changes in a plan before it touches the document.
 */
#include "pdf_xfa/datasets_writeback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "folivane_support/text.hpp"
#include "pdf_xfa/flatten.hpp"

namespace pdf_xfa::datasets_writeback {

namespace xml = folivane_support::xml;
using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using xfa_dom_resolver::data_dom::DataDom;

namespace {

constexpr std::string_view XFA_DATA_NAMESPACE = "http://www.xfa.org/schema/xfa-data/1.0/";

std::unexpected<XfaError> failed(std::string text) {
    return std::unexpected(XfaError(error::WritebackFailed{std::move(text)}));
}

// The node limit is lifted, so the size of a packet alone does not make it fail. The document
// holds its own copy of the text, and node ranges count in that copy. Callers therefore slice and
// patch doc->source(), and keep the document alive while they hold views or nodes from it.
std::optional<xml::Document> parse_xml(std::string_view text) {
    auto doc = xml::parse(std::string(text), xml::ParseOptions{std::numeric_limits<std::size_t>::max()});
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// Where the tag name that starts at `from` ends: the first white space
// (Unicode), "/" or ">".
std::size_t tag_name_end(std::string_view text, std::size_t from) {
    // For the text "<xfa:data a" and from = 1 the result is 9, the offset of the blank. A name
    // that runs to the end of the text gives text.size(), so the result always works as the end of
    // a substring.
    std::size_t i = from;
    while (i < text.size()) {
        if (text[i] == '/' || text[i] == '>') break;
        std::string_view rest = text.substr(i);
        const auto c = folivane_support::text::next_utf8(rest);
        if (c && folivane_support::text::is_white_space(*c)) break;
        // next_utf8 moves "rest" past what it read, so the length still left gives the offset of
        // the next character, also after one of several bytes.
        i = text.size() - rest.size();
    }
    return i;
}

// The start tag's ">" within an element's text: the first one outside quotes.
std::optional<std::size_t> start_tag_end(std::string_view element) {
    // An attribute value may hold a bare ">", so quotes have to be tracked. In <a t="x>y"> the
    // result is 10, not the 7 of the ">" inside the value. The other kind of quote within a value
    // is plain text, which is why the opening quote is remembered rather than a flag.
    char quote = 0;
    for (std::size_t i = 0; i < element.size(); ++i) {
        const char c = element[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::nullopt;
}

// "gt" has to be the offset start_tag_end gave for this same text; the test for zero guards the
// look at the character before it.
bool is_empty_closed(std::string_view element, std::size_t gt) { return gt > 0 && element[gt - 1] == '/'; }

// The start tag before its ">" without the closing "/" and trailing blanks.
std::string_view empty_closed_head(std::string_view element, std::size_t gt) {
    // For <a b="1" /> this leaves <a b="1", to which callers add ">", the content and an end tag.
    // Attributes are kept exactly as written.
    std::string_view head = element.substr(0, gt);
    while (head.ends_with('/')) head.remove_suffix(1);
    return folivane_support::text::trim_end_unicode_ws(head);
}

// The element's text from its "<" through its end tag, as a view into "source". Offsets found in
// it are relative, so callers add range->start to get offsets for a Patch. A node without a range,
// or with an empty or outlying one, gives none instead of a bad substring.
std::optional<std::string_view> element_text(std::string_view source, const xml::Node& element) {
    const auto range = element.range();
    if (!range || range->start >= range->end || range->end > source.size()) return std::nullopt;
    return source.substr(range->start, range->end - range->start);
}

bool has_child_element(const xml::Node& element) {
    for (auto c = element.first_child(); c; c = c->next_sibling())
        if (c->is_element()) return true;
    return false;
}

// Puts `content` into the element at `range` as its last content: before its
// last "</", or by rewriting an empty-closed element as a start and end tag pair.
std::optional<Patch> insert_content_patch(std::string_view source, xml::ByteRange range, std::string_view content) {
    // The content is inserted as it stands, so the caller must have escaped the texts in it. For
    // "<a></a>" at offset 10 the start tag ends at 2 and "</" is at 3, which gives a patch of no
    // width at 13. For "<a/>" the patch covers the whole element instead.
    if (range.start >= range.end || range.end > source.size()) return std::nullopt;
    const std::string_view element = source.substr(range.start, range.end - range.start);
    const auto gt = start_tag_end(element);
    if (!gt) return std::nullopt;
    if (is_empty_closed(element, *gt)) {
        const auto tag = source_tag_name(element);
        if (!tag) return std::nullopt;
        return Patch{fmt::format("{}>{}</{}>", empty_closed_head(element, *gt), content, *tag), range.start, range.end};
    }
    // The last "</" belongs to the element's own end tag, since those of its descendants come
    // before it. It has to lie behind the start tag, otherwise the text does not have the expected
    // shape and no patch is made.
    const std::size_t close = element.rfind("</");
    if (close == std::string_view::npos || close <= *gt) return std::nullopt;
    return Patch{std::string(content), range.start + close, range.start + close};
}

// The first element strictly below `node` in document order named `name`.
std::optional<xml::Node> first_descendant_named(const xml::Document& doc, const xml::Node& node,
                                                std::string_view name) {
    // The ids of a subtree are contiguous and subtree_end() is one past the last, so a plain count
    // upwards visits the descendants without recursion.
    const xml::NodeId end = node.subtree_end();
    for (xml::NodeId id = node.id() + 1; id < end; ++id) {
        // Nodes of one document are numbered in document order.
        const xml::Node n = doc.node(id);
        if (n.is_element() && n.local_name() == name) return n;
    }
    return std::nullopt;
}

// Whether the start tag of the element or of one above it declares the xsi prefix.
bool declares_xsi_in_scope(std::string_view source, std::optional<xml::Node> element) {
    // A prefix declared on an ancestor holds for the elements below it, so the walk goes up until
    // an element declares it or there is no element left. An ancestor whose text can't be taken is
    // passed over.
    for (; element && element->is_element(); element = element->parent()) {
        const auto text = element_text(source, *element);
        if (!text) continue;
        const auto gt = start_tag_end(*text);
        std::string_view tag = text->substr(0, gt.value_or(text->size()));
        for (std::size_t at = tag.find("xmlns:xsi"); at != std::string_view::npos; at = tag.find("xmlns:xsi", at + 1)) {
            // The 9 is the length of "xmlns:xsi". Demanding "=" next, after optional blanks, keeps
            // a longer prefix that merely begins with xsi from counting.
            std::string_view rest = folivane_support::text::trim_start_unicode_ws(tag.substr(at + 9));
            if (rest.starts_with('=')) return true;
        }
    }
    return false;
}

}  // namespace

// Callers put the result into element text as well as between the double quotes of name and
// presence attributes, so a change to the escaping affects both uses.
std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    xfa_dom_resolver::data_dom::append_escaped(out, text);
    return out;
}

// Gives the name with its prefix, such as "xfa:data", where local_name() would give only "data".
// An end tag written for a reopened element must repeat the prefix, or the XML is no longer
// well-formed. The name can come out empty, which callers that care test for.
std::optional<std::string> source_tag_name(std::string_view element_text) {
    if (!element_text.starts_with('<')) return std::nullopt;
    return std::string(element_text.substr(1, tag_name_end(element_text, 1) - 1));
}

std::optional<std::string> apply_patches(std::string_view text, std::vector<Patch> patches) {
    // With the highest start first, each patch need only be compared with its successor: it must
    // not start before the successor ends. Patches 5..8 and 3..6 overlap because 5 < 6, and then
    // nothing is applied. Patches that merely touch, such as 5..8 and 3..5, are fine.
    std::stable_sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.start > b.start; });
    for (std::size_t i = 0; i + 1 < patches.size(); ++i)
        if (patches[i].start < patches[i + 1].end) return std::nullopt;
    // Replacing from the end leaves the lower offsets valid, so every range
    // is one of the original text; the result is built in one forward pass
    // (lowest first, so insertions at one place come out in reverse order).
    std::size_t size = text.size();
    // Checks the ranges and sums up the final length in one go, so that the output is allocated
    // once. A range that is reversed or runs past the text rejects the whole set.
    for (const auto& p : patches) {
        if (p.end < p.start || p.end > text.size()) return std::nullopt;
        size = size - (p.end - p.start) + p.replacement.size();
    }
    std::string out;
    out.reserve(size);
    std::size_t at = 0;
    // The patches are in descending order, so the reverse walk goes forward through the text: copy
    // the gap since the last patch, add the replacement, continue at the end of the range.
    for (auto it = patches.rbegin(); it != patches.rend(); ++it) {
        out.append(text, at, it->start - at);
        out += it->replacement;
        at = it->end;
    }
    out.append(text, at);
    return out;
}

namespace {

// The element children of one parent with one local name, found once: a
// splice of many edits under one large group then walks that group once.
class ChildIndex {
public:
    const std::vector<xml::Node>& children(const xml::Node& parent, std::string_view name) {
        // An empty optional means that this parent and name were not looked up yet, while an empty
        // vector means that they were and nothing matched. The returned reference stays valid when
        // later lookups grow the map, since an unordered_map does not move its elements.
        auto& slot = cache_[Key{parent.id(), std::string(name)}];
        if (!slot) {
            slot.emplace();
            for (auto c = parent.first_child(); c; c = c->next_sibling())
                if (c->is_element() && c->local_name() == name) slot->push_back(*c);
        }
        return *slot;
    }

private:
    // Node ids identify a parent only within one document, so one index must not serve two of
    // them.
    struct Key {
        xml::NodeId parent;
        std::string name;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            // The parent's id is mixed in so that the same name below many parents, as in repeated
            // rows, spreads over the buckets.
            return std::hash<std::string>()(k.name) ^ (static_cast<std::size_t>(k.parent) * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_map<Key, std::optional<std::vector<xml::Node>>, Hash> cache_;
};

std::optional<xml::Node> resolve_path_with(const xml::Node& anchor, std::span<const PathStep> path, ChildIndex* index) {
    // The first step names the anchor itself and its index is not looked at; the descent starts
    // with the second. The path data, row at 2, qty at 0 asks for an anchor named "data", then its
    // third "row", then the first "qty" in that. An empty path resolves to nothing.
    if (path.empty() || anchor.local_name() != path.front().name) return std::nullopt;
    xml::Node current = anchor;
    for (const auto& step : path.subspan(1)) {
        std::optional<xml::Node> found;
        // Both branches count only element children with the step's local name, so they find the
        // same node. The index pays off when many edits share a parent; without one the scan stops
        // at the match.
        if (index) {
            const auto& named = index->children(current, step.name);
            if (step.index < named.size()) found = named[step.index];
        } else {
            std::size_t count = 0;
            for (auto c = current.first_child(); c && !found; c = c->next_sibling()) {
                if (!c->is_element() || c->local_name() != step.name) continue;
                if (count++ == step.index) found = *c;
            }
        }
        if (!found) return std::nullopt;
        current = *found;
    }
    return current;
}

}  // namespace

std::optional<xml::Node> resolve_path(const xml::Node& anchor, std::span<const PathStep> path) {
    return resolve_path_with(anchor, path, nullptr);
}

std::optional<Patch> leaf_set_text_patch(std::string_view source, const xml::Node& element, std::string_view value) {
    // Everything between the tags gets replaced, so an element with child elements is refused, or
    // its whole subtree would be lost.
    if (has_child_element(element)) return std::nullopt;
    const auto range = element.range();
    const auto text = element_text(source, element);
    if (!range || !text) return std::nullopt;
    const auto gt = start_tag_end(*text);
    if (!gt) return std::nullopt;
    const std::string escaped = escape_xml(value);
    // An empty-closed element has no content range to replace, so it is rewritten as a whole:
    // <qty/> set to 7 becomes <qty>7</qty>, with the attributes kept.
    if (is_empty_closed(*text, *gt)) {
        const auto tag = source_tag_name(*text);
        if (!tag || tag->empty()) return std::nullopt;
        return Patch{fmt::format("{}>{}</{}>", empty_closed_head(*text, *gt), escaped, *tag), range->start, range->end};
    }
    const std::size_t close = text->rfind("</");
    if (close == std::string_view::npos || close <= *gt) return std::nullopt;
    // For "<qty>5</qty>" at offset 100 the start tag ends at 4 and "</" is at 6, so the patch
    // covers 105 to 106, just the old text. For an element with no text both ends coincide and the
    // patch is an insertion.
    return Patch{escaped, range->start + *gt + 1, range->start + close};
}

std::optional<Patch> insert_child_patch(std::string_view source, xml::ByteRange range, std::string_view name,
                                        std::string_view value) {
    // The name is written into the tags unescaped, so it has to be a valid XML name without a
    // prefix. The value is escaped and may hold any text.
    if (!xml::is_ncname(name)) return std::nullopt;
    return insert_content_patch(source, range, fmt::format("<{}>{}</{}>", name, escape_xml(value), name));
}

std::optional<std::string> splice_datasets(std::string_view text, std::span<const DatasetsEdit> edits) {
    // Without edits the text comes back as it is, not even parsed, so a text that would not parse
    // also passes through.
    if (edits.empty()) return std::string(text);
    const auto doc = parse_xml(text);
    if (!doc) return std::nullopt;
    const std::string_view source = doc->source();
    xml::Node anchor = doc->root_element();
    // Steps down from the packet's wrapper to the element the paths start at: in a datasets root
    // holding data, the anchor ends up on "data". Each round moves strictly below the last anchor,
    // so the loop ends, at the latest when no further "data" is found. With none at all the root
    // stays the anchor.
    while (anchor.local_name() == "datasets" || anchor.local_name() == "data") {
        const auto data = first_descendant_named(*doc, anchor, "data");
        if (!data) break;
        anchor = *data;
    }
    std::vector<Patch> patches;
    patches.reserve(edits.size());
    ChildIndex index;
    // Each edit is resolved against the text as it was before any of them, so a path can't lead to
    // a child that another edit of the same call inserts.
    for (const auto& edit : edits) {
        std::optional<Patch> patch;
        if (const auto* set = std::get_if<SetLeafText>(&edit)) {
            if (const auto target = resolve_path_with(anchor, set->path, &index))
                patch = leaf_set_text_patch(source, *target, set->value);
        } else {
            const auto& insert = std::get<InsertChild>(edit);
            if (const auto target = resolve_path_with(anchor, insert.parent_path, &index); target && target->range())
                patch = insert_child_patch(source, *target->range(), insert.name, insert.value);
        }
        // All or nothing: one edit that can't be placed drops the whole splice, so a caller never
        // gets a text that holds only part of the changes.
        if (!patch) return std::nullopt;
        patches.push_back(std::move(*patch));
    }
    // Edits that claim the same bytes also end in none here. Two inserts below one "<row/>", for
    // example, would each rewrite that whole element, and apply_patches rejects the overlap.
    return apply_patches(source, std::move(patches));
}

std::string regenerate_datasets(std::string_view existing, const DataDom& dom) {
    const bool nil = dom.has_nil_value();
    std::string serialised;
    std::string inner;
    // Whether the serialisation's own declaration of xsi survives in `inner`.
    bool inner_declares_xsi = false;
    if (dom.root) {
        dom.write_xml_node(*dom.root, serialised, 0, nil);
        const auto* root = dom.node(*dom.root);
        // A root named "data" stands for the packet's own data element, whose tags come from the
        // existing text or from the fresh wrapper below. Only its content is taken, or the element
        // would be nested in itself. A root of another name goes in whole.
        if (root && root->name() == "data") {
            const auto gt = start_tag_end(serialised);
            const std::size_t close = serialised.rfind("</");
            if (gt && is_empty_closed(serialised, *gt)) {
                inner.clear();
            } else if (gt && close != std::string::npos && close > *gt) {
                // Cutting off the root's tags also cuts off any namespace declared on them, so
                // inner_declares_xsi stays false on this path.
                inner = serialised.substr(*gt + 1, close - *gt - 1);
            } else {
                inner = serialised;
                inner_declares_xsi = root->is_group();
            }
        } else {
            inner = std::move(serialised);
            inner_declares_xsi = root && root->is_group();
        }
    }
    // The xsi prefix is needed only when the DOM has a nil value, and is added to the data element
    // only when the inserted text does not bring its own declaration.
    const bool need_xsi = nil && !inner_declares_xsi;
    const std::string xsi_decl = fmt::format(" xmlns:xsi=\"{}\"", xfa_dom_resolver::data_dom::XSI_NAMESPACE);

    if (!existing.empty()) {
        if (const auto doc = parse_xml(existing)) {
            const std::string_view source = doc->source();
            const xml::Node root = doc->root_element();
            // Only a "datasets" root with content and a "data" element somewhere below it can be
            // reused. Anything else falls through to the fresh packet at the end, and the existing
            // text is then not used.
            const auto data = root.local_name() == "datasets" && root.first_child()
                                  ? first_descendant_named(*doc, root, "data")
                                  : std::nullopt;
            const auto text = data ? element_text(source, *data) : std::nullopt;
            const auto gt = text ? start_tag_end(*text) : std::nullopt;
            if (gt) {
                const std::size_t start = data->range()->start;
                const std::size_t end = data->range()->end;
                // Declaring the prefix twice on one element would not be well-formed XML, so the
                // source is searched first, from the data element upwards. The declaration text
                // starts with a blank and can directly follow the tag name.
                const std::string decl = need_xsi && !declares_xsi_in_scope(source, data) ? xsi_decl : std::string();
                const std::string tag = source_tag_name(*text).value_or("xfa:data");
                // The offset right behind the tag name: 1 for "<" plus the name, so 9 for
                // "<xfa:data". The declaration goes in there, ahead of the attributes already
                // present.
                const std::size_t name_end = 1 + tag.size();
                if (is_empty_closed(*text, *gt)) {
                    const std::string_view head = empty_closed_head(*text, *gt);
                    return fmt::format("{}{}{}{}>{}</{}>{}", source.substr(0, start), head.substr(0, name_end), decl,
                                       head.substr(name_end), inner, tag.empty() ? "xfa:data" : tag,
                                       source.substr(end));
                }
                // The new content takes the place of all between the start tag and the last "</".
                // In "<xfa:data>old</xfa:data>" these are 9 and 13, so "old" goes, while the tags,
                // the attributes and everything around the data element are kept.
                const std::size_t close = text->rfind("</");
                if (close != std::string_view::npos && close > *gt)
                    return fmt::format("{}{}{}{}{}", source.substr(0, start + name_end), decl,
                                       source.substr(start + name_end, *gt + 1 - name_end), inner,
                                       source.substr(start + close));
            }
        }
    }
    return fmt::format("<xfa:datasets xmlns:xfa=\"{}\"><xfa:data{}>{}</xfa:data></xfa:datasets>", XFA_DATA_NAMESPACE,
                       need_xsi ? xsi_decl : std::string(), inner);
}

std::pair<std::string, std::size_t> splice_form_packet(std::string_view text, std::span<const FormPacketEdit> edits) {
    // Unlike splice_datasets this is lenient: an edit whose target is missing or can't be patched
    // is skipped, and the returned count tells how many went in. A text that does not parse, or
    // patches that overlap, give back the original text and 0.
    const auto doc = parse_xml(text);
    if (!doc) return {std::string(text), 0};
    const std::string_view source = doc->source();
    std::vector<Patch> patches;
    for (const auto& edit : edits) {
        // The root element is not part of the path: the first step already names one of its
        // children.
        std::optional<xml::Node> target = doc->root_element();
        for (const auto& step : edit.path) {
            std::size_t count = 0;
            std::optional<xml::Node> found;
            for (auto c = target->first_child(); c && !found; c = c->next_sibling()) {
                if (!c->is_element()) continue;
                const auto local = c->local_name();
                // The three kinds are counted together, so a step's index is the position among
                // all subforms, fields and exclusion groups of that name under the parent.
                // Children in other elements are not searched, and an unnamed element matches a
                // step with an empty name.
                if (local != "subform" && local != "field" && local != "exclGroup") continue;
                if (c->attribute("name").value_or("") != step.name) continue;
                if (count++ == step.index) found = *c;
            }
            target = found;
            if (!target) break;
        }
        if (!target) continue;
        std::optional<xml::Node> value;
        for (auto c = target->first_child(); c && !value; c = c->next_sibling())
            if (c->is_element() && c->local_name() == "value") value = *c;
        std::optional<Patch> patch;
        // With a value element that has a child element, that child's text is set, whatever its
        // kind, and an empty text clears it. A value element without one gets a new text element,
        // unless there is nothing to store. Without a value element the edit counts only if it
        // allows creating one.
        if (value) {
            std::optional<xml::Node> first;
            for (auto c = value->first_child(); c && !first; c = c->next_sibling())
                if (c->is_element()) first = *c;
            if (first)
                patch = leaf_set_text_patch(source, *first, edit.value);
            else if (!edit.value.empty() && value->range())
                patch = insert_child_patch(source, *value->range(), "text", edit.value);
        } else if (edit.create_if_missing && target->range()) {
            patch = insert_content_patch(source, *target->range(),
                                         fmt::format("<value><text>{}</text></value>", escape_xml(edit.value)));
        }
        if (patch) patches.push_back(std::move(*patch));
    }
    const std::size_t count = patches.size();
    auto patched = apply_patches(source, std::move(patches));
    if (!patched) return {std::string(text), 0};
    return {std::move(*patched), count};
}

namespace {

constexpr std::string_view XFA_FORM_NAMESPACE = "http://www.xfa.org/schema/xfa-form/2.8/";

// The kind a saved form element stands for, as its reader pairs it: an
// exclusion group is a kind of subform there.
std::string_view presence_tag_kind(std::string_view tag) { return tag == "exclGroup" ? "subform" : tag; }

// An element's name as the packet's reader pairs it: an unnamed page set
// stands for the merged one, which is named "pageSet".
std::string_view presence_element_name(const xml::Node& element) {
    return element.attribute("name").value_or(element.local_name() == "pageSet" ? "pageSet" : "");
}

// The four white space characters of XML itself, which is what may separate attributes;
// tag_name_end works with the wider Unicode set.
bool presence_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The byte range of the value of the first attribute of this local name in
// a start tag (from its "<", without the closing ">"); none when it has none.
std::optional<std::pair<std::size_t, std::size_t>> presence_attribute_range(std::string_view start_tag,
                                                                            std::string_view local) {
    // In <field name="a" presence="hidden" the scan starts at 6, behind the tag name, and gives 26
    // and 32 for "presence": the value without its quotes. An attribute without "=", without a
    // quote or without its closing quote ends the search with none.
    std::size_t i = tag_name_end(start_tag, 1);
    while (i < start_tag.size()) {
        while (i < start_tag.size() && presence_xml_space(start_tag[i])) ++i;
        if (i >= start_tag.size() || start_tag[i] == '/' || start_tag[i] == '>') return std::nullopt;
        const std::size_t name_start = i;
        while (i < start_tag.size() && start_tag[i] != '=' && !presence_xml_space(start_tag[i])) ++i;
        const std::string_view name = start_tag.substr(name_start, i - name_start);
        while (i < start_tag.size() && presence_xml_space(start_tag[i])) ++i;
        if (i >= start_tag.size() || start_tag[i] != '=') return std::nullopt;
        ++i;
        while (i < start_tag.size() && presence_xml_space(start_tag[i])) ++i;
        if (i >= start_tag.size() || (start_tag[i] != '"' && start_tag[i] != '\'')) return std::nullopt;
        const char quote = start_tag[i];
        const std::size_t value_start = i + 1;
        const std::size_t value_end = start_tag.find(quote, value_start);
        if (value_end == std::string_view::npos) return std::nullopt;
        const std::size_t colon = name.rfind(':');
        // Only the part behind the last colon is compared, so a prefixed attribute with this local
        // name matches as well.
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local)
            return std::pair{value_start, value_end};
        // Going on behind the closing quote keeps the scan out of values, so a text like presence=
        // inside another attribute is not taken for one.
        i = value_end + 1;
    }
    return std::nullopt;
}

// The edits as one tree of paths, so that two edits below one missing
// element create it once.
struct PresenceTrie {
    FormNodeStep step;
    // Empty for an element that is only on the way to an edited one; such an element is found or
    // created, but its own presence is left alone.
    std::optional<std::string> presence;
    std::vector<PresenceTrie> children;
};

void presence_trie_insert(PresenceTrie& root, const FormPresenceEdit& edit) {
    PresenceTrie* at = &root;
    for (const auto& step : edit.path) {
        // Steps are the same when kind, name and index agree, so edits for two fields in one
        // subform share the subform's entry. Kinds are compared rather than tags, which lets a
        // subform step meet an exclGroup step.
        auto it = std::find_if(at->children.begin(), at->children.end(), [&](const PresenceTrie& c) {
            return presence_tag_kind(c.step.tag) == presence_tag_kind(step.tag) && c.step.name == step.name &&
                   c.step.index == step.index;
        });
        if (it == at->children.end()) {
            at->children.push_back(PresenceTrie{step, std::nullopt, {}});
            // push_back may have moved the children, so the iterator is taken anew. The pointer
            // "at" is not affected, because it refers to an element of the vector one level up.
            it = at->children.end() - 1;
        }
        at = &*it;
    }
    // When two edits have the same path, the later one wins. An edit with an empty path ends up on
    // the root of the tree.
    at->presence = edit.presence;
}

struct PresenceSplicer {
    std::string_view source;
    std::vector<Patch> patches;
    // Counts presence values, not patches: one patch can create several elements with a presence
    // each. The members below count while they build their text, so each tree node must be
    // processed exactly once.
    std::size_t applied = 0;

    // New elements for trie nodes that `parent` lacks: per kind and name,
    // bare siblings up to each index, then the element itself.
    std::string new_children(const xml::Node* parent, const std::vector<const PresenceTrie*>& missing) {
        std::string out;
        std::vector<bool> done(missing.size(), false);
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (done[i]) continue;
            const FormNodeStep& key = missing[i]->step;
            std::vector<const PresenceTrie*> group;
            for (std::size_t j = i; j < missing.size(); ++j)
                if (!done[j] && presence_tag_kind(missing[j]->step.tag) == presence_tag_kind(key.tag) &&
                    missing[j]->step.name == key.name) {
                    done[j] = true;
                    group.push_back(missing[j]);
                }
            // "next" only moves upwards, so the group has to be in index order for the bare
            // siblings to be filled in correctly.
            std::sort(group.begin(), group.end(),
                      [](const PresenceTrie* a, const PresenceTrie* b) { return a->step.index < b->step.index; });
            // If the parent has one subform "row" and index 3 is wanted, next starts at 1: two
            // bare rows are written for 1 and 2, then the element itself. Without them a reader
            // counting rows would pair the element with index 1. A null parent stands for one that
            // has no children yet.
            std::size_t next = parent ? count_elements(*parent, key.tag, key.name) : 0;
            for (const PresenceTrie* node : group) {
                for (; next < node->step.index; ++next)
                    out += fmt::format("<{} name=\"{}\"/>", node->step.tag, escape_xml(node->step.name));
                out += new_element(*node);
                ++next;
            }
        }
        return out;
    }

    std::string new_element(const PresenceTrie& node) {
        applied += node.presence ? 1 : 0;
        std::string out = fmt::format("<{} name=\"{}\"", node.step.tag, escape_xml(node.step.name));
        if (node.presence) out += fmt::format(" presence=\"{}\"", escape_xml(*node.presence));
        if (node.children.empty()) return out + "/>";
        std::vector<const PresenceTrie*> all;
        for (const auto& c : node.children) all.push_back(&c);
        // A new element has nothing below it, so its children are built with a null parent and
        // counted from 0. The two functions call each other down to the leaves of the tree.
        return out + ">" + new_children(nullptr, all) + fmt::format("</{}>", node.step.tag);
    }

    // Has to match elements exactly as find_child does. If the two differed, the number of bare
    // siblings would be off and the new element would land at another index.
    static std::size_t count_elements(const xml::Node& parent, std::string_view tag, std::string_view name) {
        std::size_t n = 0;
        for (auto c = parent.first_child(); c; c = c->next_sibling())
            n += c->is_element() && presence_tag_kind(c->local_name()) == presence_tag_kind(tag) &&
                 presence_element_name(*c) == name;
        return n;
    }

    static std::optional<xml::Node> find_child(const xml::Node& parent, const FormNodeStep& step) {
        std::size_t count = 0;
        for (auto c = parent.first_child(); c; c = c->next_sibling()) {
            if (!c->is_element() || presence_tag_kind(c->local_name()) != presence_tag_kind(step.tag) ||
                presence_element_name(*c) != step.name)
                continue;
            if (count++ == step.index) return *c;
        }
        return std::nullopt;
    }

    // The start tag (before its ">", or before "/>" when empty-closed) with
    // the presence attribute set.
    static std::string head_with_presence(std::string_view head, std::string_view presence) {
        if (const auto value = presence_attribute_range(head, "presence"))
            return fmt::format("{}{}{}", head.substr(0, value->first), presence, head.substr(value->second));
        // Without an old value the attribute goes right behind the tag name, where it can't run
        // into whatever ends the start tag: <field name="a" becomes <field presence="hidden"
        // name="a".
        const std::size_t name_end = tag_name_end(head, 1);
        return fmt::format("{} presence=\"{}\"{}", head.substr(0, name_end), presence, head.substr(name_end));
    }

    // Handles one existing element and, through children(), its subtree. A result of false means
    // that the text could not be patched as needed, and the whole splice is then given up.
    bool element(const xml::Node& node, const PresenceTrie& trie) {
        const auto text = element_text(source, node);
        const auto gt = text ? start_tag_end(*text) : std::nullopt;
        if (!gt) return false;
        const std::size_t start = node.range()->start;
        const std::string presence = trie.presence ? escape_xml(*trie.presence) : std::string();
        if (is_empty_closed(*text, *gt)) {
            if (trie.children.empty()) {
                if (!trie.presence) return true;
                // Only the start tag changes; the element stays empty-closed.
                const std::string_view tag = text->substr(0, *gt - 1);
                // The patch ends before the "/", so "/>" stays in the source. For <field
                // name="a"/> the ">" is at 16 and the patch covers 0 to 15.
                patches.push_back({head_with_presence(tag, presence), start, start + *gt - 1});
                ++applied;
                return true;
            }
            // No children to keep: the whole element is written again.
            const auto tag = source_tag_name(*text);
            if (!tag) return false;
            const std::string_view head = empty_closed_head(*text, *gt);
            std::vector<const PresenceTrie*> all;
            for (const auto& c : trie.children) all.push_back(&c);
            // Presence and new children go into one patch here. Separate ones would both touch
            // this element's few bytes and be rejected as overlapping.
            std::string opened = trie.presence ? head_with_presence(head, presence) : std::string(head);
            if (trie.presence) ++applied;
            patches.push_back(
                {fmt::format("{}>{}</{}>", opened, new_children(nullptr, all), *tag), start, node.range()->end});
            return true;
        }
        // An element with its own end tag gets a small patch inside its start tag. The patches for
        // its children lie behind that tag, so the two can't overlap.
        if (trie.presence) {
            const std::string_view head = text->substr(0, *gt);
            if (const auto value = presence_attribute_range(head, "presence"))
                patches.push_back({presence, start + value->first, start + value->second});
            else
                patches.push_back({fmt::format(" presence=\"{}\"", presence), start + tag_name_end(head, 1),
                                   start + tag_name_end(head, 1)});
            ++applied;
        }
        return children(node, trie);
    }

    // Existing children are patched in place, and all missing ones are joined into a single
    // insertion before the end tag. One insertion keeps their order, which apply_patches would
    // turn round for several at the same place.
    bool children(const xml::Node& node, const PresenceTrie& trie) {
        std::vector<const PresenceTrie*> missing;
        for (const auto& child : trie.children) {
            if (const auto found = find_child(node, child.step)) {
                if (!element(*found, child)) return false;
            } else {
                missing.push_back(&child);
            }
        }
        if (missing.empty()) return true;
        const auto range = node.range();
        if (!range) return false;
        auto patch = insert_content_patch(source, *range, new_children(&node, missing));
        if (!patch) return false;
        patches.push_back(std::move(*patch));
        return true;
    }
};

}  // namespace

// The elements that splice_form_presence creates have no prefix, so the default namespace declared
// here is what puts them into the form namespace.
std::string empty_form_packet() { return fmt::format("<form xmlns=\"{}\"></form>", XFA_FORM_NAMESPACE); }

std::pair<std::string, std::size_t> splice_form_presence(std::string_view text,
                                                         std::span<const FormPresenceEdit> edits) {
    if (edits.empty()) return {std::string(text), 0};
    const auto doc = parse_xml(text);
    if (!doc) return {std::string(text), 0};
    // Paired from the element the reader pairs from.
    const xml::Node form = flatten::form_packet_root(*doc);
    PresenceTrie root;
    for (const auto& edit : edits) presence_trie_insert(root, edit);
    // The splicer holds a view of the document's source, so "doc" has to live until the patches
    // are applied. Any failure from here on gives back the original text with 0, even if some
    // values were already counted.
    PresenceSplicer splicer{doc->source(), {}, 0};
    // The root element itself takes no presence.
    root.presence.reset();
    if (!splicer.children(form, root)) return {std::string(text), 0};
    auto patched = apply_patches(doc->source(), std::move(splicer.patches));
    if (!patched) return {std::string(text), 0};
    return {std::move(*patched), splicer.applied};
}

std::optional<std::string> replace_packet_section(std::string_view xdp, std::string_view packet_name,
                                                  std::string_view new_section) {
    // A plain text search over the packets: the first start tag whose local name fits, with any
    // prefix, is replaced through the next end tag of exactly the same full name. "new_section"
    // must therefore bring its own tags. A candidate with no such end tag behind it is passed
    // over, and none is returned when no candidate is left.
    for (std::size_t lt = xdp.find('<'); lt != std::string_view::npos; lt = xdp.find('<', lt + 1)) {
        const std::string_view tag = xdp.substr(lt + 1, tag_name_end(xdp, lt + 1) - lt - 1);
        if (tag.empty() || tag.starts_with('!') || tag.starts_with('/')) continue;
        const std::size_t colon = tag.rfind(':');
        const std::string_view local = colon == std::string_view::npos ? tag : tag.substr(colon + 1);
        if (local != packet_name) continue;
        const std::string closing = fmt::format("</{}>", tag);
        const std::size_t close = xdp.find(closing, lt);
        if (close == std::string_view::npos) continue;
        return fmt::format("{}{}{}", xdp.substr(0, lt), new_section, xdp.substr(close + closing.size()));
    }
    return std::nullopt;
}

Stream make_packet_stream(std::string_view text) {
    Stream stream(Dictionary{}, folivane_objkit::object::Bytes(text.begin(), text.end()));
    // An uncompressed packet is as good, only larger.
    (void)stream.compress_with_level(9);
    return stream;
}

namespace {

// What set_xfa_entry would change, or its failure, without changing anything.
std::expected<Dictionary*, XfaError> acroform_for_edit(Document& document, const AcroFormLocation& location) {
    // In both cases the result points into the document, which keeps owning it.
    // write_packets_into_pdf calls this once as a test and set_xfa_entry calls it again to write,
    // so the check and the write can't disagree on what is editable.
    if (const auto* indirect = std::get_if<AcroFormIndirect>(&location)) {
        auto object = document.get_object_mut(indirect->id);
        if (!object || !(*object)->is_dict()) return failed("AcroForm dictionary not mutable");
        return (*object)->if_dict();
    }
    auto catalog = document.get_object_mut(std::get<AcroFormInline>(location).catalog);
    Dictionary* dict = catalog ? (*catalog)->if_dict() : nullptr;
    Object* acroform = dict ? dict->find_mut("AcroForm") : nullptr;
    if (!acroform || !acroform->is_dict()) return failed("inline AcroForm dictionary not mutable");
    return acroform->if_dict();
}

// The text of an array pair's content: a string's bytes or a stream's
// decoded data; none for anything else.
std::optional<std::string> pair_content(const Document& document, const Object& value) {
    // The content can be held directly or through a reference. A stream that can't be decoded
    // gives none, and plan_array then treats the pair as an ordinary one.
    const auto resolved = document.dereference(value);
    if (!resolved) return std::nullopt;
    const Object& object = *resolved->second;
    if (const auto* s = object.if_string()) return s->bytes;
    if (const Stream* stream = object.if_stream()) {
        const auto data = stream->get_plain_content();
        if (data) return std::string(data->begin(), data->end());
    }
    return std::nullopt;
}

// A text that is one closing tag and nothing else: the postamble of an array.
bool is_lone_closing_tag(std::string_view text) {
    // "</xdp:xdp>" with blanks around it passes. "</form></xdp:xdp>" does not, because of its
    // second "<", and neither does an end tag with text behind it.
    text = folivane_support::text::trim_unicode_ws(text);
    return text.starts_with("</") && text.ends_with('>') && text.find('<', 1) == std::string_view::npos &&
           text.find('>') == text.size() - 1;
}

// The changes of one write, applied only once all of them are known.
struct Plan {
    // Objects stored under existing ids.
    std::vector<std::pair<ObjectId, Object>> replacements;
    // A new /XFA array and where it goes: replacing the array object, or
    // into the AcroForm dictionary.
    std::optional<Array> array;
    // Set when the array is an object of its own; the new array is then stored under this id and
    // the AcroForm dictionary stays as it is.
    std::optional<ObjectId> array_object;
    // New streams, and the array positions that refer to them.
    std::vector<std::pair<std::size_t, Stream>> new_streams;
};

std::expected<void, XfaError> plan_array(const Document& document, const Array& original, std::string_view datasets,
                                         std::optional<std::string_view> form, MissingFormPacket missing_form,
                                         Plan& plan) {
    Array copy = original;
    bool has_datasets = false;
    bool has_form = false;
    bool copied = false;
    std::optional<std::size_t> last_pair;
    std::size_t i = 0;
    // The array alternates names and contents. An entry that is neither a string nor a name can't
    // start a pair, so the scan moves on by one entry instead of two and finds its step again.
    while (i + 1 < original.size()) {
        const auto resolved = document.dereference(original[i]);
        const Object* name_object = resolved ? resolved->second : nullptr;
        std::optional<std::string> name;
        if (name_object && name_object->if_string())
            name = folivane_support::text::lossy_utf8(name_object->if_string()->bytes);
        if (name_object && name_object->if_name()) name = folivane_support::text::lossy_utf8(*name_object->if_name());
        if (!name) {
            ++i;
            continue;
        }
        last_pair = i;
        std::optional<std::string_view> text;
        if (*name == "datasets") {
            text = datasets;
            has_datasets = true;
        } else if (*name == "form") {
            // A form packet is noted even when there is no new text for it, and then it stays
            // unchanged. The datasets text, by contrast, is always written.
            has_form = true;
            if (form) text = *form;
        }
        if (text) {
            // When the content is a reference, the new stream takes over the old id. The array
            // entry still fits, so the array itself need not be written.
            if (const auto* ref = original[i + 1].if_reference()) {
                plan.replacements.emplace_back(*ref, Object(make_packet_stream(*text)));
            } else {
                // A packet held in the array itself: it moves into a stream of
                // its own, so the new text is stored rather than dropped.
                plan.new_streams.emplace_back(i + 1, make_packet_stream(*text));
                copied = true;
            }
        }
        i += 2;
    }
    // New pairs go before a final pair that only closes the root, so that
    // the array's texts read in order still form one document; else at the end.
    std::size_t at = copy.size();
    // Applies only if the last pair ends exactly with the array. With six entries and the last
    // name at 4, a closing pair moves to 6 and 7 and the new pair takes 4 and 5.
    if (last_pair && *last_pair + 2 == original.size()) {
        const auto content = pair_content(document, original[*last_pair + 1]);
        if (content && is_lone_closing_tag(*content)) at = *last_pair;
    }
    const auto add_pair = [&](std::string_view name, std::string_view text) {
        // The empty object goes in first and the name before it, so the name ends up at "at" and
        // the place for the content behind it. Streams already planned at or after this point move
        // along by two. The empty object gets its reference once the stream has an id.
        copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), Object());
        copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(at), Object::string(std::string(name)));
        for (auto& [slot, stream] : plan.new_streams)
            if (slot >= at) slot += 2;
        plan.new_streams.emplace_back(at + 1, make_packet_stream(text));
        // Moves past the pair just added, so that a form packet added next comes after the
        // datasets and still before a closing pair.
        at += 2;
        copied = true;
    };
    // Missing datasets are always added, because the data would otherwise be lost. A missing form
    // packet is added only on request.
    if (!has_datasets) add_pair("datasets", datasets);
    if (!has_form && form && missing_form == MissingFormPacket::Add) add_pair("form", *form);
    // Left empty when only referenced streams change, which tells the caller not to write the
    // array.
    if (copied) plan.array = std::move(copy);
    return {};
}

}  // namespace

std::expected<void, XfaError> set_xfa_entry(Document& document, const AcroFormLocation& location, Object value) {
    auto acroform = acroform_for_edit(document, location);
    if (!acroform) return std::unexpected(std::move(acroform.error()));
    (*acroform)->set("XFA", std::move(value));
    return {};
}

std::expected<void, XfaError> write_packets_into_pdf(Document& document, std::string_view datasets,
                                                     std::optional<std::string_view> form,
                                                     MissingFormPacket missing_form) {
    const auto root_entry = document.trailer.get("Root");
    if (!root_entry) return failed("no /Root: " + root_entry.error().message());
    const auto root = (*root_entry)->as_reference();
    if (!root) return failed("no /Root: " + root.error().message());
    const auto catalog_object = document.get_object(*root);
    if (!catalog_object) return failed("catalog: " + catalog_object.error().message());
    const auto catalog = (*catalog_object)->as_dict();
    if (!catalog) return failed("catalog: " + catalog.error().message());

    const Object* acroform_entry = (*catalog)->find("AcroForm");
    if (!acroform_entry) return failed("no /AcroForm in catalog");
    // The location records where the dictionary can be found again, by object id, because the
    // pointers used for reading here should not be relied on once objects are replaced.
    AcroFormLocation location = AcroFormInline{*root};
    const Dictionary* acroform = nullptr;
    if (acroform_entry->is_dict()) {
        acroform = acroform_entry->if_dict();
    } else if (const auto* ref = acroform_entry->if_reference()) {
        const auto target = document.dereference(*acroform_entry);
        if (!target) return failed("AcroForm deref: " + target.error().message());
        const auto dict = target->second->as_dict();
        if (!dict) return failed("AcroForm deref: " + dict.error().message());
        acroform = *dict;
        // The id dereference reports is preferred, as that is the object actually holding the
        // dictionary when one reference leads to another.
        location = AcroFormIndirect{target->first.value_or(*ref)};
    } else {
        return failed("unsupported /AcroForm object type");
    }
    const Object* xfa = acroform->find("XFA");
    if (!xfa) return failed("no /XFA in AcroForm");

    Plan plan;
    if (const auto* ref = xfa->if_reference()) {
        const auto target = document.get_object(*ref);
        if (target && (*target)->is_array()) {
            // An array kept as an object of its own is written in place.
            if (auto planned = plan_array(document, *(*target)->if_array(), datasets, form, missing_form, plan);
                !planned)
                return std::unexpected(std::move(planned.error()));
            plan.array_object = *ref;
        } else {
            // Otherwise /XFA has to be one stream with the whole XDP in it. It must decode to
            // valid UTF-8, as its packets are found and exchanged as text.
            if (!target || !(*target)->is_stream()) return failed("/XFA reference is not a stream");
            const auto data = (*target)->if_stream()->get_plain_content();
            const std::string_view text =
                data ? std::string_view(reinterpret_cast<const char*>(data->data()), data->size()) : std::string_view();
            if (!data || !folivane_support::text::is_valid_utf8(text)) return failed("XFA stream not valid UTF-8");
            auto xdp = replace_packet_section(text, "datasets", datasets);
            if (!xdp) {
                // With no datasets section to replace, the new one goes before the last "</",
                // which is the end tag of the root, so it becomes the root's last child.
                const std::size_t close = text.rfind("</");
                if (close == std::string_view::npos)
                    return failed("consolidated XDP has no closing tag to anchor a datasets section");
                xdp = fmt::format("{}{}{}", text.substr(0, close), datasets, text.substr(close));
            }
            if (form) {
                // Works on the text that already has the new datasets. If there is no form section
                // and adding is not asked for, the form text is left out without an error.
                if (auto with_form = replace_packet_section(*xdp, "form", *form)) {
                    xdp = std::move(with_form);
                } else if (const std::size_t close = xdp->rfind("</");
                           missing_form == MissingFormPacket::Add && close != std::string::npos) {
                    // Before the root's closing tag, as a new datasets section goes.
                    xdp = fmt::format("{}{}{}", std::string_view(*xdp).substr(0, close), *form,
                                      std::string_view(*xdp).substr(close));
                }
            }
            // Stored under the same id, so the /XFA reference in the AcroForm stays right.
            plan.replacements.emplace_back(*ref, Object(make_packet_stream(*xdp)));
        }
    } else if (const Array* array = xfa->if_array()) {
        if (auto planned = plan_array(document, *array, datasets, form, missing_form, plan); !planned)
            return std::unexpected(std::move(planned.error()));
    } else {
        return failed("unsupported /XFA object type");
    }
    // The one step that can still fail is checked before anything changes.
    if (plan.array && !plan.array_object)
        if (auto target = acroform_for_edit(document, location); !target)
            return std::unexpected(std::move(target.error()));

    // The document changes from here on. The catalog, AcroForm and /XFA pointers from above are
    // not used any more; set_xfa_entry looks the dictionary up again through the location.
    for (auto& [id, object] : plan.replacements) document.objects[id] = std::move(object);
    // The new streams get their ids only when they are added to the document, so the array's open
    // places are filled first and the finished array is stored last.
    if (plan.array) {
        for (auto& [slot, stream] : plan.new_streams)
            (*plan.array)[slot] = Object(document.add_object(Object(std::move(stream))));
        if (plan.array_object)
            document.objects[*plan.array_object] = Object(std::move(*plan.array));
        else if (auto set = set_xfa_entry(document, location, Object(std::move(*plan.array))); !set)
            return set;
    }
    return {};
}

}  // namespace pdf_xfa::datasets_writeback
