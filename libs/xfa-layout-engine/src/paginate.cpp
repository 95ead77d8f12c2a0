// Pagination: the queue of content flows into the content areas of the page
// areas, page by page, with breaks, keeps, overflow leaders and trailers and
// bookends, until the queue is empty, a guard ends it or a page cap stops
// runaway content. The traces explain each decision on standard error.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <source_location>
#include <unordered_set>

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "xfa_layout_engine/layout.hpp"

namespace xfa_layout_engine::layout {

namespace node_type = form::node_type;
using form::ContentArea;

namespace {

// Flows a form's content onto pages and returns them with an optional profile of how full each
// page is. layout_internal checks the root and the nesting, brackets the run with budget resets
// and calls layout_pages, which queues the content and chooses between one positioned page, a
// flowed root and a sweep over the page areas followed by repeats of the last one. Each content
// area is filled by fit_entries, which reads the queue through a view and reports in a FitState
// how many entries it consumed and what rest of a split entry goes back in front. The queue
// changes only after a fitting has been read, because views and entry references point into its
// storage. Across layouts only the mutex-guarded record of the last break read is shared, and it
// is written only while tracing.
constexpr std::string_view PAGINATE_LOG_TARGET = "xfa_layout_engine::layout";

// Read at every emission, so a change of the environment shows at the next event.
bool paginate_doc_trace_on() {
    // An empty value counts as off here, while XFA_OF_TRACE below counts as on as soon as it is
    // set, even to nothing.
    const char* v = std::getenv("XFA_TRACE_DOC");
    return v && *v;
}
bool paginate_of_trace_on() { return std::getenv("XFA_OF_TRACE") != nullptr; }

// A whole line in one call, so lines of two threads never interleave.
void paginate_write_line(const std::string& line) { std::fputs(line.c_str(), stderr); }

std::string paginate_location(const std::source_location& loc) {
    std::string_view file = loc.file_name();
    if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    return fmt::format("{}:{}", file, loc.line());
}

// Rust's debug form of a float: shortest digits, with ".0" on whole numbers.
std::string paginate_debug_f64(double v) {
    // 612 formats as "612" and becomes "612.0", 0.5 already has its point, and 1e+30 is left alone
    // because of the exponent. Infinity and NaN have neither a point nor an "e", so the finite
    // test is what keeps ".0" off them.
    std::string s = fmt::format("{}", v);
    if (std::isfinite(v) && s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

std::string_view paginate_debug_strategy(LayoutStrategy s) {
    switch (s) {
        case LayoutStrategy::Positioned:
            return "Positioned";
        case LayoutStrategy::TopToBottom:
            return "TopToBottom";
        case LayoutStrategy::LeftToRightTB:
            return "LeftToRightTB";
        case LayoutStrategy::RightToLeftTB:
            return "RightToLeftTB";
        case LayoutStrategy::Table:
            return "Table";
        case LayoutStrategy::Row:
            return "Row";
    }
    // The switch has no default label, so a compiler can warn when a strategy is added without a
    // name. Only a value outside the enumerators gets here.
    return "?";
}

// The one value shared by every layout in the process: the last break read.
// A std::mutex does not poison when a holder throws, so the "poisoned lock
// reads none" case cannot arise here.
struct GroundTruthTraceState {
    // Held for each read and write of last_break, since layouts on several threads share the one
    // record.
    std::mutex mutex;
    // Stays empty until a fitting runs with XFA_TRACE_DOC on. Each later read of a break flag
    // overwrites it, also when the flag was false.
    std::optional<std::string> last_break;
};
// The function-local static is built once, on first use, even when several threads arrive
// together, so no order of static initialisation matters.
GroundTruthTraceState& ground_truth_state() {
    static GroundTruthTraceState state;
    return state;
}

// Draws, fields and subform sets are not body containers. The pagination combines this test with
// the Positioned strategy to recognise a body placed by coordinates.
bool paginate_is_body_container(const form::FormNodeType& t) {
    return std::holds_alternative<node_type::Subform>(t) || std::holds_alternative<node_type::Area>(t) ||
           std::holds_alternative<node_type::ExclGroup>(t);
}

}  // namespace

// The sweep's guard sets continuation_guard, page areas that are all runtime-instantiated set
// runtime_instantiated, and the two page-making loops set page_cap when they reach their limit.
std::string_view truncation_reason_name(LayoutTruncation::Reason reason) {
    switch (reason) {
        case LayoutTruncation::Reason::PageCap:
            return "page_cap";
        case LayoutTruncation::Reason::ContinuationGuard:
            return "continuation_guard";
        case LayoutTruncation::Reason::RuntimeInstantiated:
            return "runtime_instantiated";
    }
    return "?";
}

// Hands out a copy made under the lock, so the caller holds nothing that another thread may
// overwrite. Before the first traced fitting the result is empty.
std::optional<std::string> ground_truth_trace_record() {
    auto& st = ground_truth_state();
    const std::lock_guard lock(st.mutex);
    return st.last_break;
}

// Prefers a non-empty lookup key, then a non-empty name, then the bare number. The range test
// comes first because ids from a broken tree must not index the arrays; they print as their
// number.
std::string trace_node_id(const FormTree& tree, FormNodeId id) {
    if (id >= tree.size()) return fmt::format("{}", id);
    if (const auto& key = tree.metas[id].lookup_key; key && !key->empty()) return *key;
    if (!tree.nodes[id].name.empty()) return tree.nodes[id].name;
    return fmt::format("{}", id);
}

// Joins the node type and the id with "#". An id past the end of the tree, say 99, becomes "?#99".
std::string trace_path_segment(const FormTree& tree, FormNodeId id) {
    const std::string_view type = id < tree.size() ? form::trace_name(tree.nodes[id].node_type) : "?";
    return fmt::format("{}#{}", type, trace_node_id(tree, id));
}

// Collects the node and its ancestors going upwards, then joins them in reverse, so the path reads
// from the root down to the node.
std::string LayoutEngine::trace_node_path(FormNodeId id) const {
    std::vector<FormNodeId> chain{id};
    // Bounded by the node count, so a cycle in a hostile tree cannot hang it.
    for (std::optional<FormNodeId> p = parent_of(id); p && chain.size() <= form_->size(); p = parent_of(*p))
        chain.push_back(*p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += trace_path_segment(*form_, *it);
    }
    return out;
}

// Used for traces and for the profile's next entry. The height is measured without an available
// width and over the remaining children alone when the entry is a rest; an id outside the tree
// reports 0 instead of being measured.
std::string LayoutEngine::describe_queued_node(const QueuedNode& entry) const {
    // A null pointer tells the extent call to measure the node with all its children, while a
    // pointer to a list limits it to that list.
    const auto rc = entry.remaining_children ? &*entry.remaining_children : nullptr;
    const double h =
        entry.id < form_->size() ? compute_extent_with_available_and_override(entry.id, std::nullopt, rc).second : 0;
    return fmt::format("{} (h={:.1f})", trace_path_segment(*form_, entry.id), h);
}

namespace {

// One structured line: location, function, the vertical state and the node
// that triggered the event.
void trace_vertical_state(const FormTree& tree, std::string_view fn, std::optional<double> y,
                          std::optional<double> remaining, const std::optional<FormNodeId>& node,
                          std::string_view message, const std::source_location loc = std::source_location::current()) {
    // The location is a default argument, so it is evaluated where the function is called and
    // names the caller's line. This early return saves only the output: callers build the message
    // beforehand, which is why the costlier ones test a tracing flag first.
    if (!paginate_doc_trace_on()) return;
    const auto num = [](std::optional<double> v) { return v ? fmt::format("{:.3f}", *v) : std::string("-"); };
    std::string id = "-", type = "-", name = "-";
    if (node) {
        id = trace_node_id(tree, *node);
        type = *node < tree.size() ? std::string(form::trace_name(tree.nodes[*node].node_type)) : "?";
        // A node without a name repeats its id text, so the name column is filled whenever there
        // is a node.
        name = *node < tree.size() && !tree.nodes[*node].name.empty() ? tree.nodes[*node].name : id;
    }
    paginate_write_line(
        fmt::format("{} fn={} current_y={} remaining_space={} triggering_element_id={} node_type={} node_name={} {}\n",
                    paginate_location(loc), fn, num(y), num(remaining), id, type, name, message));
}

}  // namespace

// ---- The queue as content fitting reads it: forwards over a caller's span,
// or backwards over the loop's own store (its front at the back, so that
// taking entries and putting continuations in front costs no copy of the rest).
struct LayoutEngine::QueueView {
    // Borrows the entries and owns nothing, so the storage must neither grow nor shrink while a
    // view is in use. Index 0 is the front of the queue in both directions: over a store holding
    // c, b, a with reversed set, index 0 reads data[2], which is a.
    const QueuedNode* data = nullptr;
    std::size_t count = 0;
    bool reversed = false;
    std::size_t size() const { return count; }
    const QueuedNode& operator[](std::size_t i) const { return reversed ? data[count - 1 - i] : data[i]; }
};

// Input and result of one fitting. The caller sets the area, the page size and the two first-area
// flags; fit_entries fills in the page, the cursor, the number of consumed entries and the
// continuation. After an error the contents are half done and are thrown away.
struct LayoutEngine::FitState {
    ContentArea area;
    bool collect_profile = false;
    double page_width = 0, page_height = 0;
    LayoutPage page;
    // Leader and trailer nodes are pushed before the content, so page.nodes holding no more than
    // this many nodes means that no content has been placed.
    std::size_t header_node_count = 0;
    double leader_height = 0;
    double effective = 0;  // the content height once the leader and trailer are taken off
    // Both are measured from the top of the content area, not of the page. With an area of 700, a
    // leader of 50 and a trailer of 30, effective is 620, y starts at 50 and bottom is 670.
    double y = 0, bottom = 0;
    // Counts queue entries used up, not nodes drawn: skipped excluded entries and an entry that
    // was split both count. It is also the index of the next entry to look at.
    std::size_t placed_count = 0;
    std::size_t vis_pos = 0;
    // The rest of the entry that was split. It belongs in front of the entry at placed_count,
    // because it comes earlier in the content.
    std::vector<QueuedNode> continuation;
    // Set when a break stopped the fitting before content was placed. In the first area of a page
    // the break is honoured only after at least one entry was consumed, so a caller that advances
    // the queue and tries again does move on.
    bool consumed_break_only = false;
    // The lowest bottom edge of the placed content, measured from below the leader so that it
    // compares directly with effective.
    double used_max = 0;
    // An entry that fits nowhere is put into an empty area anyway, so that
    // the queue moves on. Only the first content area of a page does so: a
    // later, smaller one (a second column, a footer area) leaves the entry
    // for the next page instead of running it over its bottom.
    bool allow_force = true;
    // The area is the first one of its page: a break before its first entry
    // is the one that began the page. In a later area it ends the page.
    bool page_fresh = true;
    // The area was ended by a page break (before the next entry or after
    // the last one placed), not by running out of room: the page ends too.
    bool stopped_at_break = false;
};

// Adds up the entries that must stay together, starting with the first visible one at or after
// start, and returns their height and number. Three rows of 20 where the first two carry keep_next
// give 60 and 3. When the sum passes effective_height the walk stops, so a larger result is only a
// lower bound; that is enough, since the caller acts only on chains that fit a fresh page.
std::pair<double, std::size_t> LayoutEngine::visible_keep_chain_height(const QueueView& queue, std::size_t start,
                                                                       double available_width, double effective_height,
                                                                       bool tracing) const {
    const FormTree& tree = *form_;
    std::optional<FormNodeId> first;
    for (std::size_t i = start; i < queue.size() && !first; ++i)
        if (!is_excluded(queue[i].id)) first = queue[i].id;
    if (tracing) {
        std::size_t visible = 0;
        for (std::size_t i = 0; i < queue.size(); ++i) visible += !is_excluded(queue[i].id);
        trace_vertical_state(tree, "visible_keep_chain_height", 0.0, effective_height, first,
                             fmt::format("enter start_idx={} visible_ids={}", start, visible));
    }
    double total = 0;
    std::size_t count = 0;
    for (std::size_t i = start; i < queue.size(); ++i) {
        const FormNodeId id = queue[i].id;
        if (is_excluded(id)) continue;
        const double h = compute_extent_with_available_and_override(id, available_width, nullptr).second;
        total += h;
        ++count;
        if (tracing)
            trace_vertical_state(tree, "visible_keep_chain_height", total, effective_height - total, id,
                                 fmt::format("accumulate keep chain index={} node_height={:.3f} running_total={:.3f} "
                                             "count={} event_type=read",
                                             i, h, total, count));
        // Past the effective height the look-ahead cannot fire, whatever
        // follows: measuring the rest of a long chain would only cost time.
        if (total > effective_height) break;
        // Excluded entries are stepped over, so a hidden row between two kept rows does not cut
        // the chain.
        std::size_t next = i + 1;
        while (next < queue.size() && is_excluded(queue[next].id)) ++next;
        // The last visible entry ends the chain even if it carries keep_next, because nothing
        // follows for it to be kept with.
        if (next >= queue.size()) break;
        const FormNodeId nid = queue[next].id;
        const auto& cm = tree.metas[id];
        const bool blank_intact = cm.keep_intact && subtree_is_blank(id);
        // Two neighbours hold together when the first asks to stay with the next, when the second
        // asks to stay with the previous, or when the first is a blank block that must stay
        // intact. One of the three is enough.
        const bool goes_on = cm.keep_next || tree.metas[nid].keep_previous || blank_intact;
        if (tracing)
            trace_vertical_state(tree, "visible_keep_chain_height", total, effective_height - total, id,
                                 fmt::format("keep-chain continuation check next={} cur.keep_next={} "
                                             "next.keep_previous={} cur.keep_intact_blank={} result={} event_type=read",
                                             trace_node_id(tree, nid), cm.keep_next, tree.metas[nid].keep_previous,
                                             blank_intact, goes_on));
        if (!goes_on) break;
    }
    if (tracing)
        trace_vertical_state(tree, "visible_keep_chain_height", total, effective_height - total, first,
                             fmt::format("return chain_height={:.3f} chain_len={} event_type=read", total, count));
    return {total, count};
}

// Walks the queue with a cursor that moves down the area. A pass either consumes an entry and goes
// on, or ends the area through a break flag, a keep chain, a split, a forced entry or an entry
// left for later. The queue itself is not changed: the caller removes placed_count entries and
// puts the continuation in front. An error comes only from laying out or splitting a node.
std::expected<void, LayoutError> LayoutEngine::fit_entries(FitState& st, const QueueView& queue) const {
    const FormTree& tree = *form_;
    const ContentArea& ca = st.area;
    const bool tracing = paginate_doc_trace_on();

    // Set-up: the leader at the top of the area, the trailer at its bottom.
    double trailer_height = 0;
    // Lays a leader or trailer out at its natural extent, moves it from area to page coordinates
    // and counts it as a header node, so that later tests for an empty page look past it. Returns
    // the height to take off the area.
    const auto push_header = [&](FormNodeId id, double y_in_area) -> std::expected<double, LayoutError> {
        const auto [w, h] = compute_extent_with_available_and_override(id, std::nullopt, nullptr);
        auto laid = layout_single_node_with_extent(id, tree.nodes[id], nullptr, 0, y_in_area, w, h);
        if (!laid) return std::unexpected(std::move(laid.error()));
        laid->x += ca.x;
        laid->y += ca.y;
        st.page.nodes.push_back(std::move(*laid));
        ++st.header_node_count;
        return h;
    };
    // A leader id outside the tree is ignored and leaves leader_height at 0, so the content starts
    // at the top of the area.
    if (ca.leader && *ca.leader < tree.size()) {
        auto h = push_header(*ca.leader, 0);
        if (!h) return std::unexpected(std::move(h.error()));
        st.leader_height = *h;
    }
    // The trailer has to be measured before it is placed, because its top is the area height less
    // its own: 700 with a trailer of 30 puts it at 670.
    if (ca.trailer && *ca.trailer < tree.size()) {
        const double h = compute_extent_with_available_and_override(*ca.trailer, std::nullopt, nullptr).second;
        auto placed = push_header(*ca.trailer, ca.h - h);
        if (!placed) return std::unexpected(std::move(placed.error()));
        trailer_height = *placed;
    }
    // An area ending less than 36 points above the page bottom reaches down
    // to it. With a trailer the area keeps its own height: the trailer sits
    // at the area's own bottom, and content stretched below its top would be
    // drawn over it.
    double stretched = ca.h;
    // On a page of 792, an area at y 36 with height 730 ends at 766; the gap of 26 is under 36, so
    // its height becomes 756. An area at 100 with height 720 already passes the page bottom, and
    // the maximum keeps it at 720 instead of cutting it to 692.
    if (st.page_height - (ca.y + ca.h) < 36) {
        const double to_bottom = st.page_height - ca.y;
        stretched = std::isnan(to_bottom) ? ca.h : std::max(ca.h, to_bottom);
    }
    const double effective_area = trailer_height > 0 ? ca.h : stretched;
    // Goes below zero when the leader and trailer together are taller than the area. Then bottom
    // lies above the cursor and no entry of ordinary height passes the fit test; the profile
    // reports such an area as 0 high.
    st.effective = effective_area - st.leader_height - trailer_height;
    if (tracing) {
        const std::optional<FormNodeId> first_entry = queue.size() ? std::optional(queue[0].id) : std::nullopt;
        trace_vertical_state(tree, "layout_content_fitting", st.leader_height, st.effective, first_entry,
                             fmt::format("enter page_width={:.3f} page_height={:.3f} content_area={} content_nodes={} "
                                         "leader_height={:.3f} trailer_height={:.3f} effective_ca_height={:.3f}",
                                         st.page_width, st.page_height, ca.name, queue.size(), st.leader_height,
                                         trailer_height, stretched));
        std::size_t visible = 0;
        for (std::size_t i = 0; i < queue.size(); ++i) visible += !is_excluded(queue[i].id);
        trace_vertical_state(tree, "layout_content_fitting", st.leader_height, st.effective, first_entry,
                             fmt::format("visible_ids prepared count={} event_type=runtime_allocation", visible));
    }
    st.y = st.leader_height;
    st.bottom = st.leader_height + st.effective;

    // Expects a node in area coordinates. The used height is taken before the shift to page
    // coordinates and without the leader: a node at y 50 with height 200 under a leader of 50
    // counts as 200.
    const auto place = [&](LayoutNode node) {
        st.used_max = std::max(st.used_max, std::max(0.0, node.y + node.height - st.leader_height));
        node.x += ca.x;
        node.y += ca.y;
        st.page.nodes.push_back(std::move(node));
    };
    // Builds the node for the lines a text entry has left, without wrapping again, so the lines
    // stay as the earlier split made them. It needs remaining_lines to be set; lay_whole tests
    // that before it calls.
    const auto text_rest_node = [&](const QueuedNode& e, double width, double height) {
        const FormNode& node = tree.nodes[e.id];
        const FormNodeMeta& meta = tree.metas[e.id];
        LayoutNode n;
        n.style = shared_style(e.id);
        n.name = node.name;
        n.display_items = meta.display_items;
        n.save_items = meta.save_items;
        n.form_node = e.id;
        n.x = 0;
        n.y = st.y;
        n.width = width;
        n.height = height;
        ContentWrappedText t;
        t.space_above = meta.style->space_above;
        t.space_below = meta.style->space_below;
        // Copied and not moved: the entry still sits in the queue, and the same queue may be
        // fitted a second time to try the closing trailer.
        t.lines = *e.remaining_lines;
        // One flag for each line, all false, because these lines are treated as the middle of a
        // text and not as the opening of a paragraph.
        t.paragraph_starts.assign(t.lines.size(), false);
        t.font_size = node.font.size;
        t.is_field = std::holds_alternative<node_type::Field>(node.node_type);
        t.font_family = node.font.family;
        t.text_h_align = node.font.text_h_align;
        n.content = std::move(t);
        return n;
    };
    // An entry laid out whole. A rest whose descendants are rests too (their
    // own children or lines left) goes through the splitter with room for
    // all, so those descendants resume where they stopped instead of
    // starting again.
    const auto lay_whole = [&](const QueuedNode& e, double w, double h) -> std::expected<LayoutNode, LayoutError> {
        // Lines left over win over the other kinds of rest, since such an entry is a text in
        // progress and has no child list to lay out.
        if (e.remaining_lines) return text_rest_node(e, w, h);
        const auto rc = e.remaining_children ? &*e.remaining_children : nullptr;
        // An empty map counts as no nested rest, so such an entry takes the plain route below and
        // the splitter is not involved.
        const bool nested = (e.nested_remaining && !e.nested_remaining->empty()) ||
                            (e.nested_remaining_lines && !e.nested_remaining_lines->empty());
        if (nested && !tree.nodes[e.id].children.empty()) {
            auto part = split_tb_node(e.id, rc, e.nested_remaining ? &*e.nested_remaining : nullptr,
                                      e.nested_remaining_lines ? &*e.nested_remaining_lines : nullptr, st.y,
                                      std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(), w);
            if (!part) return std::unexpected(std::move(part.error()));
            return std::move(part->placed);
        }
        return layout_single_node_with_extent(e.id, tree.nodes[e.id], rc, 0, st.y, w, h);
    };

    // A split container's rest is queued as the entries of its children, so
    // a break after the container goes with the last of them: without it
    // the break would be lost whenever the container runs over a page.
    const auto take_continuation = [&st](const QueuedNode& split, std::vector<QueuedNode> rest) {
        // With children b and c left over from a container that breaks after itself, c receives
        // the flag. The assignment replaces whatever was stored, which holds because each caller
        // leaves the loop right afterwards, so one fitting splits at most one entry.
        if (split.break_after && !rest.empty()) rest.back().break_after = true;
        st.continuation = std::move(rest);
    };
    while (st.placed_count < queue.size()) {
        const QueuedNode& e = queue[st.placed_count];
        // Counted as consumed although nothing is drawn; otherwise the entry would stay at the
        // front and the loop would not get past it.
        if (e.id >= tree.size() || is_excluded(e.id)) {
            ++st.placed_count;
            continue;
        }
        const FormNode& node = tree.nodes[e.id];
        if (tracing) {
            trace_vertical_state(
                tree, "layout_content_fitting", st.y, st.bottom - st.y, e.id,
                fmt::format("loop entry idx={} placed_count={} vis_pos={} break_before={} "
                            "break_after={}",
                            st.placed_count, st.placed_count, st.vis_pos, e.break_before, e.break_after));
            {
                const auto loc = std::source_location::current();
                auto& gt = ground_truth_state();
                const std::lock_guard lock(gt.mutex);
                // The inner block releases the lock before the next trace line is written.
                // commit_trace later prints this record as the break decision that preceded the
                // page boundary.
                gt.last_break =
                    fmt::format("{} break_before={} placed_count={} header_node_count={}", paginate_location(loc),
                                e.break_before, st.placed_count, st.header_node_count);
            }
            trace_vertical_state(tree, "layout_content_fitting", st.y, st.bottom - st.y, e.id,
                                 fmt::format("break_before check break_before={} placed_count={} header_node_count={} "
                                             "event_type=read",
                                             e.break_before, st.placed_count, st.header_node_count));
        }
        // On the first entry of a fresh page the break is already fulfilled and is ignored. In a
        // second column it still ends the page, even with nothing placed in that column yet.
        if (e.break_before && (st.placed_count > 0 || !st.page_fresh)) {
            // True when only excluded entries went by before the break. The page then holds at
            // most its leader and trailer and is not worth keeping.
            st.consumed_break_only = st.page.nodes.size() <= st.header_node_count;
            st.stopped_at_break = true;
            break;
        }
        const auto rc = e.remaining_children ? &*e.remaining_children : nullptr;
        const auto nested = e.nested_remaining ? &*e.nested_remaining : nullptr;
        const auto nested_lines = e.nested_remaining_lines ? &*e.nested_remaining_lines : nullptr;
        double w = 0, h = 0;
        // A text rest takes its width from the whole node and its height from the lines left: five
        // lines with a line height of 12 need 60.
        if (e.remaining_lines) {
            w = compute_extent_with_available_and_override(e.id, std::nullopt, nullptr).first;
            h = split_line_height(e.id) * static_cast<double>(e.remaining_lines->size());
        } else {
            std::tie(w, h) = compute_extent_with_available_and_override(e.id, ca.w, rc);
        }

        // Keep look-ahead: a chain of kept rows that does not fit what is
        // left but fits a fresh page moves on together.
        if (st.placed_count > 0) {
            // Skipped for the first entry, where moving on would gain no room. The chain starts
            // with the current entry, so rows of it that were already placed do not count again.
            const auto [chain, len] = visible_keep_chain_height(queue, st.placed_count, ca.w, st.effective, tracing);
            // A lone entry that can be split is better used to fill the space left, so the
            // look-ahead does not move it. Two or more kept entries do move together, even if the
            // first of them could be split.
            const bool single_splittable = len == 1 && can_split(e.id);
            if (tracing)
                trace_vertical_state(tree, "layout_content_fitting", st.y, st.bottom - st.y, e.id,
                                     fmt::format("keep look-ahead chain_height={:.3f} chain_len={} "
                                                 "remaining_on_page={:.3f} content_height={:.3f} "
                                                 "is_single_splittable={} event_type=read",
                                                 chain, len, st.bottom - st.y, st.effective, single_splittable));
            // With the cursor at 600, the bottom at 700 and an effective height of 650, a chain of
            // 150 leaves for the next page. A chain of 800 would not fit there either, so it stays
            // and goes through the normal placing and splitting.
            if (!single_splittable && chain > st.bottom - st.y && chain <= st.effective) {
                trace_vertical_state(tree, "layout_content_fitting", st.y, st.bottom - st.y, e.id,
                                     "keep look-ahead fired: current chain does not fit remaining space but fits on a "
                                     "fresh page event_type=rule_decision");
                break;
            }
        }

        // An exact fit is accepted. Height alone is judged here; the block below still looks for a
        // break inside the entry, which can end the page although everything would fit.
        if (st.y + h <= st.bottom) {
            // A flowed container holding a break-before child goes through
            // the splitter, which starts the page over at that child. The
            // merger also hands a container's own break to its first child:
            // that copy is the break this entry has already been given (it
            // starts this page, or this page was fresh), so it breaks
            // nothing again. Counting it would end the page after the
            // container, a break after it that nothing asked for.
            const bool flows = node.layout == LayoutStrategy::TopToBottom ||
                               node.layout == LayoutStrategy::LeftToRightTB ||
                               node.layout == LayoutStrategy::RightToLeftTB;
            if (flows && !e.remaining_lines) {
                std::vector<FormNodeId> scratch;
                const auto& kids = expanded(node.children, scratch);
                const bool own_break = tree.metas[e.id].break_before && !e.remaining_children;
                // Looks through the expanded children for one that starts a new page. The first
                // child is passed over only if the container has a break of its own and is queued
                // whole; on a rest that exception does not apply.
                bool break_child = false;
                for (std::size_t k = 0; k < kids.size() && !break_child; ++k)
                    break_child = tree.metas[kids[k]].break_before && !(k == 0 && own_break);
                if (break_child && can_split(e.id)) {
                    // The splitter is offered the height of a full page, not the space left, so
                    // that it stops at the break and not for lack of room. Whether the part before
                    // the break fits here is checked afterwards.
                    auto part = split_tb_node(e.id, rc, nested, nested_lines, st.y, st.effective, st.effective, w);
                    if (!part) return std::unexpected(std::move(part.error()));
                    const bool has_kids = !part->placed.children.empty();
                    // With the cursor at 300 and the bottom at 700, a part of 350 goes into the
                    // 400 that are left. The page ends behind it, because the rest begins with the
                    // child that asked for the break.
                    if (has_kids && part->placed.height <= st.bottom - st.y) {
                        place(std::move(part->placed));
                        ++st.placed_count;
                        take_continuation(e, std::move(part->continuation));
                        st.stopped_at_break = true;
                        break;
                    }
                    // The part is too tall for what is left below earlier entries, so the outcome
                    // is dropped and the entry stays in the queue uncut; the next page gets it
                    // whole.
                    if (st.placed_count > 0) break;
                    if (has_kids) place(std::move(part->placed));
                    // With no earlier entry consumed, this one is used up even if the part is too
                    // tall or has no children, since waiting would not bring more room. What was
                    // not placed travels on in the continuation.
                    ++st.placed_count;
                    take_continuation(e, std::move(part->continuation));
                    st.stopped_at_break = true;
                    break;
                }
            }
            auto laid = lay_whole(e, w, h);
            if (!laid) return std::unexpected(std::move(laid.error()));
            place(std::move(*laid));
            ++st.placed_count;
            // The cursor moves by the measured height, the same one the fit test used, so the
            // space accounting agrees with the decision just made.
            st.y += h;
            ++st.vis_pos;
            if (tracing)
                trace_vertical_state(tree, "layout_content_fitting", st.y, st.bottom - st.y, e.id,
                                     fmt::format("placed node child_height={:.3f} new_y_cursor={:.3f} placed_count={} "
                                                 "vis_pos={}",
                                                 h, st.y, st.placed_count, st.vis_pos));
            // Marking the stop as a break ends the whole page; without it the next content area of
            // the same page would go on with the following entry.
            if (e.break_after) {
                trace_vertical_state(tree, "layout_content_fitting", st.y, st.bottom - st.y, e.id,
                                     fmt::format("break_after check break_after={}", e.break_after));
                st.stopped_at_break = true;
                break;
            }
            continue;
        }

        // It does not fit: split it when it can be, else force it onto an
        // empty page, else leave it for the next page.
        const double space_left = st.bottom - st.y;
        // Holds a split only if its result was accepted. The flag below records that a split was
        // attempted at all, which matters when the attempt was refused.
        std::optional<SplitOutcome> part;
        bool tried = false;
        if (space_left > 0 && e.remaining_lines) {
            auto r = split_text_node(e.id, *e.remaining_lines, st.y, space_left);
            if (!r) return std::unexpected(std::move(r.error()));
            tried = true;
            // A height of 0 means that not even one line went in, so the split is refused. One
            // point of overrun is tolerated, so a part of 100.6 still counts as fitting into 100.
            if (r->placed.height > 0 && r->placed.height <= space_left + 1) part = std::move(*r);
        } else if (space_left > 0 && is_splittable_text_leaf(tree, e.id, st.effective)) {
            const std::string* text = leaf_text(node);
            const auto lines =
                wrap(e.id, text ? *text : std::string_view{}, std::max(w - text_margins(e.id), 1.0)).lines;
            auto r = split_text_node(e.id, lines, st.y, space_left);
            if (!r) return std::unexpected(std::move(r.error()));
            tried = true;
            if (r->placed.height > 0 && r->placed.height <= space_left + 1) part = std::move(*r);
        } else if (space_left > 0 && can_split(e.id)) {
            auto r = split_tb_node(e.id, rc, nested, nested_lines, st.y, space_left, st.effective, w);
            if (!r) return std::unexpected(std::move(r.error()));
            tried = true;
            const std::size_t kids = r->placed.children.size();
            // Two or more placed children are taken as real progress whatever their height. A
            // single child must keep within the space plus one point, because otherwise the part
            // would only be an overrunning child that does better on the next page.
            if (kids >= 2 || (kids == 1 && r->placed.height <= space_left + 1)) part = std::move(*r);
        }
        if (part) {
            // stopped_at_break stays false here, since the area merely ran out of room: a second
            // column on the same page picks up the continuation.
            place(std::move(part->placed));
            ++st.placed_count;
            take_continuation(e, std::move(part->continuation));
            break;
        }
        // After a refused split the entry is not forced in, and it remains in the queue. If
        // nothing was consumed on a first area, the page-making loops notice that and lay the
        // entry out on a page of its own.
        if (tried) break;
        // Reached by entries for which no split was attempted. One that is taller than a whole
        // area is placed here with its overrun, as leaving it would present the same entry to the
        // next page again.
        if (st.allow_force && (st.placed_count == 0 || st.page.nodes.size() <= st.header_node_count)) {
            auto laid = lay_whole(e, w, h);
            if (!laid) return std::unexpected(std::move(laid.error()));
            place(std::move(*laid));
            ++st.placed_count;
            st.y += h;
            ++st.vis_pos;
        }
        break;
    }
    return {};
}

namespace {

// Clips the figures for reporting: a negative effective height becomes 0, and a forced entry 800
// high in an area of 650 reports 650 used. A page that saw only a break is not said to continue.
LayoutProfilePage paginate_fit_profile(const LayoutEngine& engine, double effective, double used_max,
                                       const std::vector<QueuedNode>& remaining_front, bool any_remaining,
                                       bool consumed_break_only) {
    LayoutProfilePage p;
    p.content_height = std::max(effective, 0.0);
    p.used_height = std::min(p.content_height, std::max(0.0, used_max));
    p.continues = any_remaining && !consumed_break_only;
    if (any_remaining && !consumed_break_only && !remaining_front.empty())
        p.next_entry = engine.describe_queued_node(remaining_front.front());
    return p;
}

}  // namespace

// Fits one content area for a caller that keeps its own queue. The span is read forwards and left
// as it is; the two first-area flags keep their defaults, so the area counts as the first of a
// fresh page and an oversized entry may be forced into it.
std::expected<ContentFitResult, LayoutError> LayoutEngine::layout_content_fitting(const ContentArea& area,
                                                                                  std::span<const QueuedNode> queue,
                                                                                  bool collect_profile,
                                                                                  double page_width,
                                                                                  double page_height) const {
    FitState st;
    st.area = area;
    st.collect_profile = collect_profile;
    st.page_width = page_width;
    st.page_height = page_height;
    st.page.width = page_width;
    st.page.height = page_height;
    const QueueView view{queue.data(), queue.size(), false};
    if (auto r = fit_entries(st, view); !r) return std::unexpected(std::move(r.error()));
    ContentFitResult out;
    // The continuation goes before the untouched entries. In the other order, later content would
    // be laid out ahead of the rest of the split entry.
    out.remaining = std::move(st.continuation);
    out.remaining.insert(out.remaining.end(), queue.begin() + static_cast<std::ptrdiff_t>(st.placed_count),
                         queue.end());
    out.consumed_break_only = st.consumed_break_only;
    // The arguments are evaluated even with tracing off, so the description of the first remaining
    // entry, which needs a measurement, is guarded separately inside the call.
    trace_vertical_state(
        *form_, "layout_content_fitting", st.y, st.bottom - st.y,
        out.remaining.empty() ? std::nullopt : std::optional(out.remaining.front().id),
        fmt::format("return remaining_nodes={} consumed_break_only={} first_remaining={}", out.remaining.size(),
                    out.consumed_break_only,
                    out.remaining.empty() || !paginate_doc_trace_on() ? std::string("none")
                                                                      : describe_queued_node(out.remaining.front())));
    if (collect_profile)
        out.profile = paginate_fit_profile(*this, st.effective, st.used_max, out.remaining, !out.remaining.empty(),
                                           out.consumed_break_only);
    out.page = std::move(st.page);
    return out;
}

// Lays the given nodes out in one go with a single strategy, then moves them from area to page
// coordinates. Breaks, keeps and splitting play no part, the area's leader and trailer are not
// drawn, and nothing here checks the result against the bottom of the area. That makes it the
// fallback for an entry the fitting could not place.
std::expected<LayoutPage, LayoutError> LayoutEngine::layout_content_on_page(const ContentArea& area,
                                                                            const std::vector<FormNodeId>& ids,
                                                                            LayoutStrategy strategy, double page_width,
                                                                            double page_height) const {
    auto nodes = layout_children(ids, strategy, area.w, area.h);
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    LayoutPage page;
    page.width = page_width;
    page.height = page_height;
    for (auto& n : *nodes) {
        n.x += area.x;
        n.y += area.y;
    }
    page.nodes = std::move(*nodes);
    return page;
}

// ---- The pagination loop.

std::expected<LayoutDom, LayoutError> LayoutEngine::layout_internal(FormNodeId root, LayoutProfile* profile) const {
    // A root outside the tree is no error: the result is an empty document without pages.
    if (root >= form_->size()) return LayoutDom{};
    // Comes before the layout proper, because the walks over the tree recurse as deep as the tree
    // nests.
    if (nesting_depth(root) > MAX_NESTING) return std::unexpected(LayoutError(General{"form nesting too deep"}));
    reset_budgets();
    // The profile grows in place only on success, as the pages do.
    LayoutProfile local_profile;
    auto dom = layout_pages(root, profile ? &local_profile : nullptr);
    const bool spent = spent_ != Budget::None;
    // Both the spent flag and the error have to be read before the reset below, which prepares the
    // budgets for the next request.
    const LayoutError refused = budget_error();
    // The engine may be asked again, and its predicates answer in full.
    reset_budgets();
    // A spent budget outranks the result, even a successful one, since pages computed after the
    // budget ran out may rest on cut-short answers.
    if (spent) return std::unexpected(refused);
    if (!dom) return dom;
    if (profile) std::ranges::move(local_profile, std::back_inserter(*profile));
    return dom;
}

std::expected<LayoutDom, LayoutError> LayoutEngine::layout_pages(FormNodeId root, LayoutProfile* profile) const {
    const FormTree& tree = *form_;
    const bool collect = profile != nullptr;
    LayoutProfile local_profile;  // filled in place, handed over only on success
    const FormNodeMeta& root_meta = tree.metas[root];
    const FormNode& root_node = tree.nodes[root];

    trace_vertical_state(tree, "layout_internal", 0.0, std::nullopt, root,
                         fmt::format("enter collect_profile={}", collect));
    // Looks the name up from the root. A missing name and one that finds no node both give an
    // empty target, so the pages simply go without that leader or trailer.
    const auto resolve_root = [&](const std::optional<std::string>& name) -> std::optional<FormNodeId> {
        return name ? lookup_overflow_target(root, *name) : std::nullopt;
    };
    const auto root_overflow_leader = resolve_root(root_meta.overflow_leader);
    const auto root_overflow_trailer = resolve_root(root_meta.overflow_trailer);
    const auto root_bookend_leader = resolve_root(root_meta.bookend_leader);
    const auto root_bookend_trailer = resolve_root(root_meta.bookend_trailer);

    auto structure = extract_page_structure(root);
    if (!structure) return std::unexpected(std::move(structure.error()));
    auto& page_areas = structure->page_areas;
    trace_vertical_state(tree, "layout_internal", 0.0, std::nullopt, root,
                         fmt::format("page structure extracted page_areas={} raw_content_nodes={} "
                                     "event_type=runtime_allocation",
                                     page_areas.size(), structure->content.size()));

    // Leaders and trailers are drawn only where the pagination puts them.
    std::vector<FormNodeId> targets;
    std::unordered_set<FormNodeId> target_set;
    // Goes over the whole tree and not just the content below the root, and resolves each name
    // from the node that carries it, so the same name can lead to different targets in different
    // places.
    for (FormNodeId id = 0; id < tree.size(); ++id) {
        const auto& m = tree.metas[id];
        for (const auto* name : {&m.bookend_leader, &m.bookend_trailer, &m.overflow_leader, &m.overflow_trailer}) {
            if (!*name) continue;
            if (const auto t = lookup_overflow_target(id, **name); t && target_set.insert(*t).second)
                targets.push_back(*t);
        }
    }
    std::vector<FormNodeId> raw = structure->content;
    // Without this a leader would be drawn twice: once where the pagination puts it and once more
    // as ordinary content.
    std::erase_if(raw, [&](FormNodeId id) { return target_set.contains(id); });

    // The queue, kept back to front: its first entry is the last element.
    std::vector<QueuedNode> store;
    {
        const bool tracing = paginate_doc_trace_on();
        for (const FormNodeId id : expand_occur(raw)) {
            const auto& m = tree.metas[id];
            if (is_excluded(id)) continue;
            QueuedNode q;
            q.id = id;
            // Breaks are copied into the entry because the queue changes them on its own account:
            // the last entry of a split container's rest can receive a break that its node in the
            // tree does not have.
            q.break_target = m.break_target;
            q.break_before = m.break_before;
            q.break_after = m.break_after;
            if (tracing)
                trace_vertical_state(tree, "queue_content", 0.0, std::nullopt, id,
                                     fmt::format("copy FormNodeMeta -> QueuedNode break_before={} break_after={} "
                                                 "break_target={} event_type=copy_merge",
                                                 q.break_before, q.break_after, q.break_target.value_or("none")));
            store.push_back(std::move(q));
        }
        // Entries a, b, c are stored as c, b, a, so removing the front only shortens the vector.
        std::ranges::reverse(store);
    }
    // Made anew for each fitting, because taking entries off or adding a continuation can move the
    // storage and changes the count.
    const auto view = [&] { return QueueView{store.data(), store.size(), true}; };
    // Needs a non-empty queue; callers test for that before they ask.
    const auto front = [&]() -> const QueuedNode& { return store.back(); };
    // Takes the consumed entries off the front and puts the continuation there.
    const auto advance = [&](std::size_t consumed, std::vector<QueuedNode>& continuation) {
        // From a store of d, c, b, a with two entries consumed and b1, b2 as continuation, the
        // resize leaves d, c and the loop makes it d, c, b2, b1. The front is then b1, followed by
        // b2 and c.
        store.resize(store.size() - std::min(consumed, store.size()));
        store.reserve(store.size() + continuation.size());
        for (auto it = continuation.rbegin(); it != continuation.rend(); ++it) store.push_back(std::move(*it));
    };
    const auto entry_height = [&](const QueuedNode& q) {
        return compute_extent_with_available_and_override(q.id, std::nullopt,
                                                          q.remaining_children ? &*q.remaining_children : nullptr)
            .second;
    };
    // Asks whether what is left of the entry, not the whole node, still holds content backed by
    // data. The sweep's guard does not drop a queue for which this is true.
    const auto pending_data = [&](const QueuedNode& q) {
        return subtree_has_data_backed_body_content(q.id, q.remaining_children ? &*q.remaining_children : nullptr,
                                                    q.nested_remaining ? &*q.nested_remaining : nullptr, false);
    };
    const auto any_visible = [](const LayoutPage& p) { return std::ranges::any_of(p.nodes, has_visible_content); };

    LayoutDom dom;
    auto& pages = dom.pages;
    const auto drop_queue = [&](LayoutTruncation::Reason reason, std::optional<std::size_t> cap) {
        // An empty queue records nothing, so truncated is set only when entries were really lost.
        // As the queue is cleared at the end, a later call cannot replace the first reason.
        if (store.empty()) return;
        LayoutTruncation t{reason, store.size(), 0, cap};
        // Entries the fitting would lay out: a cheap test, since a cap may
        // drop a million rows.
        for (const auto& q : store) t.dropped_visible += q.id < tree.size() && !is_excluded(q.id);
        dom.truncated = t;
        store.clear();
    };
    // Runs content fitting over the queue; the result's `remaining` is left
    // empty (the queue store is advanced instead).
    struct Fitted {
        LayoutPage page;
        bool consumed_break_only = false;
        std::optional<LayoutProfilePage> profile;
    };
    const auto fit = [&](const ContentArea& area, double pw, double ph, bool want_profile, bool commit,
                         bool first_area = true) -> std::expected<std::pair<Fitted, FitState>, LayoutError> {
        // Starts from a fresh state on each call. Without commit the queue stays as it was, so the
        // same content can be fitted again with another trailer and the caller advances the queue
        // itself.
        FitState st;
        st.area = area;
        st.allow_force = first_area;
        st.page_fresh = first_area;
        st.collect_profile = want_profile;
        st.page_width = pw;
        st.page_height = ph;
        st.page.width = pw;
        st.page.height = ph;
        const QueueView v = view();
        if (auto r = fit_entries(st, v); !r) return std::unexpected(std::move(r.error()));
        Fitted f;
        f.consumed_break_only = st.consumed_break_only;
        const bool any_remaining = !st.continuation.empty() || st.placed_count < v.size();
        // Points into the continuation or into the queue's store. It has to be used for the trace
        // and the profile before the advance below, which moves those entries.
        const QueuedNode* first_rest = !st.continuation.empty()     ? &st.continuation.front()
                                       : st.placed_count < v.size() ? &v[st.placed_count]
                                                                    : nullptr;
        if (paginate_doc_trace_on())
            trace_vertical_state(
                tree, "layout_content_fitting", st.y, st.bottom - st.y,
                first_rest ? std::optional(first_rest->id) : std::nullopt,
                fmt::format("return remaining_nodes={} consumed_break_only={} first_remaining={}",
                            st.continuation.size() + (v.size() - st.placed_count), st.consumed_break_only,
                            first_rest ? describe_queued_node(*first_rest) : std::string("none")));
        if (want_profile) {
            LayoutProfilePage p;
            p.content_height = std::max(st.effective, 0.0);
            p.used_height = std::min(p.content_height, std::max(0.0, st.used_max));
            p.continues = any_remaining && !st.consumed_break_only;
            if (p.continues && first_rest) p.next_entry = describe_queued_node(*first_rest);
            f.profile = std::move(p);
        }
        f.page = std::move(st.page);
        // Moves the entries out of the continuation but leaves the vector's length alone, so
        // callers may still test whether it is empty to learn if something was split.
        if (commit) advance(st.placed_count, st.continuation);
        return std::pair{std::move(f), std::move(st)};
    };
    // Belongs after both the page has been added and the queue advanced: the front is then the
    // first entry of the next page, and pages.size() - 1 is the page just finished.
    const auto commit_trace = [&]() {
        if (store.empty() || !paginate_doc_trace_on()) return;
        const QueuedNode& q = front();
        const std::string record = ground_truth_trace_record().value_or("none");
        trace_vertical_state(
            tree, "layout_internal", std::nullopt, std::nullopt, q.id,
            fmt::format("event_type=page_commit COMMIT page_boundary page={} -> page={} "
                        "break_before={} preceding_break_read=\"{}\" subform_path={}",
                        pages.size() - 1, pages.size(), q.break_before, record, trace_node_path(q.id)));
    };
    // One page of a page area: the queue flows into its content areas in
    // document order, each filled before the next (a second column after
    // the first), and a page break ends the page early. `decorate` puts the
    // leader and trailer in force into an area just before it is filled.
    // The page is the first area's fitting with the later areas' nodes
    // added; `consumed` tells whether any entry was taken.
    struct PageFill {
        Fitted fitted;
        bool consumed = false;
    };
    const auto fill_page = [&](const PageAreaInfo& pa, const auto& decorate) -> std::expected<PageFill, LayoutError> {
        std::vector<ContentArea> areas = pa.content_areas;
        // With one area or none, the primary-area rule supplies the single area to fill, which for
        // a page area without any is the whole page. With several, each is filled in its stored
        // order.
        if (areas.size() <= 1) areas = {primary_content_area(pa.content_areas, pa.width, pa.height).first};
        PageFill out;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            // The first area is fitted without this test, so callers must come with a non-empty
            // queue. For later areas it also protects decorators that look at the front entry.
            if (k > 0 && store.empty()) break;
            decorate(areas[k]);
            auto fitted = fit(areas[k], pa.width, pa.height, collect, true, k == 0);
            if (!fitted) return std::unexpected(std::move(fitted.error()));
            auto& [f, st] = *fitted;
            // Collected over all areas of the page, because an entry may be refused by the first
            // area and still be taken by a later one.
            out.consumed = out.consumed || st.placed_count > 0 || !st.continuation.empty();
            if (k == 0) {
                out.fitted = std::move(f);
                // Only the first area can make the page pointless this way; in a later area the
                // earlier content stands, and the break just ends the page.
                if (out.fitted.consumed_break_only) return out;
            } else {
                std::ranges::move(f.page.nodes, std::back_inserter(out.fitted.page.nodes));
                if (out.fitted.profile && f.profile) {
                    auto& p = *out.fitted.profile;
                    // Heights add up across the areas: two columns of 700 with 700 and 200 used
                    // report 1400 and 900. Whether the page continues, and with which entry, is
                    // taken from the last area filled.
                    p.content_height += f.profile->content_height;
                    p.used_height += f.profile->used_height;
                    p.continues = f.profile->continues;
                    p.next_entry = std::move(f.profile->next_entry);
                }
            }
            if (st.stopped_at_break) break;
        }
        return out;
    };
    // Must run after the forced entry has been taken off the queue, since the front is reported as
    // the next entry. The used height is measured from the top of the area and clipped to it.
    const auto forced_profile = [&](const LayoutPage& page, const ContentArea& a) {
        LayoutProfilePage p;
        p.content_height = std::max(a.h, 0.0);
        double used = 0;
        for (const auto& n : page.nodes) used = std::max(used, n.y + n.height - a.y);
        p.used_height = std::clamp(used, 0.0, p.content_height);
        p.continues = !store.empty();
        if (!store.empty()) p.next_entry = describe_queued_node(front());
        return p;
    };
    const auto cap_for = [&](double area_h) -> std::size_t {
        // Written as a negation so that NaN is caught together with zero and negative heights; no
        // estimate can be divided out of those.
        if (!(area_h > 0)) return 500;
        double total = 0;
        for (const auto& q : store) {
            const double h = entry_height(q);
            if (!std::isnan(h)) total += h;
        }
        // Content of 10000 in an area of 700 gives 15 pages, doubled to a cap of 30. A form
        // needing only 2 is raised to 10 and a very long one held at 500. The doubling leaves room
        // for breaks and keeps that end pages early.
        const double q = std::ceil(total / area_h);
        const auto whole = folivane_support::num::saturating_cast<std::uint64_t>(std::max(q, 0.0));
        // The comparison with half the maximum comes before the doubling, which would otherwise
        // wrap around to a small cap for absurd heights.
        return static_cast<std::size_t>(
            std::clamp<std::uint64_t>(whole > UINT64_MAX / 2 ? UINT64_MAX : 2 * whole, 10, 500));
    };

    // Without page areas the root's own box serves as the page, by default 612 by 792, with one
    // content area covering all of it.
    if (page_areas.empty()) {
        const double pw = root_node.box_model.width.value_or(612);
        const double ph = root_node.box_model.height.value_or(792);
        const ContentArea page_area{{}, {}, "", 0, 0, pw, ph};
        // A root that does not flow downwards yields exactly one page, placed by its own strategy
        // with no breaks, overflow leaders or bookends.
        if (root_node.layout != LayoutStrategy::TopToBottom) {
            auto page = layout_content_on_page(page_area, raw, root_node.layout, pw, ph);
            if (!page) return std::unexpected(std::move(page.error()));
            if (collect) {
                LayoutProfilePage p;
                p.content_height = std::max(ph, 0.0);
                double used = 0;
                for (const auto& n : page->nodes) used = std::max(used, n.y + n.height);
                p.used_height = std::clamp(used, 0.0, p.content_height);
                local_profile.push_back(p);
            }
            pages.push_back(std::move(*page));
            store.clear();
        } else {
            const std::size_t cap = ph > 0 ? cap_for(ph) : 500;
            bool trailer_placed = false;
            while (!store.empty()) {
                if (pages.size() >= cap) {
                    paginate_write_line(fmt::format("WARNING: Page limit ({}) reached, truncating layout for {}\n", cap,
                                                    root_node.name));
                    drop_queue(LayoutTruncation::Reason::PageCap, cap);
                    break;
                }
                ContentArea a = page_area;
                // The first page opens with the bookend leader. Later pages carry the overflow
                // leader and trailer in force for the entry now at the front, which may come from
                // one of its ancestors, with the root's as the fallback.
                if (pages.empty()) {
                    a.leader = root_bookend_leader;
                } else {
                    const auto [l, t] =
                        resolve_active_overflow_refs(front().id, {root_overflow_leader, root_overflow_trailer});
                    a.leader = l;
                    a.trailer = t;
                }
                // Not committed yet, because the last page may have to be fitted once more over
                // the same queue with the closing trailer.
                auto fitted = fit(a, pw, ph, collect, false);
                if (!fitted) return std::unexpected(std::move(fitted.error()));
                auto& [f, st] = *fitted;
                if (f.consumed_break_only) {
                    // Only excluded entries went by, so no page is made. On the next pass the
                    // entry with the break is first on a fresh page and its break no longer stops
                    // the fitting.
                    advance(st.placed_count, st.continuation);
                    continue;
                }
                // "Placed nothing" is judged by what the fitting consumed, not
                // by the page's nodes: a leader alone is a node, and a loop
                // waiting for an empty page would then never place the entry.
                const bool consumed = st.placed_count > 0 || !st.continuation.empty();
                if (consumed) {
                    folivane_support::log::debug(PAGINATE_LOG_TARGET, "XFA layout: processing page {}/{}",
                                                 pages.size() + 1, cap);
                    const bool rest_empty = st.continuation.empty() && st.placed_count >= store.size();
                    LayoutPage page = std::move(f.page);
                    // When this page empties the queue, it is tried again with the bookend trailer
                    // in place of the overflow trailer. The second result counts only if all the
                    // content still fits above it; otherwise the first page stands and the trailer
                    // gets a page of its own after the loop.
                    if (rest_empty && root_bookend_trailer) {
                        ContentArea with_trailer = a;
                        with_trailer.trailer = root_bookend_trailer;
                        auto again = fit(with_trailer, pw, ph, false, false);
                        if (again && again->second.continuation.empty() && again->second.placed_count >= store.size()) {
                            page = std::move(again->first.page);
                            trailer_placed = true;
                        }
                    }
                    if (collect && f.profile) local_profile.push_back(*f.profile);
                    // Uses the counts of the first fitting, which hold for the second as well,
                    // since that one is accepted only when it too empties the queue.
                    advance(st.placed_count, st.continuation);
                    pages.push_back(std::move(page));
                    commit_trace();
                    continue;
                }
                // Nothing fitted on a fresh page: the first entry goes alone.
                const FormNodeId first = front().id;
                auto page = layout_content_on_page(a, {first}, LayoutStrategy::TopToBottom, pw, ph);
                if (!page) return std::unexpected(std::move(page.error()));
                store.pop_back();
                folivane_support::log::debug(PAGINATE_LOG_TARGET, "XFA layout: processing page {}/{} (forced)",
                                             pages.size() + 1, cap);
                if (collect) local_profile.push_back(forced_profile(*page, a));
                pages.push_back(std::move(*page));
            }
            // Also reached when the form had no content at all, so a lone trailer still gives a
            // page. A trailer that lays out to nothing adds none, and the cap is respected here
            // too.
            if (root_bookend_trailer && !trailer_placed && pages.size() < cap) {
                auto page = layout_content_on_page(page_area, {*root_bookend_trailer}, root_node.layout, pw, ph);
                if (!page) return std::unexpected(std::move(page.error()));
                if (!page->nodes.empty()) pages.push_back(std::move(*page));
            }
        }
    } else {
        const PageAreaInfo& first_pa = page_areas.front();
        const auto [first_ca, first_product] =
            primary_content_area(first_pa.content_areas, first_pa.width, first_pa.height);
        // The height of the first page area's primary content area is the yardstick for deciding
        // whether the content is one page placed by coordinates.
        const double H = first_ca.h;
        bool all_positioned = false, multi = false, single = false;
        const auto positioned_body = [&](FormNodeId id) {
            return tree.nodes[id].layout == LayoutStrategy::Positioned &&
                   paginate_is_body_container(tree.nodes[id].node_type);
        };
        if (store.size() >= 2) {
            // Two or more positioned bodies share the page only if none asks for a break and each
            // takes at most half the area: with 700, blocks of 300 and 350 qualify, while one of
            // 400 sends the whole queue to the flowing fill.
            multi = std::ranges::all_of(store, [&](const QueuedNode& q) {
                return positioned_body(q.id) && !q.break_before && entry_height(q) <= H / 2;
            });
            all_positioned = multi;
        } else if (store.size() == 1) {
            const QueuedNode& q = front();
            const auto& kids = tree.nodes[q.id].children;
            // A single positioned body qualifies if it has children, all of them positioned too,
            // and is no taller than the area. A body with a flowing child goes to the fill, which
            // may split it.
            single =
                positioned_body(q.id) && !q.break_before && !kids.empty() &&
                std::ranges::all_of(kids,
                                    [&](FormNodeId c) {
                                        return c < tree.size() && tree.nodes[c].layout == LayoutStrategy::Positioned;
                                    }) &&
                H >= entry_height(q);
            all_positioned = single;
        }
        // Fields and draws that a positioned body subform holds beside its
        // page set come out of the page structure as separate entries, and
        // the flowing fill would stack them at the left edge, losing the
        // places the template gives them (every static form with its fields
        // directly in the body). Such content is placed by its coordinates.
        if (!all_positioned && !store.empty())
            all_positioned = std::ranges::all_of(store, [&](const QueuedNode& q) {
                // Asks for a positioned parent that is not a page area, for each entry, and sets
                // no limit on height.
                const auto parent = parent_of(q.id);
                return !q.break_before && parent && tree.nodes[*parent].layout == LayoutStrategy::Positioned &&
                       !std::holds_alternative<node_type::PageArea>(tree.nodes[*parent].node_type);
            });
        if (paginate_of_trace_on()) {
            std::string nodes;
            for (std::size_t i = 0; i < store.size(); ++i) {
                const QueuedNode& q = store[store.size() - 1 - i];
                if (i) nodes += ',';
                nodes += fmt::format("[{} h={} bb={}]", paginate_debug_strategy(tree.nodes[q.id].layout),
                                     entry_height(q), q.break_before);
            }
            paginate_write_line(fmt::format(
                "XFA_OF_TRACE page_areas={} content_queued={} ca_h={} multi_pos={} single_deleg={} all_pos={} "
                "nodes={}\n",
                page_areas.size(), store.size(), fmt::format("Some({})", paginate_debug_f64(H)), multi, single,
                all_positioned, nodes));
        }

        // The whole queue goes onto one page made from the first page area, and the queue is then
        // cleared, so neither the sweep nor the overflow loop adds more.
        if (all_positioned) {
            std::vector<FormNodeId> ids;
            for (auto it = store.rbegin(); it != store.rend(); ++it) ids.push_back(it->id);
            auto page =
                layout_content_on_page(first_ca, ids, LayoutStrategy::Positioned, first_pa.width, first_pa.height);
            if (!page) return std::unexpected(std::move(page.error()));
            double used = 0;
            // Measured before the fixed nodes are put in, so a footer the page area repeats does
            // not count as used content height.
            for (const auto& n : page->nodes) used = std::max(used, n.y + n.height - first_ca.y);
            if (auto r = prepend_fixed_nodes(first_pa.fixed_nodes, *page); !r) return std::unexpected(r.error());
            page->runtime_instantiated = first_pa.runtime_instantiated;
            page->page_area = first_pa.name;
            // A page with nothing to see is left out altogether, together with its profile entry,
            // so the two lists stay aligned.
            if (any_visible(*page)) {
                if (collect) {
                    LayoutProfilePage p;
                    p.content_height = std::max(H, 0.0);
                    p.used_height = std::clamp(used, 0.0, p.content_height);
                    local_profile.push_back(p);
                }
                pages.push_back(std::move(*page));
            }
            store.clear();
        }

        // Decided once, on the queue as it stands before the sweep. One entry that is not a
        // positioned body turns it off for all.
        const bool static_body = overflow_static_body_continuation_ && !store.empty() &&
                                 std::ranges::all_of(store, [&](const QueuedNode& q) { return positioned_body(q.id); });
        const bool all_runtime =
            std::ranges::all_of(page_areas, [](const PageAreaInfo& p) { return p.runtime_instantiated; });
        const bool guard_enabled = page_areas.size() != 1 || std::ranges::any_of(store, pending_data);

        // Keeps a page made from a page area: fixed nodes under the content.
        const auto finish_page = [&](LayoutPage& page, const PageAreaInfo& pa) -> std::expected<void, LayoutError> {
            // Puts the fixed nodes in front of the page's nodes, so it has to follow the tests
            // that judge the page by its own content.
            if (auto r = prepend_fixed_nodes(pa.fixed_nodes, page); !r) return std::unexpected(r.error());
            page.runtime_instantiated = pa.runtime_instantiated;
            page.page_area = pa.name;
            return {};
        };

        // The sweep: each page area once, in document order.
        for (const PageAreaInfo& pa : page_areas) {
            if (store.empty()) break;
            const auto [ca, product] = primary_content_area(pa.content_areas, pa.width, pa.height);
            // The first page is made unconditionally. After that, leftovers must justify taking up
            // a further page area, or the sweep would spend a page on them.
            if (!pages.empty() && guard_enabled) {
                const bool all_trivial = std::ranges::all_of(store, [&](const QueuedNode& q) {
                    // Trivial means no break or break target, not the rest of something already
                    // begun, and no data-backed content pending. One entry that fails a single
                    // condition keeps the whole queue flowing.
                    return !q.break_before && !q.break_target && !tree.metas[q.id].break_before && !q.remaining_lines &&
                           !q.remaining_children && (!q.nested_remaining || q.nested_remaining->empty()) &&
                           (!q.nested_remaining_lines || q.nested_remaining_lines->empty()) && !pending_data(q);
                });
                if (all_trivial) {
                    bool keep = false;
                    const double C = ca.h;
                    if (static_body && C > 0) {
                        // A positioned body that is visible and at least half as high as the area
                        // is worth a page: with an area of 700, one of 350 saves the queue and one
                        // of 340 does not.
                        for (auto it = store.rbegin(); it != store.rend() && !keep; ++it) {
                            const bool visible = subtree_has_visible_body_content(it->id);
                            const double extent = entry_height(*it);
                            keep = visible && extent >= C * 0.5;
                            if (paginate_of_trace_on())
                                paginate_write_line(fmt::format(
                                    "XFA_OF_TRACE keep-pred: visible={} extent={} ca_h={} floor50={} fits={} -> "
                                    "keep={}\n",
                                    visible, extent, C, extent >= C * 0.5, C >= extent, keep));
                        }
                    }
                    // A second way to stay, open only when the setting is on and all page areas
                    // were made at runtime. Here visible content of whatever height is enough.
                    if (!keep && continuation_runtime_instantiated_keep_ && all_runtime) {
                        const bool visible_body = std::ranges::any_of(
                            store, [&](const QueuedNode& q) { return subtree_has_visible_body_content(q.id); });
                        if (paginate_of_trace_on())
                            paginate_write_line(fmt::format("XFA_OF_TRACE rt-keep-pred: queued={} visible_body={}\n",
                                                            store.size(), visible_body));
                        keep = visible_body;
                    }
                    if (!keep) {
                        if (paginate_of_trace_on())
                            paginate_write_line(
                                fmt::format("XFA_OF_TRACE guard-drop: remaining={} after pages_committed={} "
                                            "(queued_nodes_can_populate_continuation_page_area=false -> continuation "
                                            "suppressed)\n",
                                            store.size(), pages.size()));
                        // Records how many entries were lost and empties the queue, so the
                        // overflow loop after the sweep has nothing to do either.
                        drop_queue(LayoutTruncation::Reason::ContinuationGuard, std::nullopt);
                        break;
                    }
                }
            }
            // No decoration during the sweep: each page area shows the leader and trailer its own
            // content areas name. Overflow leaders and trailers come in only once the last page
            // area repeats.
            auto filled = fill_page(pa, [](ContentArea&) {});
            if (!filled) return std::unexpected(std::move(filled.error()));
            auto& f = filled->fitted;
            // Nothing but excluded entries went by, so this page area gives no page and the entry
            // with the break starts on the next one.
            if (f.consumed_break_only) continue;
            bool keep_page = any_visible(f.page);
            // Fixed nodes are laid out even when the content is invisible, because they alone can
            // make the page worth keeping. The visibility test after them settles it.
            if (keep_page || !pa.fixed_nodes.empty()) {
                if (auto r = finish_page(f.page, pa); !r) return std::unexpected(r.error());
                keep_page = keep_page || any_visible(f.page);
            }
            if (keep_page) {
                // Profile and page are added together, so position i in one describes position i
                // in the other.
                if (collect && f.profile) local_profile.push_back(*f.profile);
                pages.push_back(std::move(f.page));
                commit_trace();
            }
        }
        // Page areas that were all instantiated at runtime are not repeated: what the sweep left
        // over is dropped and recorded. With an empty queue this does nothing.
        if (all_runtime) drop_queue(LayoutTruncation::Reason::RuntimeInstantiated, std::nullopt);

        if (!store.empty()) {
            // The last page area in document order repeats until the queue is empty.
            const PageAreaInfo& pa = page_areas.back();
            const auto [A, product] = primary_content_area(pa.content_areas, pa.width, pa.height);
            // The estimate covers only the queue still waiting, so the pages already made are
            // added: 3 pages and an estimate of 30 allow 33 in all. It is computed once, before
            // the loop shrinks the queue.
            const std::size_t cap = pages.size() + (A.h > 0 ? cap_for(A.h) : 500);
            while (!store.empty()) {
                if (pages.size() >= cap) {
                    paginate_write_line(fmt::format(
                        "WARNING: Page limit ({}) reached, truncating layout overflow for {}\n", cap, root_node.name));
                    drop_queue(LayoutTruncation::Reason::PageCap, cap);
                    break;
                }
                // Remembers the first area as it was decorated, for laying out a forced entry.
                // fill_page decorates the first area on each call that succeeds, so it is set by
                // the time it is read.
                std::optional<ContentArea> first_area;
                const auto decorate = [&](ContentArea& a) {
                    const auto [l, t] =
                        resolve_active_overflow_refs(front().id, {root_overflow_leader, root_overflow_trailer});
                    // Unlike the flowed root, an area keeps the leader or trailer it names itself
                    // when no overflow target is in force.
                    if (l) a.leader = l;
                    if (t) a.trailer = t;
                    if (!first_area) first_area = a;
                };
                auto filled = fill_page(pa, decorate);
                if (!filled) return std::unexpected(std::move(filled.error()));
                auto& f = filled->fitted;
                const ContentArea& a = *first_area;
                if (f.consumed_break_only) continue;
                // Judged by what was consumed (see the flowed root above).
                if (filled->consumed) {
                    // Judged before the fixed nodes are added, in contrast to the sweep: a
                    // repeated page showing only its header and footer is not made. The consumed
                    // entries are gone all the same, so the loop advances.
                    if (any_visible(f.page)) {
                        if (auto r = finish_page(f.page, pa); !r) return std::unexpected(r.error());
                        if (collect && f.profile) local_profile.push_back(*f.profile);
                        pages.push_back(std::move(f.page));
                        commit_trace();
                    }
                    continue;
                }
                // Nothing fitted on a fresh page: the first entry goes alone.
                const FormNodeId first = front().id;
                auto page = layout_content_on_page(a, {first}, LayoutStrategy::TopToBottom, pa.width, pa.height);
                if (!page) return std::unexpected(std::move(page.error()));
                // The entry leaves the queue whether or not its page turns out visible; otherwise
                // an invisible entry that cannot be placed would come round again without adding
                // pages, and the cap would not stop it.
                store.pop_back();
                if (any_visible(*page)) {
                    // Before finish_page, so that the repeated fixed nodes do not enter the used
                    // height.
                    if (collect) local_profile.push_back(forced_profile(*page, a));
                    if (auto r = finish_page(*page, pa); !r) return std::unexpected(r.error());
                    pages.push_back(std::move(*page));
                }
            }
        }
    }

    // Finishing: the per-page summary, then tiny positioned pages merged.
    std::unordered_set<FormNodeId> fixed;
    // Fixed nodes of all page areas, so the merge can tell the body of a page from what the page
    // area repeats. Empty for a form without page areas.
    for (const auto& pa : page_areas) fixed.insert(pa.fixed_nodes.begin(), pa.fixed_nodes.end());
    if (paginate_of_trace_on()) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const auto& p = pages[i];
            // Starting at infinity lets the first node set the top. A page without nodes has no
            // span to subtract and prints the lowest double instead.
            double top = std::numeric_limits<double>::infinity(), low = 0;
            std::string nodes;
            for (const auto& n : p.nodes) {
                top = std::min(top, n.y);
                low = std::max(low, n.y + n.height);
                if (!nodes.empty()) nodes += ", ";
                nodes += fmt::format("{}#{}:{}@{}", n.name, n.form_node, n.height, n.y);
            }
            const double span = p.nodes.empty() ? std::numeric_limits<double>::lowest() : low - top;
            paginate_write_line(
                fmt::format("XFA_OF_TRACE page[{}] nodes={} h={} span={} rt_inst={} tiny_body={} [{}]\n", i,
                            p.nodes.size(), p.height, span, p.runtime_instantiated,
                            page_body_is_tiny_positioned(tree, p, fixed).has_value(), nodes));
        }
    }
    // Runs before the profile is handed over, because merging removes the entry of a merged page
    // from the local profile too. The visible summary above therefore shows the pages as they were
    // before the merge.
    coalesce_tiny_positioned_pages(pages, collect ? &local_profile : nullptr, fixed);
    if (profile) std::ranges::move(local_profile, std::back_inserter(*profile));
    return dom;
}

std::expected<std::pair<LayoutDom, LayoutProfile>, LayoutError> LayoutEngine::layout_with_profile(
    FormNodeId root) const {
    LayoutProfile profile;
    // The profile is filled only when the layout succeeds, so the caller gets either both results
    // or just the error.
    auto dom = layout_internal(root, &profile);
    if (!dom) return std::unexpected(std::move(dom.error()));
    return std::pair{std::move(*dom), std::move(profile)};
}

}  // namespace xfa_layout_engine::layout
