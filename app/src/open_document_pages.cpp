// Page operations of the open document, and the merge, split and extract
// operations that write new files.
#include "folivane_lib/open_document_pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "folivane_support/num.hpp"
#include "pdf_manip/output_file.hpp"
#include "pdf_manip/pages.hpp"

namespace folivane_lib::pdf_session {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
namespace pages = pdf_manip::pages;
namespace output = pdf_manip::output_file;

namespace {

// The reason put into the save error when a target path is the file now open. The split, merge and
// extract operations test for it before they write to that path, and all three give it in these
// words.
constexpr std::string_view OWN_FILE = "the output is the open document's own file";

// Callers count pages from 0 and the page library from 1, so index 0 becomes page 1. An index has
// to pass through here before it goes to a `pages::` call.
std::uint32_t page_number(std::uint32_t index) { return index + 1u; }

// Order and repeats are kept: {4, 0, 4} becomes {5, 1, 5}. Nothing is checked against the page
// count here.
std::vector<std::uint32_t> page_numbers(std::span<const std::uint32_t> indices) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(indices.size());
    for (std::uint32_t i : indices) numbers.push_back(page_number(i));
    return numbers;
}

// With no open path the answer is false and the paths are not compared.
bool is_open_file(const fs::path& output, const std::optional<fs::path>& open_path) {
    return open_path && output::same_file(output, *open_path);
}

std::string path_text(const fs::path& path) { return pdf_manip::attachments::lossy_utf8(path.string()); }

// Shared by append and insert; an empty `index` means append. The source is loaded before the open
// document is touched, so a source that cannot be read changes nothing.
std::expected<void, std::string> insert_from(OpenDocument& doc, const fs::path& source,
                                             std::optional<std::uint32_t> index) {
    auto loaded = Document::load(source);
    if (!loaded) return std::unexpected(fmt::format("Failed to load source PDF: {}", loaded.error().message()));
    const auto count = folivane_support::num::saturating_cast<std::uint32_t>(doc.document().get_pages().size());
    // The position is the number the first new page will have. In a document of 5 pages, index 2
    // gives position 3, and appending gives 6, one past the last page.
    const std::uint32_t position = index ? page_number(*index) : count + 1u;
    if (auto r = pages::insert_pages(doc.document_mut(), *loaded, position); !r) {
        return std::unexpected(
            fmt::format("Failed to {} pages: {}", index ? "insert" : "append", r.error().to_string()));
    }
    // The model already holds the new pages here, so an error from this call does not mean that
    // nothing was inserted.
    return doc.sync_after_mutation();
}

// Writes each part of a split as "{stem}_{i}.pdf" in the folder as soon as
// it is made, so only one part is held at a time. A split that fails
// half-way keeps the parts already written, as a failed save of a later
// part always did. Each part is flushed to the disk before its rename; the
// folder, for all the renames, once at the end.
std::expected<std::vector<std::string>, std::string> write_parts(
    const std::function<std::expected<void, pdf_manip::ManipError>(const pages::TakePart&)>& split,
    const fs::path& folder, std::string_view stem, std::string_view failure, std::string_view split_failure,
    const std::optional<fs::path>& open_path) {
    // The callback can only answer whether to go on, so it leaves the reason for a stop in
    // `save_failure`, which is read after the split returns. `written` gains a path only once that
    // part's save has succeeded.
    std::vector<std::string> written;
    std::optional<std::string> save_failure;
    output::FolderSaves saves(folder);
    auto done = split([&](std::size_t i, Document&& part) {
        // Parts are counted from 0 but named from 1: with the stem "page", part 0 becomes
        // page_1.pdf. The error messages use the same number as the file name.
        const fs::path path = folder / fmt::format("{}_{}.pdf", stem, i + 1);
        // The test is made for each part because the names are only known here. If the open
        // document is page_3.pdf in this folder, parts 1 and 2 are written and the split stops at
        // the third.
        if (is_open_file(path, open_path)) {
            // The format text arrives as a parameter, so fmt checks it at run time and throws on a
            // mismatch. `failure` takes two values, the part number and the reason, while
            // `split_failure` takes one.
            save_failure = fmt::format(fmt::runtime(failure), i + 1, OWN_FILE);
            return false;
        }
        if (auto r = saves.save(part, path); !r) {
            save_failure = fmt::format(fmt::runtime(failure), i + 1, r.error().to_string());
            return false;
        }
        written.push_back(path_text(path));
        return true;
    });
    // The parts written stay written whatever failed: their folder is
    // flushed first.
    const auto flushed = saves.finish();
    // One error is answered even if several occurred: the split's own first, then the save that
    // stopped it, then the folder flush.
    if (!done) return std::unexpected(fmt::format(fmt::runtime(split_failure), done.error().to_string()));
    if (save_failure) return std::unexpected(*save_failure);
    if (!flushed) return std::unexpected(fmt::format(fmt::runtime(split_failure), flushed.error().to_string()));
    return written;
}

}  // namespace

std::expected<void, std::string> append_pdf(OpenDocument& doc, const fs::path& source) {
    return insert_from(doc, source, std::nullopt);
}

std::expected<void, std::string> insert_pdf_at(OpenDocument& doc, const fs::path& source, std::uint32_t index) {
    return insert_from(doc, source, index);
}

std::expected<void, std::string> delete_pages(OpenDocument& doc, std::span<const std::uint32_t> indices) {
    // The whole list goes over in one call, so nothing here has to shift later numbers for pages
    // already gone: indices {1, 2} are passed as pages 2 and 3.
    if (auto r = pages::delete_pages(doc.document_mut(), page_numbers(indices)); !r)
        return std::unexpected(fmt::format("Failed to delete pages: {}", r.error().to_string()));
    return doc.sync_after_mutation();
}

std::expected<void, std::string> rotate_pages(OpenDocument& doc, std::span<const std::uint32_t> indices,
                                              std::int32_t rotation) {
    // Every page is checked first, so a refusal leaves no page half done.
    for (std::uint32_t index : indices) {
        if (auto r = pages::check_rotation(doc.document(), page_number(index), rotation); !r)
            return std::unexpected(fmt::format("Failed to rotate page {}: {}", index, r.error().to_string()));
    }
    for (std::uint32_t index : indices) {
        if (auto r = pages::rotate_page(doc.document_mut(), page_number(index), rotation); !r)
            return std::unexpected(fmt::format("Failed to rotate page {}: {}", index, r.error().to_string()));
    }
    return doc.sync_after_mutation();
}

// Entry k of `new_order` is the old index of the page that ends up at place k: pages A, B, C with
// {2, 0, 1} become C, A, B. The page tree is rewritten flat, with every page directly under the
// root, so intermediate nodes drop out of it.
std::expected<void, std::string> reorder_pages(OpenDocument& doc, std::span<const std::uint32_t> new_order) {
    Document& document = doc.document_mut();
    const auto page_map = document.get_pages();
    const std::size_t n = page_map.size();
    // The right length, no index out of range and no repeat together mean that each page is named
    // exactly once. For three pages, {0, 1} fails on its length and {0, 2, 2} at the second 2.
    std::vector<bool> named(n, false);
    bool valid = new_order.size() == n;
    for (std::uint32_t i : new_order) {
        if (!valid) break;
        if (i >= n || named[i])
            valid = false;
        else
            named[i] = true;
    }
    if (!valid)
        return std::unexpected(
            n == 1 ? std::string("Failed to reorder pages: the new order must name the document's one page once.")
                   : fmt::format("Failed to reorder pages: the new order must name each of the {} pages once.", n));
    // `ids[i]` has to be the page with index i, since the new Kids array is built by that lookup.
    // This relies on the page map being walked in page order.
    std::vector<ObjectId> ids;
    for (const auto& [number, id] : page_map) ids.push_back(id);

    auto catalog = document.catalog();
    if (!catalog)
        return std::unexpected(fmt::format("Failed to reorder pages: no page tree ({}).", catalog.error().message()));
    auto pages_entry = (*catalog)->get("Pages");
    if (!pages_entry)
        return std::unexpected(
            fmt::format("Failed to reorder pages: no page tree ({}).", pages_entry.error().message()));
    // The root has to be an indirect object, because each page's Parent entry will refer to it by
    // its id.
    auto root = (*pages_entry)->as_reference();
    if (!root)
        return std::unexpected(fmt::format("Failed to reorder pages: no page tree ({}).", root.error().message()));

    // Check that every page and the root can be written before any changes.
    for (ObjectId id : ids) {
        // These lookups also let the writing below call `value()` without handling an error
        // half-way through.
        if (auto d = document.get_dictionary(id); !d)
            return std::unexpected(fmt::format("Failed to reorder pages: {}", d.error().message()));
    }
    if (auto d = document.get_dictionary(*root); !d)
        return std::unexpected(fmt::format("Failed to reorder pages: {}", d.error().message()));

    for (ObjectId id : ids) {
        // Attributes such as Resources, MediaBox or Rotate may sit on an intermediate node and
        // reach the page through its Parent chain. They have to be collected before Parent is
        // replaced and then stored on the page itself, or the page would lose them.
        auto attributes = pages::inherited_attributes(document, id);
        Dictionary* page = document.get_dictionary_mut(id).value();
        for (auto& [key, value] : attributes) page->set(key, std::move(value));
        page->set("Parent", Object(*root));
    }
    Array kids;
    for (std::uint32_t i : new_order) kids.emplace_back(ids[i]);
    Dictionary* root_dict = document.get_dictionary_mut(*root).value();
    root_dict->set("Kids", Object(std::move(kids)));
    // Count is the number of pages below the root, which equals n now that every kid is a page.
    root_dict->set("Count", Object(static_cast<std::int64_t>(n)));
    return doc.sync_after_mutation();
}

std::expected<void, std::string> merge_pdfs(std::span<const fs::path> inputs, const fs::path& output,
                                            const std::optional<fs::path>& open_path) {
    // Refused before the inputs are merged, so no work is spent on a result that may not be saved.
    if (is_open_file(output, open_path)) return std::unexpected(fmt::format("Failed to save merged PDF: {}", OWN_FILE));
    auto merged = pages::merge(inputs);
    if (!merged) return std::unexpected(fmt::format("Failed to merge PDFs: {}", merged.error().to_string()));
    if (auto r = output::save_document(*merged, output); !r)
        return std::unexpected(fmt::format("Failed to save merged PDF: {}", r.error().to_string()));
    return {};
}

std::expected<std::vector<std::string>, std::string> split_into_pages(const Document& document, const fs::path& folder,
                                                                      const std::optional<fs::path>& open_path) {
    if (auto r = output::ensure_folder(folder); !r)
        return std::unexpected(fmt::format("Failed to create output directory: {}", r.error().to_string()));
    return write_parts([&](const pages::TakePart& take) { return pages::split_per_page_each(document, take); }, folder,
                       "page", "Failed to save page {}: {}", "Failed to split PDF into pages: {}", open_path);
}

std::expected<std::vector<std::string>, std::string> split_pdf(const Document& document,
                                                               std::span<const std::string> ranges,
                                                               const fs::path& folder,
                                                               const std::optional<fs::path>& open_path) {
    if (auto r = output::ensure_folder(folder); !r)
        return std::unexpected(fmt::format("Failed to create output directory: {}", r.error().to_string()));
    // All ranges are parsed before the first part is written, so a bad one at the end of the list
    // leaves no part files behind. The parser's message is returned as it stands.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const std::string& text : ranges) {
        auto range = parse_page_range(text);
        if (!range) return std::unexpected(range.error());
        pairs.emplace_back(range->start, range->end);
    }
    // The lambda holds `pairs` and `document` by reference, which works because write_parts runs
    // the split to its end before it returns.
    return write_parts([&](const pages::TakePart& take) { return pages::split_by_ranges_each(document, pairs, take); },
                       folder, "split", "Failed to save split part {}: {}", "Failed to split PDF: {}", open_path);
}

std::expected<PageRange, std::string> parse_page_range(std::string_view text) {
    return pdf_manip::page_range::parse_page_range(text);
}

std::expected<void, std::string> extract_pages_to_file(const OpenDocument& doc, std::span<const std::uint32_t> indices,
                                                       const fs::path& output,
                                                       const std::optional<fs::path>& open_path) {
    // An empty selection is answered first, before the output path is looked at or anything is
    // extracted.
    if (indices.empty()) return std::unexpected("No pages selected for extraction");
    if (is_open_file(output, open_path))
        return std::unexpected(fmt::format("Failed to save extracted PDF: {}", OWN_FILE));
    auto extracted = pages::extract_pages(doc.document(), page_numbers(indices));
    if (!extracted) return std::unexpected(fmt::format("Failed to extract pages: {}", extracted.error().to_string()));
    if (auto r = output::save_document(*extracted, output); !r)
        return std::unexpected(fmt::format("Failed to save extracted PDF: {}", r.error().to_string()));
    return {};
}

const Dictionary* resolve_dict(const Document& document, const Object& object) {
    return pdf_manip::attachments::resolve_dict(document, object);
}

// Gives the rectangle as smaller x, smaller y, larger x, larger y, whichever corners were stored:
// [300 700 100 650] becomes {100, 650, 300, 700}. There is no document here to follow references
// with, so a coordinate stored as a reference gives no rectangle, as does a missing entry or a
// length other than 4.
std::optional<std::array<float, 4>> parse_rect_f32(const Dictionary& dict) {
    const Object* rect = dict.find("Rect");
    const Array* arr = rect ? rect->if_array() : nullptr;
    if (!arr || arr->size() != 4) return std::nullopt;
    std::array<float, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Object& item = (*arr)[i];
        if (!item.is_integer() && !item.is_real()) return std::nullopt;
        // `value()` relies on the type test just above, which lets only integers and reals
        // through.
        v[i] = folivane_support::num::to_f32(item.as_float().value());
    }
    // With one side NaN, the other stands for both.
    auto lo = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
    auto hi = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
    // With {NaN, 10, 50, 20} both x sides become 50, giving {50, 10, 50, 20}, a box of no width.
    // If both sides are NaN, the result stays NaN.
    return std::array<float, 4>{lo(v[0], v[2]), lo(v[1], v[3]), hi(v[0], v[2]), hi(v[1], v[3])};
}

}  // namespace folivane_lib::pdf_session
