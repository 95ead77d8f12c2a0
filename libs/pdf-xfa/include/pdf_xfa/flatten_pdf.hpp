// The XFA flattener: a PDF carrying an XFA form (or a bare XDP document)
// turned into a static PDF whose pages draw the form as laid out, with the
// data merged in, and no XFA left for a viewer to wait on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/error.hpp"
#include "xfa_layout_engine/layout.hpp"

namespace pdf_xfa::flatten {

using ScriptMode = dynamic::ScriptExecutionMode;

// The worker thread's stack: FormCalc's recursion budget, the JavaScript
// guest's stack check and deeply nested templates are sized for it.
inline constexpr std::size_t FLATTEN_STACK_BYTES = 8u << 20;

struct FlattenOptions {
    // For an encrypted PDF; empty is the empty password.
    std::string password;
    // None: no form script runs, and the pages show the data the document
    // holds. Scripts change what a form shows only once the user allowed
    // them, so only callers acting on that consent set a mode.
    std::optional<ScriptMode> scripts;
};

// The mode "XFA_JS_EXECUTION_MODE" asks for (ASCII case ignored): "strict"
// Exact, "sandboxed" or "sandboxed_runtime" Sandboxed, anything else (unset
// included) BestEffort.
ScriptMode script_mode_from_environment();

// What the script driver did, when it ran.
struct FlattenScriptSummary {
    ScriptMode mode = ScriptMode::BestEffort;
    std::uint64_t formcalc_run = 0;
    std::uint64_t formcalc_errors = 0;
    std::uint64_t js_skipped = 0;
    std::uint64_t changes = 0;
    bool rolled_back = false;
};

struct FlattenOutcome {
    std::vector<std::uint8_t> pdf;
    std::size_t pages = 0;
    // Content the pagination left out at a page cap: the pages made are kept.
    std::optional<xfa_layout_engine::layout::LayoutTruncation> truncated;
    std::optional<FlattenScriptSummary> scripts;
    bool from_xdp = false;
    std::size_t fonts = 0;
    std::size_t images = 0;
    std::size_t images_skipped = 0;
    std::size_t missing_glyphs = 0;
};

// The whole flatten, on a worker thread of FLATTEN_STACK_BYTES the caller
// waits for: the input detected as PDF (a "%PDF-" header in its first KiB)
// or XDP; packets, data, embedded images, merge, saved presence, template
// fonts, the scripts when asked for, layout, the drawn pages, and the
// document written without /XFA, /NeedsRendering or its form fields. The
// output is never encrypted: a caller that replaces a protected document
// with it carries the protection over itself.
std::expected<FlattenOutcome, error::XfaError> flatten_xfa_with_outcome(std::span<const std::uint8_t> bytes,
                                                                        const FlattenOptions& options = {});
// Whether the document is a static XFA form that other readers show from
// its pages: the config's dynamicRender is "forbidden", its AcroForm lists
// fields (the widgets carry the values) and it opens without a password. Such a
// form is drawn as stored rather than laid out again.
bool drawn_from_page_content(std::span<const std::uint8_t> bytes);

// The same, the static PDF's bytes alone.
std::expected<std::vector<std::uint8_t>, error::XfaError> flatten_xfa_to_pdf(std::span<const std::uint8_t> bytes,
                                                                             const FlattenOptions& options = {});

// One line for the flatten trace and the shell:
// "pages=2 truncated=none scripts=not-run fonts=1 images=0".
std::string outcome_summary(const FlattenOutcome& outcome);

}  // namespace pdf_xfa::flatten
