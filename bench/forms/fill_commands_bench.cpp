// Filling a form field by field through the command API: set_form_value
// dispatched 200 times in a row on the form of FOLIVANE_FORMS_FILL_PDF (its
// text fields "fill0" to "fill199", as bench/forms/fill_compare.py makes
// them over corpus pages), each call with its undo step and view rebuild.
// Reports the median and 95th percentile of the per-field latency. Without
// that variable (as `make bench` runs it) the form is made here: ten blank
// pages with the same fields, so the run still measures the command path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/registry.hpp"

namespace {

using namespace folivane_lib;
using namespace folivane_lib::commands;

constexpr int FIELDS = 200;
constexpr int FIELDS_PER_PAGE = 20;

// The form fill_compare.py makes, over blank pages: "fill0".."fill199",
// twenty a page, each a widget with its own rectangle and a Helvetica DA.
std::vector<std::uint8_t> generated_form() {
    constexpr int PAGES = FIELDS / FIELDS_PER_PAGE;
    // Objects: 1 catalog, 2 pages, 3 font, 4 AcroForm, then each page and
    // its annotation array, then the widgets.
    const int first_page = 5;
    const int first_widget = first_page + 2 * PAGES;
    std::vector<std::string> objects(static_cast<std::size_t>(first_widget + FIELDS));
    const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>";
    std::string kids, fields;
    for (int p = 0; p < PAGES; ++p) kids += ref(first_page + 2 * p) + " ";
    objects[2] = "<< /Type /Pages /Count " + std::to_string(PAGES) + " /Kids [" + kids + "] >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    for (int n = 0; n < FIELDS; ++n) fields += ref(first_widget + n) + " ";
    objects[4] = "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>";
    for (int p = 0; p < PAGES; ++p) {
        std::string annots;
        for (int k = 0; k < FIELDS_PER_PAGE; ++k) annots += ref(first_widget + p * FIELDS_PER_PAGE + k) + " ";
        objects[static_cast<std::size_t>(first_page + 2 * p)] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + ref(first_page + 2 * p + 1) + " >>";
        objects[static_cast<std::size_t>(first_page + 2 * p + 1)] = "[" + annots + "]";
    }
    for (int n = 0; n < FIELDS; ++n) {
        const int y = 760 - 36 * (n % FIELDS_PER_PAGE);
        objects[static_cast<std::size_t>(first_widget + n)] =
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (fill" + std::to_string(n) + ") /Rect [40 " +
            std::to_string(y - 20) + " 300 " + std::to_string(y) + "] /P " +
            ref(first_page + 2 * (n / FIELDS_PER_PAGE)) + " /F 4 /DA (/Helv 10 Tf 0 g) >>";
    }
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets(objects.size());
    for (std::size_t n = 1; n < objects.size(); ++n) {
        offsets[n] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size()) + "\n0000000000 65535 f \n";
    for (std::size_t n = 1; n < objects.size(); ++n) {
        const std::string offset = std::to_string(offsets[n]);
        pdf += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size()) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return {pdf.begin(), pdf.end()};
}

class QuietHandle : public AppHandle {
public:
    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
    void exit(int) override {}
    void request_exit(int) override {}
    void run_on_main_thread(std::function<void()> task) override { task(); }
};

void BM_FillFieldsOneByOne(benchmark::State& st) {
    const char* path = std::getenv("FOLIVANE_FORMS_FILL_PDF");
    std::vector<std::uint8_t> bytes;
    if (path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        bytes = generated_form();
    }
    applog_detail::set_stderr_enabled(false);
    std::vector<double> ms;
    for (auto _ : st) {
        st.PauseTiming();
        Dispatcher dispatcher(1, 1);
        auto state = std::make_shared<AppState>();
        auto handle = std::make_shared<QuietHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_all(dispatcher);
        auto doc = pdf_session::OpenDocument::open_bytes_checked(bytes, std::nullopt);
        if (!doc) {
            st.SkipWithError("the form does not open");
            return;
        }
        (void)state->with_sessions([&](AppState::Book& b, AppState::DocSlot& d, AppState::PathSlot& p) {
            return b.open(d, p, std::move(*doc), std::nullopt);
        });
        st.ResumeTiming();
        for (int i = 0; i < FIELDS; ++i) {
            const std::string json = R"({"request":{"kind":"text","name":"fill)" + std::to_string(i) +
                                     R"(","value":"Value )" + std::to_string(i) + R"("}})";
            bool ok = false;
            const auto start = std::chrono::steady_clock::now();
            dispatcher.dispatch(make_invocation("set_form_value", JsonPayload{json}, "main", handle,
                                                [&](Answer a) { ok = a.kind == AnswerKind::Json; }));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!ok) {
                st.SkipWithError("set_form_value refused");
                return;
            }
        }
    }
    double total = 0;
    for (const double m : ms) total += m;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    st.counters["fields"] = static_cast<double>(ms.size());
    st.counters["median_ms"] = at(0.5);
    st.counters["p95_ms"] = at(0.95);
    st.counters["mean_ms"] = ms.empty() ? 0 : total / static_cast<double>(ms.size());
}
BENCHMARK(BM_FillFieldsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
