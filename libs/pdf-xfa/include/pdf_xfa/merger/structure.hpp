// Structural readers of template containers: the page area node with its
// page size and content areas, the layout strategy, and the page breaks a
// container's break children ask for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "folivane_support/xml.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::merger {

using folivane_support::xml::Node;
using xfa_layout_engine::form::FormNode;
using xfa_layout_engine::form::LayoutStrategy;

// The PageArea node of a pageArea element before its children are added:
// the page from medium's "short" (width) and "long" (height), 612 x 792
// points by default (an "orientation" swaps nothing), and its direct
// contentArea children, or one full-page area without any. The merger adds
// the children.
FormNode page_area_node(const Node& page_area);

// "tb", "lr-tb", "rl-tb", "table", "row", "paginate" (TopToBottom), else
// Positioned; an area without "layout" is TopToBottom unless a child sits at
// a positive x or y.
LayoutStrategy area_layout(const Node& element);

// A table subform's "columnWidths": its white-space separated lengths in
// points, a negative one (the template's -1) or one that does not read as a
// length being TABLE_COLUMN_REST; none without the attribute or with no
// entry at all. At most MAX_LISTED_COLUMNS are kept.
inline constexpr std::size_t MAX_LISTED_COLUMNS = 4096;
std::optional<std::vector<double>> parse_column_widths(const Node& element);

struct PageBreaks {
    bool break_before = false;
    bool break_after = false;
    bool content_area_break = false;
    // The before target, else the after target.
    std::optional<std::string> break_target;
    friend bool operator==(const PageBreaks&, const PageBreaks&) = default;
};

// Whether a page break follows the element's content (a breakAfter or
// break after the last draw, field, subform or exclGroup child), and its target.
std::pair<bool, std::optional<std::string>> detect_page_break_after(const Node& element);

// The break fields of a container's meta: a page break before its first
// content child, one after its last, and a content-area break anywhere.
PageBreaks detect_page_breaks(const Node& element);

}  // namespace pdf_xfa::merger
