// Page operations on the writable model: inserting the pages of another
// document, merging files, extracting, splitting, deleting and rotating.
// Page numbers count from 1 in page-tree order; the page count is the
// number of pages the tree walk finds, never the /Count entry.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::pages {

using folivane_objkit::document::Document;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

// Attributes a page takes from its page-tree ancestors when it lacks them,
// in the order they are examined.
inline constexpr std::string_view INHERITABLE_KEYS[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
// How many ancestors the walk up through /Parent visits at most.
inline constexpr std::size_t MAX_ANCESTORS = 64;

// Rewrites in place every reference inside the value whose id is a key of
// the map. With `drop_unmapped`, references to ids outside the map become
// null instead of keeping a number that would name an unrelated object.
void remap_references(Object& value, const std::map<ObjectId, ObjectId>& map, bool drop_unmapped = false);

// The inheritable attributes the page lacks and an ancestor supplies, nearest
// ancestor first, as (key, copy of the value), in INHERITABLE_KEYS order.
std::vector<std::pair<std::string_view, Object>> inherited_attributes(const Document& document, ObjectId page);

// Inserts every page of `source` so that its first page becomes page
// `position` of `target` (1 to page count + 1). Only the objects the pages
// reach are copied, renumbered above the target's highest number; each page
// takes its inherited attributes along. The target is unchanged on failure.
std::expected<void, ManipError> insert_pages(Document& target, const Document& source, std::uint32_t position);

// Loads each file (no password, 256 MiB limits) and appends its pages to the
// first. An empty list: "empty page range".
std::expected<Document, ManipError> merge(std::span<const std::filesystem::path> paths);

// A new document with exactly the requested pages, in the order of their
// first mention. Objects that only the other pages used are left out, and so
// are the outline items, named destinations and open action that lead only
// to those pages (a heading stays for the items below it); other references
// to a left-out page read as null. Objects are numbered from 1.
std::expected<Document, ManipError> extract_pages(const Document& source, std::span<const std::uint32_t> pages);

// One document per page, page 1 first.
std::expected<std::vector<Document>, ManipError> split_per_page(const Document& source);

// One document per (first, last) range, in list order.
std::expected<std::vector<Document>, ManipError> split_by_ranges(
    const Document& source, std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges);

// Receives each part of a split as soon as it is made (its 0-based place and
// the document); answering false stops the split.
using TakePart = std::function<bool(std::size_t, Document&&)>;

// The splits above, handing over one part at a time instead of collecting
// them: a long document split into pages never holds more than one part,
// where the collected list would hold a near-copy of the source per page.
// Every range is checked before the first part is made, so a bad range
// hands over nothing.
std::expected<void, ManipError> split_per_page_each(const Document& source, const TakePart& take);
std::expected<void, ManipError> split_by_ranges_each(const Document& source,
                                                     std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                                                     const TakePart& take);

// Deletes the pages in place and drops every object only they used.
std::expected<void, ManipError> delete_pages(Document& document, std::span<const std::uint32_t> pages);

// Checks that the page can be rotated by the angle without changing anything.
std::expected<void, ManipError> check_rotation(const Document& document, std::uint32_t page, std::int64_t angle);

// Adds a multiple of 90 degrees to the page's effective /Rotate (its own, or
// the one it inherits) and stores the result, 0 to 359, on the page.
std::expected<void, ManipError> rotate_page(Document& document, std::uint32_t page, std::int64_t angle);

// Makes the pages the whole page tree, flat, in that order, each page taking
// its inherited attributes along.
std::expected<void, ManipError> set_page_order(Document& document, std::span<const ObjectId> pages);

// Removes form fields whose widgets sit on the given (removed) pages from the
// /AcroForm field tree; fields left without widgets go too.
void drop_fields_of_pages(Document& document, std::span<const ObjectId> removed_pages);

}  // namespace pdf_manip::pages
