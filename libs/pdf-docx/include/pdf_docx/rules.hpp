// The straight ruling lines a page draws, for finding ruled tables: a small
// interpreter of the page content that follows only the transformation
// matrix and the path operators. Line width, colour, dashes, clipping, text,
// images and form XObjects play no part. Content it cannot read gives fewer
// lines or none; it never fails.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"

namespace pdf_docx::rules {

// A ruling line in default user space: horizontal (y0 = y1, x0 <= x1) or
// vertical (x0 = x1, y0 <= y1).
struct Rule {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const Rule&, const Rule&) = default;
};

// One straight segment of the current path, in default user space.
struct Seg {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // An edge of a rectangle added by "re".
    bool from_rect = false;
};

// A page with more rules than this is laid out without ruled tables.
inline constexpr std::size_t MAX_RULES = 4000;

// The page's rules in the order they were found; lines painted where the
// document's optional content hides them are left out, as the page view
// leaves them out.
std::vector<Rule> page_rules(const folivane_objkit::document::Document& document,
                             folivane_objkit::object::ObjectId page_id);
// The same for content bytes, and for operations already decoded, with no
// optional content to judge.
std::vector<Rule> content_rules(std::span<const std::uint8_t> content);
std::vector<Rule> operation_rules(std::span<const folivane_objkit::content::Operation> operations);

}  // namespace pdf_docx::rules
