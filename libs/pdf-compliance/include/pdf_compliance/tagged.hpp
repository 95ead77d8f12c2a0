// The logical structure tree of a tagged document, read into plain owned
// values: the elements with their types, replacement texts, language, page
// and marked-content identifiers, and beside the tree the per-element
// details (the page of each marked-content reference, table-cell spans)
// keyed by the element's path.
//
// The reader is lenient: it never fails and never reports; whatever cannot be
// read is left out. Each indirect element is read at most once (an element
// listed under two parents stays under the first one reached), elements more
// than 100 levels deep are dropped, and the page tree is read at most 64
// levels deep with every node walked once.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::tagged {

// Elements at depths 0 to 99 are read (the root's children are at depth 0).
inline constexpr std::size_t MAX_ELEMENT_DEPTH = 100;
// Page-tree nodes at depths 0 to 63 are read (/Pages itself is depth 0).
inline constexpr std::size_t MAX_PAGE_TREE_DEPTH = 63;

struct StructElement {
    // Page index from 0 in the page list of the catalog's /Pages tree.
    std::optional<std::size_t> page;
    // /S as text; empty when missing or not a name.
    std::string struct_type;
    // `struct_type` looked up once in the role map.
    std::string mapped_type;
    // Identifiers of the element's own /K, in /K order.
    std::vector<std::int32_t> mcids;
    std::vector<StructElement> kids;
    // Kept only when the string's bytes are valid UTF-8 as they stand.
    std::optional<std::string> alt;
    std::optional<std::string> actual_text;
    // Whether /ActualText is a string at all, UTF-16 text included.
    bool has_actual_text = false;
    std::optional<std::string> lang;
};

struct StructureTree {
    std::vector<StructElement> kids;
    std::optional<std::string> lang;
    std::map<std::string, std::string> role_map;
};

struct ElementDetails {
    // One entry per identifier of the element: the page named by the
    // reference dictionary's own /Pg, or none.
    std::vector<std::optional<std::size_t>> mcid_pages;
    std::uint16_t row_span = 1;
    std::uint16_t col_span = 1;
    bool operator==(const ElementDetails&) const = default;
};

// The child indices from the top of the parsed tree down to an element: the
// first top-level element is [0], its second child [0, 1].
using ElementPath = std::vector<std::size_t>;

class StructureTreeDetails {
public:
    // (row span, column span); (1, 1) for a path without details.
    [[nodiscard]] std::pair<std::uint16_t, std::uint16_t> spans(const ElementPath& path) const;
    // The page recorded for the index-th identifier of the element; none when
    // the path or the index is unknown.
    [[nodiscard]] std::optional<std::size_t> mcid_page(const ElementPath& path, std::size_t index) const;
    // Records the details under a copy of the path, replacing earlier ones.
    void insert(const ElementPath& path, ElementDetails details);

    [[nodiscard]] const ElementDetails* find(const ElementPath& path) const;
    [[nodiscard]] std::size_t size() const { return map_.size(); }

private:
    absl::flat_hash_map<ElementPath, ElementDetails> map_;
};

// The catalog's /StructTreeRoot with its role map; none when the catalog or
// the root dictionary cannot be resolved.
[[nodiscard]] std::optional<std::pair<StructureTree, StructureTreeDetails>> parse_with_details(
    const pdf_syntax::pdf::Pdf& pdf);

}  // namespace pdf_compliance::tagged
