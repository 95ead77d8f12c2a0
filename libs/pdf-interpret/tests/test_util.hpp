// Test fixtures: one-page documents built in code, run through the
// interpreter with the recording device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/recording_device.hpp"
#include "pdf_syntax/pdf.hpp"

namespace interp_test {

using folivane_test::PdfBuilder;
using pdf_interpret::interpret::InterpreterSettings;
using pdf_interpret::interpret::InterpreterWarning;

struct PageSpec {
    std::string content;
    // Entries of the page's Resources dictionary, e.g. "/XObject << /F0 5 0 R >>".
    std::string resources;
    // Further entries of the page dictionary, e.g. "/Annots [...]".
    std::string page_extra;
    // Further entries of the catalog, e.g. "/OCProperties ...".
    std::string catalog_extra;
};

// Adds the page (content, page tree, catalog) to the builder's objects and builds the file.
inline std::string finish(PdfBuilder& b, const PageSpec& spec) {
    const auto pages = b.reserve();
    const auto content = b.add_stream("", spec.content);
    const auto page =
        b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
              PdfBuilder::ref(content) + " /Resources << " + spec.resources + " >> " + spec.page_extra + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + spec.catalog_extra + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

inline std::string page_doc(const PageSpec& spec) {
    PdfBuilder b;
    return finish(b, spec);
}

struct Recorded {
    std::vector<std::string> lines;
    std::vector<InterpreterWarning> warnings;
    std::uint64_t operators = 0;

    std::string log() const {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }
    // Lines that start with `prefix`.
    std::vector<std::string> with_prefix(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.starts_with(prefix)) out.push_back(l);
        }
        return out;
    }
    std::size_t count(std::string_view prefix) const { return with_prefix(prefix).size(); }
};

// Checks what every run must leave behind: balanced device calls and an
// unwound context.
inline void expect_balanced(const Recorded& run, const pdf_interpret::context::Context& ctx) {
    EXPECT_EQ(run.count("push_clip_path"), run.count("pop_clip_path")) << run.log();
    EXPECT_EQ(run.count("push_transparency_group"), run.count("pop_transparency_group")) << run.log();
    EXPECT_EQ(run.count("begin_marked_content"), run.count("end_marked_content")) << run.log();
    EXPECT_EQ(run.count("begin_annotation"), run.count("end_annotation")) << run.log();
    EXPECT_EQ(ctx.num_states(), 1u);
    EXPECT_EQ(ctx.bboxes().size(), 1u);
    EXPECT_EQ(ctx.ocg().depth(), 0u);
    EXPECT_EQ(ctx.depth, 0u);
    EXPECT_EQ(ctx.root_transforms().size(), 1u);
}

// Opens the file, runs its first page with an identity initial transform and
// the clip box (0, 0, 612, 792), and records the device calls.
inline Recorded run_page(const std::string& file, InterpreterSettings settings = {}, bool record_state = false) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    Recorded run;
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open: " << pdf.error().debug_string();
        return run;
    }
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    settings.warning_sink =
        pdf_interpret::interpret::WarningSink([warnings](const InterpreterWarning& w) { warnings->push_back(w); });
    pdf_interpret::context::Context ctx(pdf_interpret::geometry::Affine::identity(),
                                        pdf_interpret::geometry::Rect{0, 0, 612, 792}, pdf->xref(), settings);
    pdf_interpret::recording::RecordingDevice device(record_state);
    pdf_interpret::interpret::interpret_page(pdf->pages()[0], ctx, device);
    run.lines = device.lines();
    run.warnings = *warnings;
    run.operators = ctx.operators_run;
    expect_balanced(run, ctx);
    return run;
}

inline Recorded run_content(const std::string& content, const std::string& resources = "",
                            InterpreterSettings settings = {}, bool record_state = false) {
    return run_page(page_doc(PageSpec{content, resources, "", ""}), std::move(settings), record_state);
}

}  // namespace interp_test
