/*
 * Turns one XFA template element into the records the form tree keeps for it: caption, occurrence
 * limits, binding, scripts and the collected metadata of a node. parse_node_meta is the hub: it
 * reads the element's attributes and direct children and calls the smaller parsers here, plus
 * detect_page_breaks and parse_node_style. The dependency on the style code runs both ways, since
 * that code calls is_hidden and parse_caption from here, while this code uses its
 * find_first_child_by_name and parse_f64. The parsers keep no state between calls and answer
 * missing or malformed input with an empty optional or a default.
 * collect_variables_scripts_recursive is the exception in shape: it walks down a container and
 * appends to the FormTree it is given.
 */
#include "pdf_xfa/merger/node_meta.hpp"

#include <vector>

#include "pdf_xfa/merger/node_style.hpp"
#include "pdf_xfa/merger/structure.hpp"
#include "pdf_xfa/text.hpp"

namespace pdf_xfa::merger {

using xfa_layout_engine::types::CaptionPlacement;
using xfa_layout_engine::types::Measurement;

namespace {

// The text of an element's first child when that child is text.
std::string_view first_text(const Node& element) {
    // Only the very first child counts: if an element or a comment comes before the text, the
    // result is an empty view, the same as for an element with no children.
    const auto first = element.first_child();
    return first && first->is_text() ? first->text() : std::string_view();
}

// Names are compared exactly and in lower case, so "P" is no block. extract_value_text starts a
// new line at each of these elements.
bool is_block(std::string_view name) {
    constexpr std::string_view BLOCKS[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "tr", "br", "div"};
    for (const auto b : BLOCKS)
        if (name == b) return true;
    return false;
}

}  // namespace

// The comparison is exact and untrimmed. A missing attribute or an unknown word means the element
// is shown.
bool is_hidden(const Node& element) {
    const auto presence = element.attribute("presence");
    return presence && (*presence == "hidden" || *presence == "invisible" || *presence == "inactive");
}

// Typed children are tried in the order of the name list, not in document order, and a blank one
// falls through to the next name. Rich text in exData is read only when none of them gives text. A
// result is never an empty string: blank content comes back as nullopt, which parse_caption relies
// on to drop captions without text.
std::optional<std::string> extract_value_text(const Node& element) {
    const auto value = find_first_child_by_name(element, "value");
    if (!value) return std::nullopt;
    for (const std::string_view name : {"text", "float", "integer", "date", "dateTime", "decimal"}) {
        const auto child = find_first_child_by_name(*value, name);
        if (!child) continue;
        const auto text = text::trim_unicode_ws(first_text(*child));
        if (!text.empty()) return std::string(text);
    }
    const auto ex = find_first_child_by_name(*value, "exData");
    if (!ex) return std::nullopt;
    // Rich text is flattened by two rules: a block's start breaks the line, and other text runs
    // are joined with one space. For <p>A</p><p>B<b>C</b></p> the first p adds nothing because
    // built is still empty, the second adds a line feed, and C follows B after a space, giving
    // "A", a line feed, then "B C".
    std::string built;
    bool line_feed = false;
    for (const Node& n : ex->subtree()) {
        // The walk yields the exData element itself as well, which is not part of its content.
        if (n == *ex) continue;
        if (n.is_element() && is_block(n.local_name())) {
            // Leading blocks add no line feed, but later blocks each add one even without text
            // between them, so an empty paragraph in the middle leaves a blank line.
            if (!built.empty()) {
                built += '\n';
                line_feed = true;
            }
        } else if (n.is_text()) {
            const auto t = text::trim_unicode_ws(n.text());
            if (t.empty()) continue;
            // Right after a line feed the joining space is left out, otherwise each new line would
            // start with a blank.
            if (!built.empty() && !line_feed) built += ' ';
            built += t;
            line_feed = false;
        }
    }
    // A block at the end with no text after it leaves a trailing line feed in built, and this trim
    // removes it.
    const auto result = text::trim_unicode_ws(built);
    if (result.empty()) return std::nullopt;
    return std::string(result);
}

// A caption exists only when it is visible and has text; otherwise its placement, reserve and font
// are not read at all. Fields whose attribute is missing or unreadable keep the defaults of
// Caption.
std::optional<Caption> parse_caption(const Node& element) {
    const auto caption = find_first_child_by_name(element, "caption");
    if (!caption || is_hidden(*caption)) return std::nullopt;
    auto text = extract_value_text(*caption);
    if (!text) return std::nullopt;
    Caption c;
    c.text = std::move(*text);
    // Comparing the optional with a literal is false when the attribute is missing, so a missing
    // or unknown placement keeps the default.
    const auto placement = caption->attribute("placement");
    if (placement == "top")
        c.placement = CaptionPlacement::Top;
    else if (placement == "right")
        c.placement = CaptionPlacement::Right;
    else if (placement == "bottom")
        c.placement = CaptionPlacement::Bottom;
    else if (placement == "inline")
        c.placement = CaptionPlacement::Inline;
    if (const auto reserve = caption->attribute("reserve"))
        if (const auto m = Measurement::parse(*reserve)) c.reserve = m->to_points();
    if (const auto font = find_first_child_by_name(*caption, "font")) {
        if (const auto typeface = font->attribute("typeface")) c.typeface = std::string(*typeface);
        if (const auto size = font->attribute("size")) {
            // A bare number is taken as points and tried first. One that is zero or negative ends
            // the search without setting a size: the Measurement branch runs only for text that is
            // not a plain number, such as "12pt".
            if (const auto plain = parse_f64(text::trim_unicode_ws(*size))) {
                if (*plain > 0) c.font_size = *plain;
            } else if (const auto m = Measurement::parse(*size)) {
                c.font_size = m->to_points();
            }
        }
    }
    return c;
}

namespace {

// Digits with at most one leading '+', nothing trimmed, at most 4,294,967,295.
std::optional<std::uint32_t> occur_number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The limit is checked after each digit, so value is at most 4,294,967,295 before the next
        // multiplication and the 64-bit sum cannot wrap, however long the text is.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Accepts either a script element or a bare text or comment node. A blank body yields nullopt, so
// parse_node_meta stores no entry for an empty script. The three optional strings are passed
// through to the result unchanged.
std::optional<EventScript> build_event_script(const Node& script, std::optional<std::string> activity,
                                              std::optional<std::string> reference, std::optional<std::string> run_at) {
    using xfa_layout_engine::form::ScriptLanguage;
    std::string_view body;
    if (script.kind() == folivane_support::xml::NodeKind::Text ||
        script.kind() == folivane_support::xml::NodeKind::Comment)
        body = script.text();
    else if (script.is_element())
        body = first_text(script);
    body = text::trim_unicode_ws(body);
    if (body.empty()) return std::nullopt;
    // FormCalc applies when contentType is missing or the node is no element. An attribute that is
    // present but blank gives Other instead.
    ScriptLanguage language = ScriptLanguage::FormCalc;
    if (const auto type = script.is_element() ? script.attribute("contentType") : std::nullopt) {
        std::string lower(text::trim_unicode_ws(*type));
        // Lowers ASCII letters only, so the result does not depend on the locale;
        // "Application/X-JavaScript" then matches the "/x-javascript" ending. A type with
        // parameters after it, such as "text/javascript; a=b", matches none of the tests and
        // becomes Other.
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower.empty())
            language = ScriptLanguage::Other;
        else if (lower.ends_with("/x-formcalc"))
            language = ScriptLanguage::FormCalc;
        else if (lower == "text/javascript" || lower == "application/javascript" || lower.ends_with("/x-javascript"))
            language = ScriptLanguage::JavaScript;
        else
            language = ScriptLanguage::Other;
    }
    return EventScript{std::string(body), std::move(activity), std::move(reference), std::move(run_at), language};
}

// Fills in missing limits from min. With min="2" alone, max and initial are both 2; with min="0"
// max="-1" the maximum is unbounded and initial is 0. No occur element means exactly one instance.
Occur parse_occur(const Node& element) {
    const auto occur = find_first_child_by_name(element, "occur");
    if (!occur) return Occur{1, 1, 1};
    Occur o;
    o.min = occur_number(occur->attribute("min")).value_or(1);
    const auto max = occur->attribute("max");
    // An empty max stands for no upper limit. "-1" has to be tested before occur_number, which
    // rejects the minus sign and would make max fall back to min.
    if (max == "-1")
        o.max = std::nullopt;
    else
        o.max = occur_number(max).value_or(o.min);
    // initial is first raised to min and then cut to max, so max has the last word: min="1"
    // max="3" initial="5" gives 3.
    o.initial = std::max(occur_number(occur->attribute("initial")).value_or(o.min), o.min);
    if (o.max && o.initial > *o.max) o.initial = *o.max;
    return o;
}

Binding parse_bind(const Node& element) {
    const auto bind = find_first_child_by_name(element, "bind");
    if (!bind) return {};
    // match="none" is tested first, so it wins over a ref on the same element, and that ref is
    // dropped.
    if (bind->attribute("match") == "none") return Binding{std::nullopt, true};
    if (const auto ref = bind->attribute("ref")) return Binding{std::string(text::trim_unicode_ws(*ref)), false};
    return {};
}

namespace {

// Takes an optional element so that callers can pass a lookup result straight in: a missing
// element and a missing attribute both give nullopt. The text is copied as it stands, untrimmed.
std::optional<std::string> attribute_copy(const std::optional<Node>& element, std::string_view name) {
    if (!element) return std::nullopt;
    const auto a = element->attribute(name);
    if (!a) return std::nullopt;
    return std::string(*a);
}

std::vector<std::string> item_texts(const Node& items) {
    std::vector<std::string> out;
    for (auto c = items.first_child(); c; c = c->next_sibling()) {
        if (!c->is_element()) continue;
        const auto t = text::trim_unicode_ws(first_text(*c));
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

// The first child of ui with a known name decides the code. Unknown names, textEdit among them,
// are passed over, and 0 is returned when nothing matches. The check button has two codes, 2 when
// its shape is "round" and 1 otherwise.
std::uint8_t ui_kind(const Node& element) {
    const auto ui = find_first_child_by_name(element, "ui");
    if (!ui) return 0;
    for (auto c = ui->first_child(); c; c = c->next_sibling()) {
        if (!c->is_element()) continue;
        const auto name = c->local_name();
        if (name == "checkButton") return c->attribute("shape") == "round" ? 2 : 1;
        constexpr std::pair<std::string_view, std::uint8_t> KINDS[] = {
            {"button", 3},      {"choiceList", 4},   {"signature", 5}, {"dateTimeEdit", 6},
            {"numericEdit", 7}, {"passwordEdit", 8}, {"imageEdit", 9}, {"barcode", 10}};
        for (const auto& [kind, code] : KINDS)
            if (name == kind) return code;
    }
    return 0;
}

// Concatenated raw texts of the element's text children.
std::string raw_text(const Node& element) {
    std::string out;
    for (auto c = element.first_child(); c; c = c->next_sibling())
        if (c->is_text()) out += c->text();
    return out;
}

}  // namespace

// Only nullTest="error" makes a field required; any other value, or no validate child, leaves it
// optional.
bool parse_required(const Node& element) {
    const auto validate = find_first_child_by_name(element, "validate");
    return validate && validate->attribute("nullTest") == "error";
}

// Each lookup runs only if the one before it found something, so a missing ui or textEdit ends as
// an empty optional, which equals neither literal and gives false.
bool parse_multiline(const Node& element) {
    const auto ui = find_first_child_by_name(element, "ui");
    const auto edit = ui ? find_first_child_by_name(*ui, "textEdit") : std::nullopt;
    const auto multi = edit ? edit->attribute("multiLine") : std::nullopt;
    return multi == "1" || multi == "true";
}

// <ui><choiceList open="multiSelect"/></ui>: a list of which any number of
// items are chosen.
bool parse_multi_select(const Node& element) {
    const auto ui = find_first_child_by_name(element, "ui");
    const auto list = ui ? find_first_child_by_name(*ui, "choiceList") : std::nullopt;
    return list && list->attribute("open") == "multiSelect";
}

// Reads the element and its direct children only and does not descend into child nodes. The steps
// write separate fields of meta, and whatever is absent keeps the default of FormNodeMeta.
FormNodeMeta parse_node_meta(const Node& element) {
    using xfa_layout_engine::form::Presence;
    FormNodeMeta meta;
    // 1. Presence (not trimmed).
    const auto presence = element.attribute("presence");
    meta.presence = presence == "hidden"      ? Presence::Hidden
                    : presence == "invisible" ? Presence::Invisible
                    : presence == "inactive"  ? Presence::Inactive
                                              : Presence::Visible;
    // 2. Breaks.
    auto breaks = detect_page_breaks(element);
    meta.break_before = breaks.break_before;
    meta.break_after = breaks.break_after;
    meta.content_area_break = breaks.content_area_break;
    meta.break_target = std::move(breaks.break_target);
    // 3. Calculate and event scripts, in document order.
    for (auto c = element.first_child(); c; c = c->next_sibling()) {
        if (!c->is_element()) continue;
        std::optional<EventScript> script;
        if (c->local_name() == "calculate") {
            // A calculate child shares the event list under the activity name "calculate", with no
            // reference, so consumers tell it apart by that name.
            if (const auto s = find_first_child_by_name(*c, "script"))
                script = build_event_script(*s, "calculate", std::nullopt, attribute_copy(s, "runAt"));
        } else if (c->local_name() == "event") {
            auto activity = attribute_copy(c, "activity");
            auto reference = attribute_copy(c, "ref");
            // The event with activity "ready" and reference "$layout" is left out of the list. The
            // test comes before the strings are moved into build_event_script, which leaves them
            // unspecified.
            if (activity == "ready" && reference == "$layout") continue;
            if (const auto s = find_first_child_by_name(*c, "script"))
                script = build_event_script(*s, std::move(activity), std::move(reference), attribute_copy(s, "runAt"));
        }
        if (script) meta.event_scripts.push_back(std::move(*script));
    }
    // 4-6. Keep, overflow, bookend.
    if (const auto keep = find_first_child_by_name(element, "keep")) {
        // Only "contentArea" sets these flags; any other value counts as not set.
        meta.keep_next = keep->attribute("next") == "contentArea";
        meta.keep_previous = keep->attribute("previous") == "contentArea";
        meta.keep_intact = keep->attribute("intact") == "contentArea";
    }
    const auto overflow = find_first_child_by_name(element, "overflow");
    meta.overflow_leader = attribute_copy(overflow, "leader");
    meta.overflow_trailer = attribute_copy(overflow, "trailer");
    const auto bookend = find_first_child_by_name(element, "bookend");
    meta.bookend_leader = attribute_copy(bookend, "leader");
    meta.bookend_trailer = attribute_copy(bookend, "trailer");
    // 7. Kind-specific parts.
    if (element.local_name() == "exclGroup") meta.is_excl_group = true;
    if (element.local_name() == "field") {
        std::vector<Node> items;
        for (auto c = element.first_child(); c; c = c->next_sibling())
            if (c->is_element() && c->local_name() == "items") items.push_back(*c);
        if (!items.empty())
            if (const auto t = find_first_child_by_name(items[0], "text")) {
                // The on value comes from the first items list whichever list is marked as saved,
                // and from its first text child only.
                const auto on = text::trim_unicode_ws(first_text(*t));
                if (!on.empty()) meta.on_value = std::string(on);
            }
        if (items.size() == 1) {
            meta.display_items = item_texts(items[0]);
        } else if (items.size() >= 2) {
            // With two lists, one holds what is shown and the other what is stored. If the first
            // has save="1", the second is shown; otherwise the first is shown and the second
            // saved. Lists after the second are not used.
            const bool first_saves = items[0].attribute("save") == "1";
            meta.display_items = item_texts(items[first_saves ? 1 : 0]);
            meta.save_items = item_texts(items[first_saves ? 0 : 1]);
        }
    }
    // 8-9. Id and widget.
    meta.lookup_key = attribute_copy(element, "id");
    meta.ui_kind = ui_kind(element);
    // 10-11. Style and binding.
    // A node that sets no style keeps the empty handle: most containers
    // set none, and then they share the default record.
    if (auto style = parse_node_style(element); !(style == xfa_layout_engine::form::SharedStyle::default_style()))
        meta.style = std::move(style);
    auto binding = parse_bind(element);
    meta.bind_ref = std::move(binding.ref);
    meta.bind_none = binding.none;
    // 12. Anchor (not trimmed).
    constexpr std::string_view ANCHORS[] = {"topLeft",     "topCenter",  "topRight",     "middleLeft", "middleCenter",
                                            "middleRight", "bottomLeft", "bottomCenter", "bottomRight"};
    // The stored number is the position in ANCHORS, so its order is part of the meaning: "topLeft"
    // is 0, "middleCenter" 4 and "bottomRight" 8. An unknown name leaves the default.
    if (const auto anchor = element.attribute("anchorType"))
        for (std::uint8_t i = 0; i < 9; ++i)
            if (*anchor == ANCHORS[i]) meta.anchor_type = i;
    // 13. Access (trimmed).
    if (const auto access = element.attribute("access")) {
        const auto a = text::trim_unicode_ws(*access);
        // An unknown word gives 0, the same as any access that is not one of the three restricted
        // kinds.
        meta.access = a == "readOnly" ? 1 : a == "protected" ? 2 : a == "nonInteractive" ? 3 : 0;
    }
    // 14.
    meta.multiline = parse_multiline(element);
    meta.multi_select = parse_multi_select(element);
    meta.required = parse_required(element);
    return meta;
}

// Walks nested subform, area and exclGroup elements and appends the entries of each variables
// child to the tree, tagged with the name of the container that holds it. Other elements are not
// entered. The caller supplies the name of the outermost container, since only nested ones are
// looked up here.
void collect_variables_scripts_recursive(FormTree& tree, const Node& container,
                                         const std::optional<std::string>& enclosing_name) {
    for (auto c = container.first_child(); c; c = c->next_sibling()) {
        if (!c->is_element()) continue;
        const auto name = c->local_name();
        if (name == "variables") {
            for (auto v = c->first_child(); v; v = v->next_sibling()) {
                if (!v->is_element()) continue;
                const auto entry_name = v->attribute("name");
                if (!entry_name) continue;
                if (v->local_name() == "script") {
                    // Trimming serves only to detect a blank script; the stored text keeps its
                    // white space. Text entries are stored even when their content is empty.
                    std::string content = raw_text(*v);
                    if (!text::trim_unicode_ws(content).empty())
                        tree.variables_scripts.emplace_back(enclosing_name, std::string(*entry_name),
                                                            std::move(content));
                } else if (v->local_name() == "text" && !entry_name->empty()) {
                    tree.variables_texts.emplace_back(enclosing_name, std::string(*entry_name), raw_text(*v));
                }
            }
        } else if (name == "subform" || name == "area" || name == "exclGroup") {
            // The name is that of the direct container alone. An unnamed or empty-named container
            // passes nullopt down rather than the outer name, so its variables are not credited to
            // an ancestor.
            const auto n = c->attribute("name");
            collect_variables_scripts_recursive(
                tree, *c, n && !n->empty() ? std::optional<std::string>(std::string(*n)) : std::nullopt);
        }
    }
}

}  // namespace pdf_xfa::merger
