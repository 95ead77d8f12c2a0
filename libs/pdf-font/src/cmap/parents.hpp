// Usecmap parents, shared by the text and binary CMap readers.
//
// A source may name parents many times over, and a resolver may hand back
// sources that name parents again, up to the depth limit. Parsing each named
// parent afresh at every mention makes a small input cost exponential time
// (every level multiplies the work), so a reader only gathers the names and
// resolves them once, at the end, through a cache shared by the whole chain:
// each (name, depth) is parsed at most once per top-level parse. The outcome
// is the same: any parent that fails refuses the parse, and the last one named
// becomes the parent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap.hpp"

namespace pdf_font::cmap::detail {

struct ParentCache {
    // A null entry records a name that did not resolve or parse.
    std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<const CMap>> parsed;
};

std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, const CMapResolver& resolver, std::uint32_t depth,
                                ParentCache& cache);

std::optional<CMap> parse_bcmap(std::span<const std::uint8_t> data, const bcmap::Tables& tables,
                                const CMapResolver& resolver, std::uint32_t depth, ParentCache& cache);

// The usecmap names a reader met: each distinct one, and the last.
struct ParentNames {
    std::set<std::string> distinct;
    std::string last;

    void add(std::string name) {
        last = name;
        distinct.insert(std::move(name));
    }
    bool empty() const { return distinct.empty(); }
};

// Parses each distinct name at depth + 1. None when one fails; else the
// parent of the last name (no parent for no names).
std::optional<std::unique_ptr<CMap>> resolve_parents(const ParentNames& names, const CMapResolver& resolver,
                                                     std::uint32_t depth, ParentCache& cache);

}  // namespace pdf_font::cmap::detail
