// The table of contents: the outline flattened into titled, levelled lines
// with page numbers.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/outlines.hpp"

namespace folivane_objkit::toc {

struct TocType {
    std::string title;       // decoded title (UTF-8)
    std::size_t level = 1;   // 1 for top-level items, plus 1 per sub-level
    std::uint32_t page = 0;  // 1-based page number
    friend bool operator==(const TocType&, const TocType&) = default;
};

struct Toc {
    std::vector<TocType> toc;
    std::vector<std::string> errors;  // one message per title that failed to decode
};

// One flattened outline line: title bytes, page id and level.
struct OutlinePageId {
    std::string title;
    object::ObjectId page;
    std::size_t level = 1;
};

// Flattens the outline tree, children one level deeper than their parent.
// Items whose page is not a reference to an object of this document (remote
// GoToR targets) are left out.
std::expected<void, Error> setup_outline_page_ids(const std::vector<outlines::Outline>& outlines,
                                                  std::vector<OutlinePageId>& result, std::size_t level);

}  // namespace folivane_objkit::toc
