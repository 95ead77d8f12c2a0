#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/commands/dispatcher.hpp"
#include "folivane_lib/commands/registry.hpp"
#include "folivane_lib/office_export.hpp"
#include "folivane_lib/structured_export.hpp"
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
    // For a command that runs as a task: the answer's kind once it is back.
    AnswerKind call_task(const char* name, const std::string& json) {
        auto done = std::make_shared<std::promise<AnswerKind>>();
        auto answer = done->get_future();
        dispatcher.dispatch(
            make_invocation(name, JsonPayload{json}, "main", handle, [done](Answer a) { done->set_value(a.kind); }));
        return answer.get();
    }
    folivane_objkit::document::Document clone() {
        return *state->with_document(
            [](const pdf_session::OpenDocument& doc)
                -> std::expected<folivane_objkit::document::Document, std::string> { return doc.document().clone(); });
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

// The export commands against the library calls they wrap, on the document
// of FOLIVANE_BENCH_PDF. Markdown: the command against a direct call on a
// clone of the same writable model (the body should add only its clone and
// hand-over). Tables: a count alone against a count and the export after it,
// which takes the count's recognition instead of reading the document again.
namespace fs = std::filesystem;

std::unique_ptr<Core> bench_core(benchmark::State& st) {
    const char* path = std::getenv("FOLIVANE_BENCH_PDF");
    if (!path) {
        st.SkipWithError("set FOLIVANE_BENCH_PDF to a PDF file");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    applog_detail::set_stderr_enabled(false);
    return std::make_unique<Core>(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {}));
}

fs::path out_file(const char* name) { return fs::temp_directory_path() / (std::to_string(::getpid()) + name); }

void BM_MarkdownDirect(benchmark::State& st) {
    auto core = bench_core(st);
    if (!core) return;
    const fs::path out = out_file("-direct.md");
    for (auto _ : st)
        if (!structured_export::export_doc_as_markdown(core->clone(), out)) st.SkipWithError("export failed");
    fs::remove(out);
}

void BM_MarkdownCommand(benchmark::State& st) {
    auto core = bench_core(st);
    if (!core) return;
    const fs::path out = out_file("-command.md");
    const std::string json = "{\"outputPath\":\"" + out.string() + "\"}";
    for (auto _ : st)
        if (core->call_task("export_as_markdown", json) != AnswerKind::Json) st.SkipWithError("export refused");
    fs::remove(out);
}

void BM_TableCount(benchmark::State& st) {
    auto core = bench_core(st);
    if (!core) return;
    for (auto _ : st)
        if (core->call_task("count_document_tables", "{}") != AnswerKind::Json) st.SkipWithError("count refused");
}

// A document without tables answers the export with its refusal: still the
// time a user waits for it.
void BM_TableCountThenExport(benchmark::State& st) {
    auto core = bench_core(st);
    if (!core) return;
    const fs::path out = out_file("-tables.xlsx");
    const std::string json = "{\"outputPath\":\"" + out.string() + "\"}";
    for (auto _ : st) {
        if (core->call_task("count_document_tables", "{}") != AnswerKind::Json) st.SkipWithError("count refused");
        core->call_task("export_tables_to_xlsx", json);
    }
    fs::remove(out);
}

// The office exports: the converter and the export writer called directly on
// a clone, against the command, which adds the path check, the clone under
// the document lock and the hand-over to the blocking pool. Their CPU time is
// the whole process's, so that the command's worker thread counts: on a
// loaded machine the wall time mostly measures the wait for a processor.
//
// The window's worker threads outlive a command, the open command and the
// idle trim give the heaps' free memory back, so the pairs share one open
// document (made on first use, kept to the end) and every repetition starts
// from trimmed heaps. With a document opened for each repetition the command
// ran on a new thread, whose heap grew a page a call and faulted every page
// in, while the direct call found the parse's freed memory in the main
// thread's heap: about 5 % apart on a 1,300-page manual, and neither is what
// the window does.
Core* office_core(benchmark::State& st) {
    if (!std::getenv("FOLIVANE_BENCH_PDF")) {
        st.SkipWithError("set FOLIVANE_BENCH_PDF to a PDF file");
        return nullptr;
    }
    static Core* const core = bench_core(st).release();
    malloc_trim(0);
    return core;
}

template <auto Convert>
void office_direct(benchmark::State& st, const char* extension) {
    Core* const core = office_core(st);
    if (!core) return;
    const fs::path out = out_file((std::string("-direct.") + extension).c_str());
    for (auto _ : st)
        if (auto done = Convert(core->clone(), out); !done) st.SkipWithError(done.error().c_str());
    fs::remove(out);
}

void office_command(benchmark::State& st, const char* command, const char* extension) {
    Core* const core = office_core(st);
    if (!core) return;
    const fs::path out = out_file((std::string("-command.") + extension).c_str());
    const std::string json = "{\"outputPath\":\"" + out.string() + "\"}";
    for (auto _ : st)
        if (core->call_task(command, json) != AnswerKind::Json) st.SkipWithError("export refused");
    fs::remove(out);
}

void BM_DocxDirect(benchmark::State& st) { office_direct<pdf_session::convert_doc_to_docx>(st, "docx"); }
void BM_DocxCommand(benchmark::State& st) { office_command(st, "convert_to_docx", "docx"); }
void BM_PptxDirect(benchmark::State& st) { office_direct<pdf_session::convert_doc_to_pptx>(st, "pptx"); }
void BM_PptxCommand(benchmark::State& st) { office_command(st, "convert_to_pptx", "pptx"); }
void BM_XlsxDirect(benchmark::State& st) { office_direct<pdf_session::convert_doc_to_xlsx>(st, "xlsx"); }
void BM_XlsxCommand(benchmark::State& st) { office_command(st, "convert_to_xlsx", "xlsx"); }

BENCHMARK(BM_MarkdownDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_MarkdownCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_TableCount)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_TableCountThenExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_DocxDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->MeasureProcessCPUTime();
BENCHMARK(BM_DocxCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->MeasureProcessCPUTime();
BENCHMARK(BM_PptxDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->MeasureProcessCPUTime();
BENCHMARK(BM_PptxCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->MeasureProcessCPUTime();
BENCHMARK(BM_XlsxDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->MeasureProcessCPUTime();
BENCHMARK(BM_XlsxCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
