#include "pdf_xfa/merger/structure.hpp"

#include <vector>

#include "pdf_xfa/merger/node_style.hpp"

namespace pdf_xfa::merger {

using xfa_layout_engine::form::ContentArea;
namespace node_type = xfa_layout_engine::form::node_type;

namespace {

bool is_content(std::string_view name) {
    return name == "draw" || name == "field" || name == "subform" || name == "exclGroup";
}

std::optional<std::string> target_of(const Node& element) {
    const auto t = element.attribute("target");
    if (!t) return std::nullopt;
    return std::string(*t);
}

double dim_or(const Node& element, std::string_view name, double fallback) {
    const auto a = element.attribute(name);
    const auto v = a ? parse_dim(*a) : std::nullopt;
    return v.value_or(fallback);
}

}  // namespace

FormNode page_area_node(const Node& page_area) {
    double width = 612, height = 792;
    if (const auto medium = find_first_child_by_name(page_area, "medium")) {
        width = dim_or(*medium, "short", width);
        height = dim_or(*medium, "long", height);
    }
    node_type::PageArea area;
    for (auto c = page_area.first_child(); c; c = c->next_sibling()) {
        if (!c->is_element() || c->local_name() != "contentArea") continue;
        ContentArea ca;
        ca.name = std::string(c->attribute("name").value_or(""));
        ca.x = dim_or(*c, "x", 0);
        ca.y = dim_or(*c, "y", 0);
        ca.w = dim_or(*c, "w", width);
        ca.h = dim_or(*c, "h", height);
        area.content_areas.push_back(std::move(ca));
    }
    if (area.content_areas.empty()) area.content_areas.push_back(ContentArea{{}, {}, "", 0, 0, width, height});
    FormNode node;
    node.box_model.width = width;
    node.box_model.height = height;
    node.box_model.max_width = 0;
    node.box_model.max_height = 0;
    node.node_type = std::move(area);
    node.name = std::string(page_area.attribute("name").value_or(""));
    node.layout = LayoutStrategy::Positioned;
    return node;
}

LayoutStrategy area_layout(const Node& element) {
    if (!element.is_element()) return LayoutStrategy::Positioned;
    const auto layout = element.attribute("layout");
    if (element.local_name() == "area" && !layout) {
        for (auto c = element.first_child(); c; c = c->next_sibling()) {
            if (!c->is_element()) continue;
            const auto x = c->attribute("x"), y = c->attribute("y");
            const auto px = x ? parse_dim(*x) : std::nullopt, py = y ? parse_dim(*y) : std::nullopt;
            if ((px && *px > 0) || (py && *py > 0)) return LayoutStrategy::Positioned;
        }
        return LayoutStrategy::TopToBottom;
    }
    if (layout == "tb" || layout == "paginate") return LayoutStrategy::TopToBottom;
    if (layout == "lr-tb") return LayoutStrategy::LeftToRightTB;
    if (layout == "rl-tb") return LayoutStrategy::RightToLeftTB;
    if (layout == "table") return LayoutStrategy::Table;
    if (layout == "row") return LayoutStrategy::Row;
    return LayoutStrategy::Positioned;
}

std::optional<std::vector<double>> parse_column_widths(const Node& element) {
    const auto text = element.attribute("columnWidths");
    if (!text) return std::nullopt;
    std::vector<double> widths;
    std::string_view rest = *text;
    while (widths.size() < MAX_LISTED_COLUMNS) {
        const auto start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
        const auto width = parse_dim(rest.substr(0, end));
        widths.push_back(width && *width >= 0 ? *width : xfa_layout_engine::form::TABLE_COLUMN_REST);
        rest.remove_prefix(end);
    }
    if (widths.empty()) return std::nullopt;
    return widths;
}

std::pair<bool, std::optional<std::string>> detect_page_break_after(const Node& element) {
    std::vector<Node> children;
    for (auto c = element.first_child(); c; c = c->next_sibling())
        if (c->is_element()) children.push_back(*c);
    std::size_t last = 0;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (is_content(children[i].local_name())) last = i;
    for (std::size_t i = last; i < children.size(); ++i) {
        const Node& c = children[i];
        if ((c.local_name() == "breakAfter" && c.attribute("targetType") == "pageArea") ||
            (c.local_name() == "break" && c.attribute("after") == "pageArea"))
            return {true, target_of(c)};
    }
    return {false, std::nullopt};
}

PageBreaks detect_page_breaks(const Node& element) {
    PageBreaks b;
    std::optional<std::string> before;
    // A breakBefore is the container's own wherever it stands among its
    // children: a form that puts it after the content (a declaration that
    // must start a page) still starts the container on a new page, and the
    // break must not pass to whatever follows the container.
    for (auto c = element.first_child(); c; c = c->next_sibling()) {
        if (!c->is_element()) continue;
        const auto name = c->local_name();
        if ((name == "breakBefore" && c->attribute("targetType") == "pageArea") ||
            (name == "break" && c->attribute("before") == "pageArea")) {
            b.break_before = true;
            before = target_of(*c);
            break;
        }
    }
    auto [after, after_target] = detect_page_break_after(element);
    b.break_after = after;
    for (auto c = element.first_child(); c; c = c->next_sibling())
        if (c->is_element() && c->local_name() == "breakBefore" && c->attribute("targetType") == "contentArea")
            b.content_area_break = true;
    b.break_target = before ? std::move(before) : std::move(after_target);
    return b;
}

}  // namespace pdf_xfa::merger
