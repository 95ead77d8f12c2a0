/*
 * Reads a path text into a root and a list of segments, then walks the data DOM along them.
 * Parsing needs no DOM and fails with SomParse; the walk starts at one node, replaces its set of
 * node ids once per segment, and fails with SomResolution only when it has no node to start from.
 * A path that matches nothing is a success with an empty list, so callers must tell the two apart.
 * The debug strings feed the error texts of the walk.
 */
#include "xfa_dom_resolver/som.hpp"

#include <fmt/format.h>

#include "folivane_support/overloaded.hpp"
#include "folivane_support/text.hpp"

namespace xfa_dom_resolver::som {

using error::SomParse;
using error::SomResolution;
using folivane_support::Overloaded;

namespace {

std::unexpected<XfaDomError> parse_error(std::uint64_t position, std::string message) {
    return std::unexpected(XfaDomError(SomParse{position, std::move(message)}));
}

// One '+' at most, then decimal digits that fit in 64 bits.
std::optional<std::uint64_t> index_value(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Both "[]" and "[+]" end here and are reported as an invalid index.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, since unsigned overflow would wrap unnoticed. With
        // value 1844674407370955161 a digit 5 still fits and gives UINT64_MAX; a digit 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

struct RootPrefix {
    std::string_view keyword;
    SomRoot root;
};

// Recognises the root keyword and takes it (and one "." after the $ words) off `s`.
SomRoot take_root(std::string_view& s) {
    if (s == "$") {
        s = {};
        return SomRoot::CurrentContainer;
    }
    // No keyword is a prefix of another, so the order of the table does not matter.
    constexpr RootPrefix DOLLAR_WORDS[] = {{"$data", SomRoot::Data},
                                           {"$template", SomRoot::Template},
                                           {"$form", SomRoot::Form},
                                           {"$record", SomRoot::Record},
                                           {"$xfa", SomRoot::Xfa}};
    for (const auto& [keyword, root] : DOLLAR_WORDS) {
        if (!s.starts_with(keyword)) continue;
        s.remove_prefix(keyword.size());
        if (s.starts_with('.')) s.remove_prefix(1);
        return root;
    }
    if (s.starts_with("$.")) {
        s.remove_prefix(2);
        return SomRoot::CurrentContainer;
    }
    // The dot is part of the match, so a name that merely begins with these letters, such as
    // "xfamily", stays an ordinary first segment.
    if (s.starts_with("xfa.")) {
        s.remove_prefix(4);
        return SomRoot::Xfa;
    }
    if (s == "xfa") {
        s = {};
        return SomRoot::Xfa;
    }
    // Nothing has been taken off here: the first segment is read from the start of the text.
    return SomRoot::Unqualified;
}

// Takes the text up to the next '[' or '.', or all of it when neither follows, and leaves that
// character for the caller. The result is empty when `r` starts with one of them, which callers
// treat as an error.
std::string_view take_name(std::string_view& r) {
    const std::size_t end = std::min(r.find_first_of("[."), r.size());
    const std::string_view name = r.substr(0, end);
    r.remove_prefix(end);
    return name;
}

}  // namespace

std::string_view root_name(SomRoot root) {
    switch (root) {
        case SomRoot::Xfa:
            return "Xfa";
        case SomRoot::Data:
            return "Data";
        case SomRoot::Template:
            return "Template";
        case SomRoot::Form:
            return "Form";
        case SomRoot::Record:
            return "Record";
        case SomRoot::CurrentContainer:
            return "CurrentContainer";
        case SomRoot::Unqualified:
            return "Unqualified";
    }
    // Reached only by a value that is none of the enumerators. Leaving out a default case lets the
    // compiler warn when a new enumerator has no name.
    return "Unqualified";
}

std::string debug_string(const SomSegment& segment) {
    using folivane_support::text::debug_quoted;
    const std::string selector =
        std::visit(Overloaded{[](const SomSelectorName& n) { return fmt::format("Name({})", debug_quoted(n.name)); },
                              [](const SomSelectorClass& c) { return fmt::format("Class({})", debug_quoted(c.name)); },
                              [](const SomSelectorAllChildren&) { return std::string("AllChildren"); }},
                   segment.selector);
    const std::string index =
        std::visit(Overloaded{[](const SomIndexNone&) { return std::string("None"); },
                              [](const SomIndexSpecific& s) { return fmt::format("Specific({})", s.index); },
                              [](const SomIndexAll&) { return std::string("All"); }},
                   segment.index);
    // The doubled braces are fmt's escape for single ones in the output.
    return fmt::format("SomSegment {{ selector: {}, index: {} }}", selector, index);
}

std::string debug_string(const SomExpression& expression) {
    std::string segments;
    for (const auto& s : expression.segments) {
        // A segment's text is never empty, so an empty string here means the first segment, which
        // gets no separator.
        if (!segments.empty()) segments += ", ";
        segments += debug_string(s);
    }
    return fmt::format("SomExpression {{ root: {}, segments: [{}] }}", root_name(expression.root), segments);
}

// Every turn of the loop takes at least one character or returns an error, so it ends.
// "$data.form1.item[2]" gives the root Data and two segments: the name form1 without an index, and
// the name item with the index 2. A root alone, such as "$", gives no segments.
std::expected<SomExpression, XfaDomError> parse_som(std::string_view text) {
    std::string_view r = folivane_support::text::trim_unicode_ws(text);
    if (r.empty()) return parse_error(0, "empty SOM expression");
    SomExpression expression;
    expression.root = take_root(r);
    while (!r.empty()) {
        // The selector already means all children, so the '*' branch has only to take its
        // character.
        SomSegment segment{SomSelectorAllChildren{}, SomIndexNone{}};
        if (r.front() == '*') {
            r.remove_prefix(1);
        } else if (r.front() == '#') {
            r.remove_prefix(1);
            const std::string_view name = take_name(r);
            if (name.empty()) return parse_error(1, "expected class name after '#'");
            segment.selector = SomSelectorClass{std::string(name)};
        } else {
            const std::string_view name = take_name(r);
            if (name.empty()) return parse_error(0, "expected name");
            segment.selector = SomSelectorName{std::string(name)};
        }
        if (r.starts_with('[')) {
            if (r.starts_with("[*")) {
                // The bracket must close at once: "[*]" is taken as three characters, while "[*1]"
                // is an error.
                if (!r.substr(2).starts_with(']')) return parse_error(0, "expected ']' after '[*'");
                segment.index = SomIndexAll{};
                r.remove_prefix(3);
            } else {
                const std::size_t close = r.find(']');
                if (close == std::string_view::npos) return parse_error(0, "expected ']'");
                // `r` starts with '[', so `close` is at least 1 and the length cannot wrap below
                // zero.
                const std::string_view index_text = r.substr(1, close - 1);
                const auto value = index_value(index_text);
                if (!value) return parse_error(0, fmt::format("invalid index: '{}'", index_text));
                segment.index = SomIndexSpecific{*value};
                r.remove_prefix(close + 1);
            }
        }
        expression.segments.push_back(std::move(segment));
        // Taking the dot here lets the next turn begin at a segment's first character. In "a..b"
        // that character is the second dot, which fails as an empty name.
        if (r.starts_with('.')) r.remove_prefix(1);
    }
    return expression;
}

// Without segments the result is the start node itself. Results keep the order of the working set
// and, within one parent, that of its children.
std::expected<std::vector<DataNodeId>, XfaDomError> resolve_data_som(const DataDom& dom,
                                                                     const SomExpression& expression,
                                                                     std::optional<DataNodeId> current) {
    DataNodeId start = 0;
    switch (expression.root) {
        case SomRoot::Xfa:
        case SomRoot::Data:
            // Both roots start at the node from_xml chose as the root, so a path need not name the
            // elements above it.
            if (!dom.root) return std::unexpected(XfaDomError(SomResolution{debug_string(expression)}));
            start = *dom.root;
            break;
        case SomRoot::Template:
        case SomRoot::Form:
        case SomRoot::Record:
            return std::unexpected(XfaDomError(
                SomResolution{fmt::format("unsupported root type {} for Data DOM", root_name(expression.root))}));
        case SomRoot::CurrentContainer:
        case SomRoot::Unqualified:
            // A relative path has no meaning without a node to start from; this is an error rather
            // than an empty result.
            if (!current)
                return std::unexpected(XfaDomError(SomResolution{"no current container for relative SOM expression"}));
            start = *current;
            break;
    }

    std::vector<DataNodeId> working{start};
    std::vector<DataNodeId> next;
    std::vector<DataNodeId> candidates;
    for (const auto& segment : expression.segments) {
        next.clear();
        for (const DataNodeId id : working) {
            candidates.clear();
            if (const auto* name = std::get_if<SomSelectorName>(&segment.selector)) {
                candidates = dom.children_by_name(id, name->name);
            } else if (const auto* n = dom.node(id); n && n->group()) {
                // Both '*' and a class selector take the group's children as candidates. A value
                // has none and so drops out of the walk.
                for (const DataNodeId c : n->group()->children)
                    if (c < dom.nodes.size()) candidates.push_back(c);
            }
            if (std::holds_alternative<SomSelectorAllChildren>(segment.selector) ||
                std::holds_alternative<SomIndexAll>(segment.index)) {
                next.insert(next.end(), candidates.begin(), candidates.end());
            } else if (const auto* specific = std::get_if<SomIndexSpecific>(&segment.index)) {
                // The index is zero-based and counts within one parent, not over the whole working
                // set: "row[*].cell[1]" gives the second cell of each row that has one. A parent
                // with too few candidates adds nothing.
                if (candidates.size() > specific->index) next.push_back(candidates[specific->index]);
            } else if (!candidates.empty()) {
                // A name without an index means the first match, as "[0]" would.
                next.push_back(candidates.front());
            }
        }
        if (next.empty()) return std::vector<DataNodeId>{};
        // Swapping keeps the storage of both lists for the next segment; the old ids now in `next`
        // are cleared at the top of the loop.
        working.swap(next);
    }
    return working;
}

std::expected<std::vector<DataNodeId>, XfaDomError> resolve_data_path(const DataDom& dom, std::string_view text,
                                                                      std::optional<DataNodeId> current) {
    auto expression = parse_som(text);
    if (!expression) return std::unexpected(std::move(expression.error()));
    return resolve_data_som(dom, *expression, current);
}

}  // namespace xfa_dom_resolver::som
