#include "pdf_xfa/merger/rich_text.hpp"

#include "pdf_xfa/merger/node_style.hpp"
#include "pdf_xfa/text.hpp"

namespace pdf_xfa::merger {

using text::trim_unicode_ws;

namespace {

// Calls f(property, value) for each "property : value" declaration.
template <class F>
void for_each_declaration(std::string_view css, F&& f) {
    for (;;) {
        const std::size_t semi = css.find(';');
        const std::string_view decl = trim_unicode_ws(css.substr(0, semi));
        if (const std::size_t colon = decl.find(':'); colon != std::string_view::npos)
            f(trim_unicode_ws(decl.substr(0, colon)), trim_unicode_ws(decl.substr(colon + 1)));
        if (semi == std::string_view::npos) return;
        css.remove_prefix(semi + 1);
    }
}

// "12pt" (the number trimmed) above 0.
std::optional<double> points_above_zero(std::string_view value) {
    if (!value.ends_with("pt")) return std::nullopt;
    const auto v = parse_f64(trim_unicode_ws(value.substr(0, value.size() - 2)));
    if (!v || !(*v > 0)) return std::nullopt;
    return v;
}

std::optional<std::string_view> style_attribute(const Node& element) {
    if (const auto s = element.attribute("style")) return s;
    return element.attribute("Style");
}

// The exData elements with a style, the exData first; `f` returns true to stop.
template <class F>
void walk_exdata_styles(const Node& element, F&& f) {
    const auto value = find_first_child_by_name(element, "value");
    const auto ex = value ? find_first_child_by_name(*value, "exData") : std::nullopt;
    if (!ex) return;
    for (const Node& n : ex->subtree()) {
        if (!n.is_element()) continue;
        const auto css = style_attribute(n);
        if (!css) continue;
        std::string_view rest = *css;
        for (;;) {
            const std::size_t semi = rest.find(';');
            if (f(trim_unicode_ws(rest.substr(0, semi)))) return;
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
}

std::optional<std::string_view> after_property(std::string_view decl, std::string_view property) {
    for (const std::string_view sep : {":", " :"}) {
        const std::string prefix = std::string(property) + std::string(sep);
        if (decl.starts_with(prefix)) return trim_unicode_ws(decl.substr(prefix.size()));
    }
    return std::nullopt;
}

}  // namespace

InheritedStyle InheritedStyle::merge_with_css(std::string_view css) const {
    InheritedStyle s = *this;
    for_each_declaration(css, [&](std::string_view property, std::string_view value) {
        if (property == "font-size") {
            if (const auto v = points_above_zero(value)) s.font_size = v;
        } else if (property == "font-family") {
            std::string_view family = trim_unicode_ws(value.substr(0, value.find(',')));
            while (!family.empty() && (family.front() == '\'' || family.front() == '"')) family.remove_prefix(1);
            while (!family.empty() && (family.back() == '\'' || family.back() == '"')) family.remove_suffix(1);
            if (!family.empty()) s.typeface = std::string(family);
        } else if (property == "font-weight") {
            if (value == "bold" || value == "700" || value == "800" || value == "900")
                s.font_weight = "bold";
            else if (value == "normal" || value == "400" || value == "500")
                s.font_weight = "normal";
        } else if (property == "font-style") {
            if (value == "italic" || value == "oblique")
                s.font_posture = "italic";
            else if (value == "normal")
                s.font_posture = "normal";
        } else if (property == "text-decoration") {
            if (value.find("underline") != std::string_view::npos) {
                s.underline = true;
            } else if (value.find("line-through") != std::string_view::npos) {
                s.line_through = true;
            } else if (value == "none") {
                s.underline = false;
                s.line_through = false;
            }
        } else if (property == "vertical-align") {
            if (value == "sub")
                s.baseline_shift = -0.2;
            else if (value == "super")
                s.baseline_shift = 0.33;
            else if (value == "baseline")
                s.baseline_shift = 0;
        } else if (property == "color") {
            if (const auto c = parse_css_color(value)) s.color = c;
        }
    });
    return s;
}

RichTextSpan InheritedStyle::to_span(std::string text) const {
    return RichTextSpan{font_size,      std::move(text), typeface,  font_weight, font_posture,
                        baseline_shift, color,           underline, line_through};
}

namespace {

void walk_inline(const Node& element, const InheritedStyle& style, std::vector<RichTextSpan>& spans,
                 bool skip_first_text) {
    for (auto c = element.first_child(); c; c = c->next_sibling()) {
        if (skip_first_text && *c == *element.first_child()) continue;
        if (c->is_text()) {
            const auto t = trim_unicode_ws(c->text());
            if (!t.empty()) spans.push_back(style.to_span(std::string(t)));
            continue;
        }
        if (!c->is_element()) continue;
        const std::string_view name = c->local_name();
        if (name == "br") {
            spans.push_back(RichTextSpan{std::nullopt, "\n", {}, {}, {}, 0, {}, false, false});
            continue;
        }
        const auto css = c->attribute("style");
        if (name == "span" && css && css->find("xfa-spacerun:yes") != std::string_view::npos) {
            // Its text is kept as written, once: the walk of its children
            // that follows passes over that text instead of adding it a
            // second time, trimmed.
            const auto first = c->first_child();
            const bool verbatim = first && first->is_text() && !first->text().empty();
            if (verbatim) spans.push_back(style.to_span(std::string(first->text())));
            walk_inline(*c, style, spans, verbatim);
            continue;
        }
        InheritedStyle inner = style;
        if (name == "b" || name == "strong") {
            inner.font_weight = "bold";
        } else if (name == "i" || name == "em") {
            inner.font_posture = "italic";
        } else if (name == "u") {
            inner.underline = true;
        } else if (name == "sup" || name == "sub") {
            inner.baseline_shift = name == "sup" ? 0.33 : -0.2;
            if (inner.font_size) *inner.font_size *= 0.83;
        }
        if (css) inner = inner.merge_with_css(*css);
        walk_inline(*c, inner, spans, false);
    }
}

}  // namespace

void collect_inline_spans(const Node& element, const InheritedStyle& style, std::vector<RichTextSpan>& spans) {
    walk_inline(element, style, spans, false);
}

std::optional<double> extract_exdata_font_size(const Node& element) {
    std::optional<double> result;
    walk_exdata_styles(element, [&](std::string_view decl) {
        if (const auto value = after_property(decl, "font-size")) result = points_above_zero(*value);
        return result.has_value();
    });
    return result;
}

std::optional<std::uint8_t> extract_exdata_text_align(const Node& element) {
    std::optional<std::uint8_t> result;
    walk_exdata_styles(element, [&](std::string_view decl) {
        if (const auto value = after_property(decl, "text-align"))
            result = *value == "right" ? 2 : *value == "justify" ? 3 : *value == "center" ? 1 : 0;
        return result.has_value();
    });
    return result;
}

}  // namespace pdf_xfa::merger
