// Latency of one scripted commit in the sandboxed JavaScript runtime, on
// generated forms of 10, 100 and 1,000 JavaScript scripts.
//
// One commit is what a session does when the user commits a field with the
// form's scripts allowed: a runtime made and booted (from the boot snapshot
// after the first), the document episode (initialize, docReady, then up to
// three calculate passes), a second runtime, and the commit episode (the
// field's change script, then the calculate passes). Each iteration starts
// from a fresh copy of the merged form, so every commit does the same work.
//
// The form of N scripts: a field Qty whose change script doubles it into
// Out; N/10 fields whose initialize script sets their value; the rest
// fields whose calculate script adds their number to Qty. Every calculate
// writes on every pass, so each episode runs all three passes.
//
// Counters (milliseconds per commit): boot1_ms and boot2_ms (runtime creation
// and engine boot), doc_ms and commit_ms (the two episodes). Run with
// XFA_WASM_STATS=1 to see, per runtime, the guest and host time and the
// native calls.
//
// --scripts-out DIR writes, for each size, the scripts in the order one
// commit runs them (scripts-N.json). The peer runs them in node over the
// same prelude and stub natives (whole process, JIT, node:vm):
//   node libs/pdf-xfa/tests/prelude_peer.mjs libs/pdf-xfa/prelude/xfa
//        libs/pdf-xfa/tests/prelude_stub_answers.json DIR/scripts-N.json
// (one command line).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/image_decoders.hpp"
#include "folivane_lib/open_document_xfa.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "pdf_xfa/dynamic/interactive.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace {

namespace form = xfa_layout_engine::form;
namespace dyn = pdf_xfa::dynamic;
using pdf_xfa::js_runtime::sandbox_backend::SandboxedRuntime;

struct CommitForm {
    std::shared_ptr<const xfa_dom_resolver::data_dom::DataDom> data;
    pdf_xfa::merger::MergedForm merged;
    form::FormNodeId qty = 0;
    // The scripts in the order one commit runs them, for the node peer.
    std::vector<std::string> order;
};

std::string commit_js(std::string_view activity, std::string_view body) {
    return fmt::format(R"(<event activity="{}"><script contentType="application/x-javascript">{}</script></event>)",
                       activity, body);
}

std::string commit_field(std::string_view name, std::string_view scripts) {
    return fmt::format(R"(<field name="{}" w="60pt" h="14pt"><ui><textEdit/></ui>{}</field>)", name, scripts);
}

// The form of N scripts as an XDP text, with the scripts in the order one
// commit runs them.
std::pair<std::string, std::vector<std::string>> commit_form_xdp(int scripts);

CommitForm make_commit_form(int scripts) {
    auto [xdp, order] = commit_form_xdp(scripts);
    const auto packet = [&](std::string_view open, std::string_view close) {
        const auto start = xdp.find(open);
        const auto end = xdp.find(close, start);
        return xdp.substr(start, end + close.size() - start);
    };
    CommitForm out;
    auto dom = xfa_dom_resolver::data_dom::DataDom::from_xml(packet("<xfa:datasets", "</xfa:datasets>"));
    if (!dom) std::abort();
    out.data = std::make_shared<const xfa_dom_resolver::data_dom::DataDom>(std::move(*dom));
    auto merged = pdf_xfa::merger::FormMerger(out.data).merge(packet("<template", "</template>"));
    if (!merged) std::abort();
    out.merged = std::move(*merged);
    for (std::size_t i = 0; i < out.merged.tree.size(); ++i)
        if (out.merged.tree.nodes[i].name == "Qty") out.qty = i;
    out.order = std::move(order);
    return out;
}

std::pair<std::string, std::vector<std::string>> commit_form_xdp(int scripts) {
    const int init = scripts / 10;
    const int calc = scripts - 1 - init;
    const std::string change = "Out.rawValue = Number(Qty.rawValue) * 2;";
    std::string body = commit_field("Qty", commit_js("change", change)) + commit_field("Out", "");
    std::vector<std::string> inits, calcs;
    for (int i = 0; i < init; ++i) {
        inits.push_back(fmt::format("this.rawValue = {};", i));
        body += commit_field(fmt::format("I{}", i), commit_js("initialize", inits.back()));
    }
    for (int i = 0; i < calc; ++i) {
        calcs.push_back(fmt::format("this.rawValue = Number(Qty.rawValue) + {};", i));
        body += commit_field(
            fmt::format("C{}", i),
            fmt::format(R"(<calculate><script contentType="application/x-javascript">{}</script></calculate>)",
                        calcs.back()));
    }
    const std::string xdp = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?><xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">)"
        R"(<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><subform name="form1" layout="tb">)"
        R"(<pageSet><pageArea name="P"><contentArea x="0pt" y="0pt" w="612pt" h="792pt"/>)"
        R"(<medium stock="letter" short="612pt" long="792pt"/></pageArea></pageSet>{}</subform></template>)"
        R"(<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1><Qty>3</Qty>)"
        R"(</form1></xfa:data></xfa:datasets></xdp:xdp>)",
        body);
    // Document episode: initialize, three calculate passes; commit episode:
    // the change, three calculate passes.
    std::vector<std::string> order = inits;
    for (int pass = 0; pass < 3; ++pass) order.insert(order.end(), calcs.begin(), calcs.end());
    order.push_back(change);
    for (int pass = 0; pass < 3; ++pass) order.insert(order.end(), calcs.begin(), calcs.end());
    return {xdp, std::move(order)};
}

double commit_ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SandboxedCommit(benchmark::State& state) {
    const auto f = make_commit_form(static_cast<int>(state.range(0)));
    {
        // The first runtime of the process makes the boot snapshot; every
        // commit measured here starts from it, as all but a program's first do.
        SandboxedRuntime warm;
        (void)warm.init();
        if (!warm.engine_usable()) state.SkipWithError("the engine did not boot");
    }
    constexpr std::string_view document_activities[] = {"initialize", "docReady"};
    const dyn::ScriptContext context{f.data.get(), 1};
    double boot1 = 0, doc = 0, boot2 = 0, commit = 0;
    std::uint64_t failed = 0, executed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = f.merged.tree;
        state.ResumeTiming();
        auto t = std::chrono::steady_clock::now();
        SandboxedRuntime first;
        (void)first.init();
        (void)first.engine_usable();
        boot1 += commit_ms_since(t);
        t = std::chrono::steady_clock::now();
        auto [doc_outcome, doc_report] =
            dyn::run_interactive_episode(tree, f.merged.root, first, std::nullopt, document_activities, context);
        doc += commit_ms_since(t);
        std::get<form::node_type::Field>(tree.nodes[f.qty].node_type).value = "4";
        t = std::chrono::steady_clock::now();
        SandboxedRuntime second;
        (void)second.init();
        (void)second.engine_usable();
        boot2 += commit_ms_since(t);
        t = std::chrono::steady_clock::now();
        const dyn::InteractiveChange changed{f.qty, {dyn::INTERACTIVE_EVENT_CHANGE}};
        auto [outcome, report] = dyn::run_interactive_episode(tree, f.merged.root, second, changed, {}, context);
        commit += commit_ms_since(t);
        failed += doc_outcome.failed + outcome.failed;
        executed += doc_outcome.executed + outcome.executed;
        benchmark::DoNotOptimize(report);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["boot1_ms"] = boot1 / n;
    state.counters["doc_ms"] = doc / n;
    state.counters["boot2_ms"] = boot2 / n;
    state.counters["commit_ms"] = commit / n;
    state.counters["scripts_run"] = static_cast<double>(executed) / n;
    state.counters["failed"] = static_cast<double>(failed) / n;
}
BENCHMARK(BM_SandboxedCommit)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The commit as the program makes it while the user fills the form:
// commit_xfa_field_value on the open document (scripts allowed, the
// sandboxed runtime installed as the program installs it), on the session
// the document keeps from the call before. One call: a runtime from the
// boot snapshot, the commit episode (the field's change, the calculate
// passes), a new layout and field list, the values the scripts changed
// saved into the data, the write into the document and its new views. The
// first call, which opens the session and runs the document episode, is
// made before the timing. With fresh=1 the kept session is dropped before
// every call, as when every command opened a session of its own (the open,
// the document episode and the commit each time).
void BM_CommandCommit(benchmark::State& state) {
    folivane_lib::applog_detail::set_stderr_enabled(false);
    const auto pdf = folivane_test::xfa_pdf(commit_form_xdp(static_cast<int>(state.range(0))).first).bytes;
    auto doc = folivane_lib::pdf_session::OpenDocument::open_bytes_checked(
        folivane_lib::pdf_session::Bytes(pdf.begin(), pdf.end()), std::nullopt);
    if (!doc) {
        state.SkipWithError("the form does not open");
        return;
    }
    doc->set_scripts_allowed(true);
    std::uint64_t n = 3;
    const auto commit = [&] {
        folivane_lib::commands::XfaWriteRequest request{
            folivane_lib::commands::WriteText{"form1.Qty", std::to_string(++n)}};
        return folivane_lib::pdf_session::commit_xfa_field_value(*doc, request);
    };
    if (auto first = commit(); !first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    std::uint64_t executed = 0;
    const bool fresh = state.range(1) != 0;
    for (auto _ : state) {
        if (fresh) doc->drop_xfa_session();
        auto done = commit();
        if (!done) {
            state.SkipWithError(done.error().c_str());
            return;
        }
        executed += done->scripts_executed;
    }
    state.counters["scripts_run"] = static_cast<double>(executed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CommandCommit)
    ->ArgNames({"scripts", "fresh"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scripts-out") != 0) continue;
        for (const int n : {10, 100, 1000}) {
            std::ofstream(fmt::format("{}/scripts-{}.json", argv[i + 1], n))
                << nlohmann::json(make_commit_form(n).order);
        }
        return 0;
    }
    folivane_lib::install_xfa_script_runtime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
