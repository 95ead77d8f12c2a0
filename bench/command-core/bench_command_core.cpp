#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/registry.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace {

using namespace folivane_lib;
using namespace folivane_lib::commands;

class QuietHandle : public AppHandle {
public:
    std::expected<void, std::string> emit(std::string_view, std::string_view) override { return {}; }
    void exit(int) override {}
    void request_exit(int) override {}
    void run_on_main_thread(std::function<void()> task) override { task(); }
};

struct Core {
    explicit Core(std::vector<std::uint8_t> bytes) : dispatcher(1, 1) {
        state = std::make_shared<AppState>();
        handle = std::make_shared<QuietHandle>();
        state->set_app_handle(handle);
        dispatcher.manage(state);
        register_all(dispatcher);
        auto doc = pdf_session::OpenDocument::open_bytes_checked(std::move(bytes), std::nullopt);
        if (!doc) std::abort();
        (void)state->with_sessions([&](AppState::Book& b, AppState::DocSlot& d, AppState::PathSlot& p) {
            return b.open(d, p, std::move(*doc), std::nullopt);
        });
    }
    bool call(const char* name, const char* json) {
        bool ok = false;
        dispatcher.dispatch(make_invocation(name, JsonPayload{json}, "main", handle,
                                            [&](Answer a) { ok = a.kind == AnswerKind::Json; }));
        return ok;
    }
    Dispatcher dispatcher;
    std::shared_ptr<AppState> state;
    std::shared_ptr<QuietHandle> handle;
};

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

void BM_DispatchGetDocumentHistory(benchmark::State& st) {
    Core core(bytes_of(folivane_test::simple_document(3)));
    for (auto _ : st)
        if (!core.call("get_document_history", "{}")) st.SkipWithError("refused");
}
BENCHMARK(BM_DispatchGetDocumentHistory);

// set_metadata on the document named by FOLIVANE_BENCH_PDF: snapshot,
// change, view rebuild and history, as the command runs it.
void BM_SetMetadataRealDocument(benchmark::State& st) {
    const char* path = std::getenv("FOLIVANE_BENCH_PDF");
    if (!path) {
        st.SkipWithError("set FOLIVANE_BENCH_PDF to a PDF file");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    applog_detail::set_stderr_enabled(false);
    Core core(std::move(bytes));
    int i = 0;
    for (auto _ : st) {
        const std::string json = "{\"title\":\"bench " + std::to_string(i++) + "\"}";
        if (!core.call("set_metadata", json.c_str())) st.SkipWithError("refused");
    }
}
BENCHMARK(BM_SetMetadataRealDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
