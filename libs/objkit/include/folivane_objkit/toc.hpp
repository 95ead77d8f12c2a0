// The table of contents: the outline flattened into titled, levelled lines
// with page numbers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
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

// Where on its page a line leads, in the page's default user space, as the
// destination gives it: /XYZ left and top, /FitH and /FitBH top, /FitV and
// /FitBV left, /FitR its rectangle. A coordinate that is absent (null in the
// file, or not given by the fit) leaves the reader's current one as it is.
struct Target {
    std::string fit;  // the fit name (XYZ, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV), empty when not a name
    std::optional<double> left;
    std::optional<double> top;
    std::optional<double> right;   // FitR only
    std::optional<double> bottom;  // FitR only
    friend bool operator==(const Target&, const Target&) = default;
};

struct Toc {
    std::vector<TocType> toc;
    std::vector<std::string> errors;  // one message per title that failed to decode
    std::vector<Target> targets;      // where each line of `toc` leads, in the same order
};

// The target of a destination's fit name and the elements after it.
Target target_of(const object::Object& fit, const object::Array& args);

// One flattened outline line: title bytes, page id, level and target.
struct OutlinePageId {
    std::string title;
    object::ObjectId page;
    std::size_t level = 1;
    Target target;
};

// Flattens the outline tree, children one level deeper than their parent.
// Items whose page is not a reference to an object of this document (remote
// GoToR targets) are left out.
std::expected<void, Error> setup_outline_page_ids(const std::vector<outlines::Outline>& outlines,
                                                  std::vector<OutlinePageId>& result, std::size_t level);

}  // namespace folivane_objkit::toc
