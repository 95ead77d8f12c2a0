// The XFA form operations of the open document on a large generated form
// (generated, below): xfa_form_model and commit_xfa_field_value, each
// serialising the document and opening a session of its own, with and
// without form scripts allowed; beside them XfaSession::open alone on the
// same bytes, the share of a call a session cache could save.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/image_decoders.hpp"
#include "folivane_lib/open_document_xfa.hpp"
#include "folivane_test/xfa_generator.hpp"

namespace {

using folivane_lib::pdf_session::OpenDocument;

// The largest of 20 generated dynamic forms of up to 60 fields per
// container and 60 data rows per repeatable subform, or the file
// FOLIVANE_XFA_BENCH_PDF names.
std::vector<std::uint8_t> large_xfa_form() {
    if (const char* path = std::getenv("FOLIVANE_XFA_BENCH_PDF")) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    folivane_test::xfa::GeneratorOptions options;
    options.mix = folivane_test::xfa::Mix::Dynamic;
    options.max_fields = 60;
    options.max_records = 60;
    std::string largest;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        auto pdf = folivane_test::xfa::generated_pdf(folivane_test::xfa::generate(seed, options),
                                                     folivane_test::XfaShape::Array)
                       .bytes;
        if (pdf.size() > largest.size()) largest = std::move(pdf);
    }
    return {largest.begin(), largest.end()};
}

const std::vector<std::uint8_t>& form_bytes() {
    static const auto bytes = large_xfa_form();
    return bytes;
}

OpenDocument open_form(benchmark::State& st, bool scripts) {
    folivane_lib::applog_detail::set_stderr_enabled(false);
    auto doc = OpenDocument::open_bytes_checked(form_bytes(), std::nullopt);
    if (!doc) st.SkipWithError("the form does not open");
    doc->set_scripts_allowed(scripts);
    return std::move(*doc);
}

// The first text field that takes a value.
std::string text_field(OpenDocument& doc) {
    auto model = folivane_lib::pdf_session::xfa_form_model(doc);
    if (!model) return {};
    for (const auto& f : model->fields)
        if (f.field_type == "text" && !f.read_only) return f.name;
    return {};
}

void BM_XfaFormModel(benchmark::State& st) {
    auto doc = open_form(st, st.range(0) != 0);
    for (auto _ : st) {
        auto model = folivane_lib::pdf_session::xfa_form_model(doc);
        if (!model) {
            st.SkipWithError(model.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(model->fields.size());
    }
    st.counters["bytes"] = static_cast<double>(form_bytes().size());
}
BENCHMARK(BM_XfaFormModel)->ArgName("scripts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CommitXfaFieldValue(benchmark::State& st) {
    auto doc = open_form(st, st.range(0) != 0);
    const std::string name = text_field(doc);
    if (name.empty()) {
        st.SkipWithError("no text field");
        return;
    }
    std::uint64_t n = 0;
    for (auto _ : st) {
        folivane_lib::commands::XfaWriteRequest request{folivane_lib::commands::WriteText{name, std::to_string(++n)}};
        auto done = folivane_lib::pdf_session::commit_xfa_field_value(doc, request);
        if (!done) {
            st.SkipWithError(done.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(done->raw_value);
    }
}
BENCHMARK(BM_CommitXfaFieldValue)->ArgName("scripts")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_XfaSessionOpen(benchmark::State& st) {
    const auto& bytes = form_bytes();
    for (auto _ : st) {
        auto session = pdf_xfa::session::XfaSession::open(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        if (!session) {
            st.SkipWithError("the session does not open");
            return;
        }
        benchmark::DoNotOptimize(session->fields().size());
    }
}
BENCHMARK(BM_XfaSessionOpen)->Unit(benchmark::kMillisecond);

}  // namespace

// The program puts the sandboxed JavaScript runtime behind XFA sessions at
// start; so does this, so that a commit with scripts allowed costs what it
// costs there.
int main(int argc, char** argv) {
    folivane_lib::install_xfa_script_runtime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
