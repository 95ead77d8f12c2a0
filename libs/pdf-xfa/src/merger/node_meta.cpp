#include "pdf_xfa/merger/node_meta.hpp"

#include "pdf_xfa/merger/node_style.hpp"
#include "pdf_xfa/text.hpp"

namespace pdf_xfa::merger {

using xfa_layout_engine::types::CaptionPlacement;
using xfa_layout_engine::types::Measurement;

namespace {

// The text of an element's first child when that child is text.
std::string_view first_text(const Node& element) {
    const auto first = element.first_child();
    return first && first->is_text() ? first->text() : std::string_view();
}

bool is_block(std::string_view name) {
    constexpr std::string_view BLOCKS[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "tr", "br", "div"};
    for (const auto b : BLOCKS)
        if (name == b) return true;
    return false;
}

}  // namespace

bool is_hidden(const Node& element) {
    const auto presence = element.attribute("presence");
    return presence && (*presence == "hidden" || *presence == "invisible" || *presence == "inactive");
}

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
    std::string built;
    bool line_feed = false;
    for (const Node& n : ex->subtree()) {
        if (n == *ex) continue;
        if (n.is_element() && is_block(n.local_name())) {
            if (!built.empty()) {
                built += '\n';
                line_feed = true;
            }
        } else if (n.is_text()) {
            const auto t = text::trim_unicode_ws(n.text());
            if (t.empty()) continue;
            if (!built.empty() && !line_feed) built += ' ';
            built += t;
            line_feed = false;
        }
    }
    const auto result = text::trim_unicode_ws(built);
    if (result.empty()) return std::nullopt;
    return std::string(result);
}

std::optional<Caption> parse_caption(const Node& element) {
    const auto caption = find_first_child_by_name(element, "caption");
    if (!caption || is_hidden(*caption)) return std::nullopt;
    auto text = extract_value_text(*caption);
    if (!text) return std::nullopt;
    Caption c;
    c.text = std::move(*text);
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
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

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
    ScriptLanguage language = ScriptLanguage::FormCalc;
    if (const auto type = script.is_element() ? script.attribute("contentType") : std::nullopt) {
        std::string lower(text::trim_unicode_ws(*type));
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

Occur parse_occur(const Node& element) {
    const auto occur = find_first_child_by_name(element, "occur");
    if (!occur) return Occur{1, 1, 1};
    Occur o;
    o.min = occur_number(occur->attribute("min")).value_or(1);
    const auto max = occur->attribute("max");
    if (max == "-1")
        o.max = std::nullopt;
    else
        o.max = occur_number(max).value_or(o.min);
    o.initial = std::max(occur_number(occur->attribute("initial")).value_or(o.min), o.min);
    if (o.max && o.initial > *o.max) o.initial = *o.max;
    return o;
}

Binding parse_bind(const Node& element) {
    const auto bind = find_first_child_by_name(element, "bind");
    if (!bind) return {};
    if (bind->attribute("match") == "none") return Binding{std::nullopt, true};
    if (const auto ref = bind->attribute("ref")) return Binding{std::string(text::trim_unicode_ws(*ref)), false};
    return {};
}

}  // namespace pdf_xfa::merger
