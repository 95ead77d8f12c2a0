// folivane-tool xfa-layout: the merged form laid out into pages, each node
// with its page-absolute box and what it draws.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "folivane_support/counted.hpp"
#include "verbs.hpp"
#include "xfa_layout_engine/layout.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

using nlohmann::ordered_json;
using namespace xfa_layout_engine::layout;

// An id past the end of the tree gives "?" instead of reading outside nodes, so a layout node
// without a form node can still be printed.
std::string_view kind_of(const FormTree& tree, FormNodeId id) {
    return id < tree.size() ? xfa_layout_engine::form::trace_name(tree.nodes[id].node_type) : "?";
}

// Gives null for a node that draws nothing, which print_node relies on to leave the content off
// its line. An image is given by type and byte count, not by its data. The names for drawn shapes
// are picked by variant index, so their order has to follow the alternatives of the shape variant.
ordered_json content_json(const LayoutContent& content) {
    return std::visit(
        [](const auto& c) -> ordered_json {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ContentNone>)
                return nullptr;
            else if constexpr (std::is_same_v<T, ContentText>)
                return {{"text", c.text}};
            else if constexpr (std::is_same_v<T, ContentField>)
                return {{"field", c.value}, {"ui_kind", c.ui_kind}};
            else if constexpr (std::is_same_v<T, ContentWrappedText>)
                return {{"lines", c.lines}, {"is_field", c.is_field}};
            else if constexpr (std::is_same_v<T, ContentImage>)
                return {{"image", c.content_type}, {"bytes", c.data.size()}};
            else
                return {{"draw", std::array<std::string_view, 4>{"text", "line", "rectangle", "arc"}[c.shape.index()]}};
        },
        content);
}

// Each node with the positions of its ancestors added. The result is as deep
// as the tree, which the layout bounds. A turned node (or one inside a turned
// container) also gives its turn and the page box its turned self covers.
ordered_json node_json(const FormTree& tree, const LayoutNode& n, double ox, double oy, const Turn& turn = {}) {
    // A node's position is relative to its parent: a child at x 10 in a container at page x 72
    // lands at 82.
    const double x = ox + n.x, y = oy + n.y;
    // Starts from the turn inherited from the ancestors, so an unturned node inside a turned
    // container still counts as turned.
    Turn own = turn;
    // The node's own turn is worked out from its unturned page box and then combined with the
    // inherited one. A form node without metadata falls back to anchor type 0.
    if (n.style->rotate != 0)
        own = turn.after(node_turn(x, y, n.width, n.height, n.style->rotate,
                                   n.form_node < tree.metas.size() ? tree.metas[n.form_node].anchor_type : 0));
    ordered_json j;
    j["kind"] = kind_of(tree, n.form_node);
    j["name"] = n.name;
    j["form_node"] = n.form_node;
    j["x"] = x;
    j["y"] = y;
    j["w"] = n.width;
    j["h"] = n.height;
    // x, y, w and h above stay those of the unturned box. "rotate" appears only where the node
    // itself has a rotation, while "turned" also appears on nodes that merely inherit one.
    if (!own.is_identity()) {
        if (n.style->rotate != 0) j["rotate"] = n.style->rotate;
        // The limits start far outside any page, so the first corner replaces them all. The result
        // is the upright box around the four turned corners: 100 x 20 after a quarter turn covers
        // 20 x 100.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const auto& [cx, cy] : {std::pair{x, y}, std::pair{x + n.width, y}, std::pair{x, y + n.height},
                                     std::pair{x + n.width, y + n.height}}) {
            const auto [px, py] = own.apply(cx, cy);
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        }
        j["turned"] = {{"x", x0}, {"y", y0}, {"w", x1 - x0}, {"h", y1 - y0}};
    }
    j["content"] = content_json(n.content);
    j["children"] = ordered_json::array();
    // Children get the unturned x and y as their origin and the combined turn separately; passing
    // a turned position would apply the turn twice.
    for (const auto& c : n.children) j["children"].push_back(node_json(tree, c, x, y, own));
    return j;
}

// Prints from the JSON, not from the layout nodes, so both output forms share the same numbers.
// The keys and types read here must match those node_json writes, as a mismatched get throws. The
// name goes through dump, which quotes it and escapes line breaks, keeping each node on one line.
void print_node(const ordered_json& j, std::size_t depth) {
    std::string line(2 * depth, ' ');
    line += fmt::format("{} {} ({:.2f}, {:.2f}) {:.2f} x {:.2f}", j["kind"].get<std::string>(),
                        j["name"].dump(-1, ' ', false, ordered_json::error_handler_t::replace), j["x"].get<double>(),
                        j["y"].get<double>(), j["w"].get<double>(), j["h"].get<double>());
    if (!j["content"].is_null())
        line += " " + j["content"].dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    fmt::print("{}\n", line);
    for (const auto& c : j["children"]) print_node(c, depth + 1);
}

}  // namespace

// Lays out the whole form first, then turns the chosen pages into JSON; the plain text is printed
// from that same JSON.
int run_xfa_layout(std::span<char*> args) {
    std::optional<std::string> path, password;
    std::optional<std::size_t> only_page;
    bool json = false, with_profile = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--profile") {
            with_profile = true;
        } else if (arg == "--password" || arg == "--page") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            const std::string_view value = args[++i];
            if (arg == "--password") {
                password = take_secret(args[i]);
            } else {
                std::size_t page = 0;
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), page);
                // All of the argument must be a number: "12x" stops early, "-1" does not parse as
                // unsigned, a number too large sets ec, and 0 is refused because pages count from
                // 1.
                if (ec != std::errc{} || end != value.data() + value.size() || page == 0)
                    return report_failure({"usage", "--page takes a page number from 1"});
                only_page = page;
            }
        } else if (!path && !arg.starts_with("--")) {
            path = std::string(arg);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!path) return report_failure({"usage", "no file given"});
    // The password is handed over here, and load_merged_form wipes it.
    auto loaded = load_merged_form(*path, std::move(password));
    if (!loaded) return report_failure(loaded.error());
    // Refers into loaded, which therefore has to stay alive while the engine and the node printing
    // use the tree.
    const auto& tree = loaded->form.tree;
    const LayoutEngine engine(tree);
    LayoutProfile profile;
    // Without --profile the engine gets a null pointer and profile stays empty, so the profile
    // loops below do nothing.
    auto dom = engine.layout_internal(loaded->form.root, with_profile ? &profile : nullptr);
    if (!dom) return report_failure({"layout", dom.error().display()});
    // Stays null for a complete layout, so the JSON has the "truncated" key either way.
    ordered_json truncated = nullptr;
    if (const auto& t = dom->truncated) {
        truncated = {{"reason", truncation_reason_name(t->reason)},
                     {"dropped_entries", t->dropped_entries},
                     {"dropped_visible", t->dropped_visible},
                     {"cap", t->cap ? ordered_json(*t->cap) : ordered_json(nullptr)}};
        // Standard error, so a reader of the pages sees it even with --json.
        fmt::print(stderr, "warning: layout truncated ({}): {} queued entries dropped, {} with visible content{}\n",
                   truncation_reason_name(t->reason), t->dropped_entries, t->dropped_visible,
                   t->cap ? fmt::format(", page cap {}", *t->cap) : std::string());
    }
    // Can be checked only now, because the number of pages is known only after layout.
    if (only_page && *only_page > dom->pages.size())
        return report_failure({"usage", fmt::format("the form has {}", folivane_support::text::counted(
                                                                           dom->pages.size(), "page", "pages"))});
    ordered_json pages = ordered_json::array();
    for (std::size_t p = 0; p < dom->pages.size(); ++p) {
        // p counts from 0 and --page from 1: --page 2 keeps the page at index 1.
        if (only_page && *only_page != p + 1) continue;
        const auto& page = dom->pages[p];
        ordered_json j{{"page", p + 1}, {"width", page.width}, {"height", page.height}, {"page_area", page.page_area}};
        j["nodes"] = ordered_json::array();
        // Top-level nodes are already on the page; the rest are relative to their parent.
        for (const auto& n : page.nodes) j["nodes"].push_back(node_json(tree, n, 0, 0));
        pages.push_back(std::move(j));
    }
    // Not narrowed by --page: the profile covers all the pages laid out.
    ordered_json profile_json = ordered_json::array();
    for (std::size_t p = 0; p < profile.size(); ++p) {
        const auto& e = profile[p];
        profile_json.push_back({{"page", p + 1},
                                {"next_entry", e.next_entry ? ordered_json(*e.next_entry) : ordered_json(nullptr)},
                                {"content_height", e.content_height},
                                {"used_height", e.used_height},
                                {"continues", e.continues}});
    }
    if (json) {
        // page_count is the form's full count even when --page leaves one entry in pages: for page
        // 2 of 5 it is 5. pages is moved from here, which is fine only because this branch returns
        // before the text output reads it.
        ordered_json out{{"page_count", dom->pages.size()}, {"pages", std::move(pages)}, {"truncated", truncated}};
        if (with_profile) out["profile"] = profile_json;
        fmt::print("{}\n", out.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        return 0;
    }
    for (const auto& p : pages) {
        fmt::print("page {} ({} x {}) {}\n", p["page"].get<std::size_t>(), p["width"].get<double>(),
                   p["height"].get<double>(),
                   p["page_area"].dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        // Depth 1 indents the top-level nodes by two spaces under their page line, and each level
        // below adds two more.
        for (const auto& n : p["nodes"]) print_node(n, 1);
    }
    for (const auto& e : profile_json)
        fmt::print("profile page {}: content_height {:.2f}, used_height {:.2f}, continues {}, next {}\n",
                   e["page"].get<std::size_t>(), e["content_height"].get<double>(), e["used_height"].get<double>(),
                   e["continues"].get<bool>(),
                   e["next_entry"].is_null() ? std::string("none") : e["next_entry"].get<std::string>());
    return 0;
}

}  // namespace folivane_tool
