// Rules on tagged documents: the catalog's mark information, the structure
// types of the structure tree and their role mapping (and its cycles), the
// viewer-preference keys PDF/A forbids, table cells outside rows, figures
// without alternate text, language tags that are not well formed and
// replacement text in the private-use area.
//
// Structure types are the /S names as their bytes, compared exactly; the
// table and figure tests look at an element's own /S, not its role-mapped
// type. A /K array is read as its dictionaries in order: marked-content
// identifiers between them are passed over.
//
// Every walk is bounded in total work. The type collection keeps the
// elements it has visited (its list is the same as without); the reporting
// walks report an element once per path that reaches it, as a tree without
// repetition needs, and each stops after `WALK_BUDGET` element visits, so
// a crafted graph whose elements list the same child twice costs no more
// than a large plain tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The element visits one reporting walk may still make; it counts every
// visit, a repeated element too.
class VisitBudget {
public:
    explicit VisitBudget(std::size_t visits = WALK_BUDGET) : left_(visits) {}
    // False once the budget is spent; otherwise counts the visit.
    bool take() {
        if (left_ == 0) return false;
        --left_;
        return true;
    }

private:
    std::size_t left_;
};

// The 49 standard structure types of PDF 1.7.
bool is_standard_struct_type(std::string_view type);

// The catalog's /StructTreeRoot dictionary, if any.
std::optional<pdf_syntax::object::Dict> struct_tree_root(const pdf_syntax::pdf::Pdf& pdf);
// The catalog's /MarkInfo is a dictionary whose /Marked is true.
bool is_marked(const pdf_syntax::pdf::Pdf& pdf);

// /MarkInfo present with /Marked true, when there is a structure tree
// ("6.8.2.2"); at most one issue.
void check_mark_info(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
// Every non-standard type used maps through the role map to a standard one
// ("6.12").
void check_role_mapping(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
// The first cycle of the role map reached from a used type ("6.7.3.4"); at
// most one issue.
void check_rolemap_circular(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
// The distinct /S names of `element` and its descendants, in the order
// first met, appended to `types`; `depth` 0 for the root, nothing below 100.
void collect_struct_types(const pdf_syntax::object::Dict& element, std::vector<std::string>& types, std::size_t depth);
// /ViewerPreferences with /PickTrayByPDFSize or /Enforce (warnings, "6.11").
void check_document_structure(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);

// Table cells under rows and rows under tables ("6.8.2.2"), and the
// private-use scan of every element's /ActualText ("6.2.10.8").
void check_table_structure(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
void walk_struct_elements(const pdf_syntax::object::Array& kids, const std::optional<std::string>& parent_type,
                          Issues& issues, std::size_t depth, VisitBudget& budget);
void check_struct_element(const pdf_syntax::object::Dict& element, const std::optional<std::string>& parent_type,
                          Issues& issues, std::size_t depth, VisitBudget& budget);
// Every Figure element has /Alt ("6.8.4").
void check_figure_alt_text(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
void walk_figure_alt(const pdf_syntax::object::Array& kids, Issues& issues, std::size_t depth, VisitBudget& budget);
void check_figure_alt_elem(const pdf_syntax::object::Dict& element, Issues& issues, std::size_t depth,
                           VisitBudget& budget);

// A well-formed language tag: the grammar of RFC 5646 section 2.1 with its
// grandfathered tags, letters in any case.
bool is_valid_lang_tag(std::string_view tag);
// The catalog's /Lang, the structure elements' /Lang and the /Lang values of
// page content, each not empty and not well formed, under `tag`; then those
// of every other content stream a page shows (forms, tiling patterns, Type 3
// glyph procedures, appearances), each at the stream's location.
// `streams` is the run's cache, when it has one.
void check_lang_values(const pdf_syntax::pdf::Pdf& pdf, std::string_view tag, Issues& issues,
                       DecodedStreamCache* streams = nullptr);
// One dictionary's /Lang, then its /K array's dictionaries; at most 10,000
// dictionaries in one walk (`visited` counts them), 100 levels below the root.
void check_struct_elem_lang_bounded(const pdf_syntax::object::Dict& element, std::string_view tag, Issues& issues,
                                    std::size_t depth, std::size_t& visited);
// The /Lang values of page content, found textually, as decoded text.
std::vector<std::string> content_lang_values(std::string_view content);
// No element's /ActualText has a private-use character ("6.2.10.8").
void check_struct_elem_actualtext_pua(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
void check_struct_elem_actualtext_pua_recursive(const pdf_syntax::object::Dict& element, Issues& issues,
                                                std::size_t depth, VisitBudget& budget);

}  // namespace pdf_compliance::check
