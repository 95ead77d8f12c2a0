// The walk over the structure tree: each element's effective role (heading
// level, list nesting, table row and column), the content it claims, and
// the counts the refusal checks read.
#include <algorithm>
#include <limits>

#include "pdf_engine/tagged_evidence.hpp"

namespace pdf_engine::tagged_evidence {

namespace {

constexpr std::uint16_t U16_MAX = std::numeric_limits<std::uint16_t>::max();
// Columns past this one all report column 65535: counting further would
// only let a crafted span grow the counter list without bound.
constexpr std::size_t MAX_COLUMNS = std::size_t{U16_MAX} + 1;

// Judges the element alone: a parent whose kids are all empty is not itself empty, and an actual
// text without characters counts as none.
bool carries_no_content(const pdf_compliance::tagged::StructElement& e) {
    return e.kids.empty() && e.mcids.empty() && (!e.actual_text || e.actual_text->empty());
}

// Places a cell in the first free column of the current row. Each counter in cx.table says for how
// many rows, the current one included, its column is still taken: a first cell with a row span of
// 2 sets counter 0 to 2, the next TR lowers it to 1, and that row's first cell lands in column 1.
// Outside a table the cell keeps row 0 and column 0.
ElementRole cell_role(const std::string& type, const pdf_compliance::tagged::ElementPath& path,
                      const pdf_compliance::tagged::StructureTreeDetails& details, VisitContext& cx) {
    const auto [row_span, col_span] = details.spans(path);
    Cell cell{0, 0, row_span, col_span};
    if (cx.table) {
        auto& counters = *cx.table;
        const auto free = std::find(counters.begin(), counters.end(), std::uint16_t{0});
        const std::size_t col = static_cast<std::size_t>(free - counters.begin());
        const std::size_t end = std::min(col + std::max<std::size_t>(col_span, 1), MAX_COLUMNS);
        if (counters.size() < end) counters.resize(end, 0);
        // The maximum keeps a longer span from above when a wide cell runs into it, and the floor
        // of 1 takes the column even for a row span of 0.
        for (std::size_t c = col; c < end; ++c)
            counters[c] = std::max<std::uint16_t>({counters[c], row_span, std::uint16_t{1}});
        cell.row = cx.row;
        cell.col = static_cast<std::uint16_t>(std::min<std::size_t>(col, U16_MAX));
    }
    if (type == "TH" || cx.in_head) return HeaderCell{cell};
    return DataCell{cell};
}

}  // namespace

void visit(const pdf_compliance::tagged::StructElement& element, pdf_compliance::tagged::ElementPath& path,
           const pdf_compliance::tagged::StructureTreeDetails& details, VisitContext& cx, VisitTotals& totals) {
    ++totals.visited;
    const std::size_t preorder = cx.counter++;
    if (carries_no_content(element)) ++totals.empty;

    const ElementRole saved_role = cx.role;
    const bool saved_in_head = cx.in_head;
    const std::uint8_t saved_list_depth = cx.list_depth;
    const std::string& type = element.mapped_type;
    const bool is_table = type == "Table";
    // Only a Table saves and restores the grid. What a TR or a cell changes must outlive it, since
    // later rows and cells count on from there.
    std::optional<std::vector<std::uint16_t>> saved_table;
    std::optional<std::size_t> saved_table_element;
    std::uint16_t saved_next_row = 0;
    std::uint16_t saved_row = 0;
    if (is_table) {
        saved_table = cx.table;
        saved_table_element = cx.table_element;
        saved_next_row = cx.next_row;
        saved_row = cx.row;
    }

    if (type == "H") {
        cx.role = Heading{1};
    } else if (type.size() == 2 && type[0] == 'H' && type[1] >= '1' && type[1] <= '6') {
        cx.role = Heading{static_cast<std::uint8_t>(type[1] - '0')};
    } else if (type == "L") {
        if (cx.list_depth < 255) ++cx.list_depth;
    } else if (type == "LI" || type == "Lbl" || type == "LBody") {
        // A list depth of 1 gives level 0, a depth of 5 or more gives 4, and an item outside a
        // list is held at 0 instead of going negative.
        cx.role = ListItem{static_cast<std::uint8_t>(std::min(std::max(cx.list_depth - 1, 0), 4))};
    } else if (is_table) {
        cx.table.emplace();
        cx.table_element = preorder;
        cx.next_row = 0;
        cx.row = 0;
        // Without this, a table nested inside a THead would have its TD cells reported as headers.
        cx.in_head = false;
    } else if (type == "THead") {
        cx.in_head = true;
    } else if (type == "TR") {
        if (cx.table) {
            cx.row = cx.next_row;
            if (cx.next_row < U16_MAX) ++cx.next_row;
            // Ends the previous row's claim on each column; those at 0 are free for this row's
            // cells.
            for (auto& c : *cx.table)
                if (c > 0) --c;
        }
    } else if (type == "TD" || type == "TH") {
        cx.role = cell_role(type, path, details, cx);
    }

    TaggedElement tagged;
    for (std::size_t j = 0; j < element.mcids.size(); ++j) {
        std::optional<std::size_t> page = details.mcid_page(path, j);
        if (!page) page = element.page;
        if (!page) {
            ++totals.unplaced_refs;
            continue;
        }
        tagged.refs.emplace_back(*page, element.mcids[j]);
    }
    // Recorded before the kids are walked, which keeps totals.elements in preorder. The role may
    // be an ancestor's: an untyped child of an H2 is recorded as a level 2 heading.
    if (!tagged.refs.empty()) {
        tagged.preorder = preorder;
        tagged.role = cx.role;
        tagged.table = cx.table_element;
        totals.elements.push_back(std::move(tagged));
    }

    const std::size_t claimed_before = totals.elements.size();
    for (std::size_t i = 0; i < element.kids.size(); ++i) {
        path.push_back(i);
        visit(element.kids[i], path, details, cx, totals);
        path.pop_back();
    }
    // Must run before the context is restored, while cx.role is still the cell's. An unchanged
    // element count means no descendant placed content; a cell with ids of its own is left out
    // even if none of them found a page.
    if ((type == "TD" || type == "TH") && cx.table && totals.elements.size() == claimed_before && element.mcids.empty())
        totals.empty_cells.push_back(TaggedElement{{}, preorder, cx.role, cx.table_element});

    cx.role = saved_role;
    cx.in_head = saved_in_head;
    cx.list_depth = saved_list_depth;
    if (is_table) {
        cx.table = std::move(saved_table);
        cx.table_element = saved_table_element;
        cx.next_row = saved_next_row;
        cx.row = saved_row;
    }
}

VisitTotals visit_tree(const pdf_compliance::tagged::StructureTree& tree,
                       const pdf_compliance::tagged::StructureTreeDetails& details) {
    VisitContext cx;
    VisitTotals totals;
    pdf_compliance::tagged::ElementPath path;
    for (std::size_t i = 0; i < tree.kids.size(); ++i) {
        path.assign(1, i);
        visit(tree.kids[i], path, details, cx, totals);
    }
    return totals;
}

}  // namespace pdf_engine::tagged_evidence
