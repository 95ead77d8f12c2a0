// "folivane-tool interpret FILE [--password P]": runs every page of a document
// through the content interpreter with the recording device and prints, per
// page and in total, how many device calls and operators it gave and how long
// it took.
#include "pdf_interpret/interpret.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>

#include "open_document.hpp"
#include "pdf_interpret/context.hpp"
#include "pdf_interpret/recording_device.hpp"

namespace folivane_tool {

int run_interpret(std::span<char*> args) {
    auto pdf = open_document(args);
    if (!pdf) return report_failure(pdf.error());
    pdf_interpret::interpret::InterpreterSettings settings;
    settings.cache = pdf_interpret::cache::Cache();
    std::uint64_t total_calls = 0;
    std::uint64_t total_operators = 0;
    double slowest_page = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < pdf->pages().len(); ++i) {
        const auto page_start = std::chrono::steady_clock::now();
        const auto& page = pdf->pages()[i];
        const auto t = pdf_syntax::page::initial_transform(page, true);
        const auto [w, h] = page.render_size();
        pdf_interpret::context::Context ctx(pdf_interpret::geometry::Affine{t[0], t[1], t[2], t[3], t[4], t[5]},
                                            pdf_interpret::geometry::Rect{0, 0, w, h}, pdf->xref(),
                                            std::move(settings));
        // Only the count is wanted: no lines are kept.
        pdf_interpret::recording::RecordingDevice device;
        device.set_line_limit(0);
        pdf_interpret::interpret::interpret_page(page, ctx, device);
        const double page_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - page_start).count();
        slowest_page = std::max(slowest_page, page_seconds);
        fmt::print("page {}: {} calls, {} operators, {:.3f} ms\n", i + 1, device.count(), ctx.operators_run,
                   page_seconds * 1000);
        total_calls += device.count();
        total_operators += ctx.operators_run;
        settings = std::move(ctx).into_settings();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("pages: {}, calls: {}, operators: {}, seconds: {:.3f}, slowest page: {:.3f}\n", pdf->pages().len(),
               total_calls, total_operators, seconds, slowest_page);
    return 0;
}

}  // namespace folivane_tool
