// Filling a form field by field through the command API: set_form_value
// dispatched 200 times in a row on the form of FOLIVANE_FORMS_FILL_PDF (its
// text fields "fill0" to "fill199", as bench/forms/fill_compare.py makes
// them over corpus pages), each call with its undo step and view rebuild.
// Reports the median and 95th percentile of the per-field latency.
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

class QuietHandle : public AppHandle {
public:
    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
    void exit(int) override {}
    void request_exit(int) override {}
    void run_on_main_thread(std::function<void()> task) override { task(); }
};

void BM_FillFieldsOneByOne(benchmark::State& st) {
    const char* path = std::getenv("FOLIVANE_FORMS_FILL_PDF");
    if (!path) {
        st.SkipWithError("set FOLIVANE_FORMS_FILL_PDF to a form made by bench/forms/fill_compare.py");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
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
