// The PDF/A conversion: PDF bytes in, converted bytes and a report of what
// was done out, or one of seven fixed failures. Every repair runs as a named
// step in a fixed order under a guard, so that one failing step ends the
// conversion with its name instead of taking the application down.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_manip/error.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/font_sources.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_target.hpp"

namespace pdf_manip::pdfa {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::ObjectId;

struct PdfAConvertOptions {
    PdfATarget level = PdfATarget::Pdfa2b;
    // Settings the application leaves unset. `progress` receives each stage
    // name before its step; `step_time` each step's name and milliseconds
    // after it.
    std::function<void(std::string_view stage)> progress;
    std::function<void(std::string_view step, double ms)> step_time;
    // The conversion's time (metadata dates); the system clock when unset.
    // Tests pass a fixed one, so that outputs are byte-identical.
    std::function<std::chrono::system_clock::time_point()> clock;
    // The password that opens an encrypted input (user or owner); empty
    // tries the empty user password only. The application hands in bytes it
    // has already decrypted and leaves it empty; the command-line tool reads
    // the file itself.
    std::string password;
};

// The font part of the report, from the "font_embed" step.
struct PdfAFontReport {
    // (font, reason), the reason with its code where it has one.
    std::vector<std::pair<std::string, folivane_support::text::CodedText>> failures;
    std::uint64_t fonts_inspected = 0;
    std::uint64_t fonts_non_embedded = 0;
    std::uint64_t fonts_embedded = 0;
};

struct PdfAConvertReport {
    std::uint64_t page_count = 0;
    // Content streams whose text positioning was rewritten. No PDF/A rule
    // asks for such a rewrite, and none is made: it stays 0.
    std::uint64_t text_streams_repositioned = 0;
    bool output_intent_added = false;
    bool page_tree_repaired = false;
    std::optional<PdfAFontReport> fonts;
    bool encryption_removed = false;
    std::uint64_t js_actions_removed = 0;
    std::uint64_t embedded_files_removed = 0;
    std::uint64_t file_attachment_annotations_removed = 0;
    std::uint64_t long_string_fixes = 0;
    std::uint64_t programs_subsetted = 0;
    std::uint64_t subset_bytes_saved = 0;
    std::vector<std::string> warnings;
    // The warnings that have a code, with their code and values, in the
    // order they were given: the interface words those in its own language.
    // Each one's text is also in `warnings`, where it stands in its place.
    std::vector<folivane_support::text::CodedText> coded_warnings;
};

class PdfAConvertError {
public:
    enum class Kind : std::uint8_t { NotPdf, LoadFailed, NoPages, Encrypted, StepFailed, Panic, SaveFailed };

    static PdfAConvertError not_pdf() { return {Kind::NotPdf, {}, {}}; }
    static PdfAConvertError load_failed() { return {Kind::LoadFailed, {}, {}}; }
    static PdfAConvertError no_pages() { return {Kind::NoPages, {}, {}}; }
    static PdfAConvertError encrypted() { return {Kind::Encrypted, {}, {}}; }
    static PdfAConvertError step_failed(std::string step, const ManipError& error) {
        return {Kind::StepFailed, std::move(step), error.to_string()};
    }
    static PdfAConvertError panic(std::string step) { return {Kind::Panic, std::move(step), {}}; }
    static PdfAConvertError save_failed(std::string detail) { return {Kind::SaveFailed, {}, std::move(detail)}; }

    Kind kind() const { return kind_; }
    const std::string& step() const { return step_; }
    // "not a PDF file (missing %PDF header)", "load failed (all repair
    // strategies exhausted)", "no pages could be recovered from the input",
    // "encrypted PDF (decryption failed)", "{step} failed: {error}",
    // "panic in {step}", "save failed: {error}".
    std::string to_string() const;

private:
    PdfAConvertError(Kind kind, std::string step, std::string detail)
        : kind_(kind), step_(std::move(step)), detail_(std::move(detail)) {}
    Kind kind_;
    std::string step_;
    std::string detail_;
};

// Everything the steps of one conversion share. One per call: two
// conversions on two threads share nothing, and the environment is read
// once, at the start.
struct PdfAConversion {
    PdfAConversion(Document& document, const PdfAConvertOptions& options);

    Document& document;
    PdfATarget level;
    std::chrono::system_clock::time_point time;
    PdfAConvertReport report;

    // Settings of the font steps, from the environment at the start.
    bool remetric_substitutes = false;  // PDFA_REMETRIC_SUBSTITUTES
    bool notdef_width_mirror = false;   // PDFA_NOTDEF_WIDTH_MIRROR
    bool log_font_fallback = false;     // FOLIVANE_LOG_FONT_FALLBACK
    // The Type0 fonts the two substitution plans picked before embedding,
    // for "ucs2_reencode" and "registry_cid_aim".
    std::vector<ObjectId> ucs2_substitutions;
    std::vector<ObjectId> registry_cid_substitutions;
    // The program source of each composite font "font_embed" gave one, by
    // descendant: a bare CFF (PDF/A-1) lacks the cmap the two steps read.
    std::map<ObjectId, pdfa_fonts::FontSource> composite_sources;
    // At part 1, the OpenType programs "pfb_streams" unwrapped to their CFF
    // tables, by font file, in a document with a form: the fix-up pass
    // places the marks of form values through their layout tables, as it
    // does at the other parts, and lets them go.
    std::map<ObjectId, pdfa_fonts::UnwrappedOpenType> unwrapped_opentype;
    // Installed faces that stood in for missing fonts in this conversion.
    std::uint64_t system_font_fallbacks = 0;
    // The machine's font folders, listed once for all the fonts of this
    // conversion (made on first use by "font_embed"; tests set their own).
    std::optional<pdfa_fonts::FontLookup> font_lookup;
    // The CJK faces "font_embed" may use; the machine's unless a test sets
    // an empty one.
    std::optional<pdfa_fonts::CjkFaceFinder> cjk_faces;
    // The font programs the font steps decoded, for the steps after them;
    // `run_step` puts it in use for each step. Off only for the check that
    // a conversion gives the same bytes without it.
    pdfa_fonts::ProgramCache programs;
    bool cache_programs = true;

    // A step that had to drop or change content visibly says so here: the
    // report must not present a loss as a clean success.
    void warn(std::string text) { report.warnings.push_back(std::move(text)); }
    void warn(folivane_support::text::CodedText coded) {
        report.warnings.push_back(coded.text);
        report.coded_warnings.push_back(std::move(coded));
    }
    // A warning put before the others: what the converted file lost that its
    // reader must know (its signatures) is not to sink under the notes of
    // the steps before.
    void warn_first(folivane_support::text::CodedText coded) {
        report.warnings.insert(report.warnings.begin(), coded.text);
        report.coded_warnings.push_back(std::move(coded));
    }
};

using StepResult = std::expected<void, ManipError>;

// One step of the pipeline: the stage name the progress callback sees, the
// label failures are reported under (most steps: the same), and the work.
struct PdfAStep {
    std::string_view stage;
    std::string_view label;
    std::function<StepResult(PdfAConversion&)> run;
    // A best-effort step's failure becomes the warning "{label} failed: {}"
    // and the conversion goes on.
    bool best_effort = false;
};

// Runs one step: announced, timed, and guarded. An error result gives
// "{label} failed: {}"; an exception of any kind escaping the step gives
// "panic in {label}".
std::expected<void, PdfAConvertError> run_step(PdfAConversion& conversion, const PdfAConvertOptions& options,
                                               const PdfAStep& step);

// The pipeline after loading, in order: "page_tree", "cleanup",
// "preserve_single_cff_zero", the 43 font steps, "colorspace", "fixups",
// "cff_missing_space", "root_repair", "colorspace_post_fixups",
// "xmp_metadata", "blank_cid_zero", "compact_storage", "subset_fonts",
// "compact_storage", "cid_widths_after_subset".
std::vector<PdfAStep> conversion_steps();
// The 43 font steps, in order.
std::vector<PdfAStep> font_steps();
// Runs the font steps one after another under the guard.
std::expected<void, PdfAConvertError> run_font_steps(PdfAConversion& conversion, const PdfAConvertOptions& options);

// Runs `steps` over a loaded document and completes the report.
std::expected<PdfAConvertReport, PdfAConvertError> convert_document_with_steps(Document& document,
                                                                               const PdfAConvertOptions& options,
                                                                               std::span<const PdfAStep> steps);
// The same with the conversion's own pipeline.
std::expected<PdfAConvertReport, PdfAConvertError> convert_document(Document& document,
                                                                    const PdfAConvertOptions& options);

// Load (stage "load"), convert, save (stage "save").
std::expected<std::pair<Bytes, PdfAConvertReport>, PdfAConvertError> convert_bytes_with_report(
    std::span<const std::uint8_t> bytes, const PdfAConvertOptions& options);
// The same for a caller that can let go of the input: `release` is called
// once the document is loaded, and `bytes` is not read after it. The loaded
// model keeps no view into the bytes, so the file need not be held beside
// the model for the rest of the conversion.
std::expected<std::pair<Bytes, PdfAConvertReport>, PdfAConvertError> convert_bytes_releasing_input(
    std::span<const std::uint8_t> bytes, const PdfAConvertOptions& options, const std::function<void()>& release);

// ---- load and page tree ------------------------------------------------

// The loaded document, repaired where the reader could; `encryption_removed`
// tells whether the file was encrypted (with no password given, only the
// empty user password is tried: the application hands in decrypted bytes).
struct LoadedDocument {
    Document document;
    bool encryption_removed = false;
};
std::expected<LoadedDocument, PdfAConvertError> load_for_conversion(std::span<const std::uint8_t> bytes,
                                                                    std::string_view password = {});

enum class PageTreeHealth : std::uint8_t { Healthy, ParentsOnly, Broken };
// Healthy: every node a dictionary of /Type /Pages or /Page held by
// reference, every kid's /Parent pointing back, /Count equal to the leaves
// below, no node twice, no cycle, no /Kids longer than PDF/A-1's 8,191.
// ParentsOnly: a wrong /Parent is the only fault.
PageTreeHealth page_tree_health(const Document& document);
// Whether the object a page-tree kid names is a page: a dictionary of
// /Type /Page, or one without a /Type that has a page's own entries
// (/Contents, /Resources, /MediaBox) or none of the marks other objects
// carry (the /Subtype of fonts, images, forms and annotations, a font's
// /BaseFont). A font, an image or a stream in /Kids is not a page: readers
// show it as a blank page of a size it never had.
bool is_page_object(const Document& document, ObjectId id);
// Whether the document has no page at all, as opposed to pages lost to
// damage: its page tree is there and every kid it holds is a node or an
// object that is not a page, with no reference to nothing, no node twice
// and no node without /Kids.
bool has_no_pages(const Document& document);
// A new balanced tree over the pages in page order, at most `max_kids`
// kids per node, the inheritable attributes (/Resources, /MediaBox,
// /CropBox, /Rotate) copied down to the pages, each named /Type /Page.
// Kids that are no pages (`is_page_object`) are left out. Returns the page
// count.
std::size_t rebuild_page_tree(Document& document, std::size_t max_kids);
// The "page_tree" step: nothing for a healthy tree, the parents mended for
// a tree whose only fault they are, else the rebuild at 256 kids per node.
StepResult repair_page_tree(PdfAConversion& conversion);

}  // namespace pdf_manip::pdfa
