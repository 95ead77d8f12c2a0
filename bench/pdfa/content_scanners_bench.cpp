// The PDF/A content scanners and the device colour helpers on real and
// synthetic content, the page content rule and the output-intent rules on
// a whole book.
//
//   PDFA_BOOK=book-301.pdf pdfa_content_scanners_bench
//
// Inputs: the joined content of every page of PDFA_BOOK (make_book.py's
// 301-page LibreOffice book; the book benchmarks are left out without it),
// a 16 MB synthetic page of text, paths, colours and forms, and two 16 MB
// inputs that a careless scanner reads in quadratic time ("(((((" and
// "BI ID ..."). Goals: tokenizing at least 200 MB/s, each scan at least
// 300 MB/s, the device colour detection at least 200 MB/s, one thread; the
// rule on the book under 0.1 x qpdf --check on it (content_scanners.sh
// prints both); the output-intent rules and queries together under 5 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "check/page_content.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/page_content.hpp"
#include "pdf_engine/document.hpp"

namespace {

using pdf_syntax::Bytes;

constexpr std::size_t SYNTHETIC_BYTES = 16u << 20;

std::string synthetic_page() {
    std::string out;
    out.reserve(SYNTHETIC_BYTES + 256);
    for (int i = 0; out.size() < SYNTHETIC_BYTES; ++i) {
        out += fmt::format(
            "/P <</MCID {}>> BDC q 0.2 0.4 0.8 rg BT /F1 12 Tf 72 {} Td [(Quick brown) -250 (fox)] TJ (jumps) Tj ET "
            "Q EMC\n0 0 0 RG 1 w 72 {} m 540 {} l S q 1 0 0 1 {} 0 cm /Fm0 Do Q\n",
            i, 700 - i % 600, 690 - i % 600, 690 - i % 600, i % 400);
    }
    return out;
}

std::string repeated(std::string_view unit) {
    std::string out;
    out.reserve(SYNTHETIC_BYTES + unit.size());
    while (out.size() < SYNTHETIC_BYTES) out += unit;
    return out;
}

struct Book {
    std::vector<std::uint8_t> file;
    std::optional<pdf_engine::document::PdfDocument> document;
    std::string content;
};

std::optional<pdf_engine::document::PdfDocument> open_book(std::vector<std::uint8_t> bytes) {
    auto doc = pdf_engine::document::PdfDocument::open_with(pdf_syntax::SharedBytes::from_vector(std::move(bytes)),
                                                            pdf_engine::document::OpenOptions{});
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

const Book& book() {
    static const Book b = [] {
        Book out;
        const char* path = std::getenv("PDFA_BOOK");
        if (path == nullptr || *path == '\0') return out;
        std::ifstream in(path, std::ios::binary);
        out.file.assign(std::istreambuf_iterator<char>(in), {});
        auto doc = open_book(out.file);
        if (!doc) return out;
        for (const auto& page : doc->pdf().pages()) {
            if (const auto content = pdf_compliance::check::page_content(page)) {
                out.content.append(pdf_syntax::as_text(*content));
                out.content += '\n';
            }
        }
        out.document.emplace(std::move(*doc));
        return out;
    }();
    return b;
}

template <class Scan>
void run_scan(benchmark::State& state, const std::string& input, Scan scan) {
    const Bytes bytes = pdf_syntax::as_bytes(input);
    for (auto _ : state) benchmark::DoNotOptimize(scan(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void register_scans(const std::string& name, const std::string& input) {
    const auto add = [&](const char* scan, auto fn) {
        benchmark::RegisterBenchmark(fmt::format("{}/{}", scan, name).c_str(), [&input, fn](benchmark::State& state) {
            run_scan(state, input, fn);
        })->Unit(benchmark::kMillisecond);
    };
    add("tokenize", [](Bytes b) { return pdf_compliance::check::tokenize_pdf_content(b).size(); });
    add("numeric_tokens", [](Bytes b) { return pdf_compliance::check::content_stream_numeric_tokens(b).size(); });
    add("reals", [](Bytes b) { return pdf_compliance::check::scan_content_stream_reals(b); });
    add("undefined_ops", [](Bytes b) {
        return pdf_compliance::check::scan_for_undefined_ops(b, pdf_compliance::check::content_operators());
    });
    add("actualtext_pua", [](Bytes b) { return pdf_compliance::check::scan_bdc_actualtext_pua(b); });
    add("marked_content", [](Bytes b) { return pdf_compliance::check::marked_content_balance(b).value_or(-1); });
    add("inline_filters", [](Bytes b) { return pdf_compliance::check::inline_image_filters(b).size(); });
    add("device_colour", [](Bytes b) {
        const auto use = pdf_compliance::check::detect_device_color_ops(b);
        return use.rgb + use.cmyk + use.gray;
    });
    add("implicit_gray", [](Bytes b) { return pdf_compliance::check::content_has_implicit_gray(b); });
}

// The six output-intent rules and the four queries on the book, as the run
// calls them: each reads the intents and decodes the profile itself.
void BM_OutputIntentRules(benchmark::State& state) {
    namespace c = pdf_compliance::check;
    const auto& pdf = book().document->pdf();
    for (auto _ : state) {
        std::vector<pdf_compliance::ComplianceIssue> issues;
        c::check_icc_profile_version(pdf, 1, issues);
        c::check_output_intent_profile(pdf, 1, issues);
        c::check_output_intent_consistency_pdfa(pdf, 1, issues);
        c::check_output_intent_icc_signature(pdf, 1, issues);
        c::check_output_intent_profile_class(pdf, 1, issues);
        c::check_output_intent_destref(pdf, 1, issues);
        benchmark::DoNotOptimize(c::has_output_intent(pdf) + c::count_gts_pdfa1_intents(pdf) +
                                 c::output_intent_profile_components(pdf).value_or(9) +
                                 c::output_intent_has_invalid_device_class(pdf) + issues.size());
    }
}

// The rule alone on pages whose content the run has decoded already.
void BM_PageContentRule(benchmark::State& state) {
    const auto& pdf = book().document->pdf();
    for (auto _ : state) {
        std::vector<pdf_compliance::ComplianceIssue> issues;
        pdf_compliance::check::DecodedStreamCache streams;
        pdf_compliance::check::check_page_content_streams_cached(pdf, 1, issues, streams);
        benchmark::DoNotOptimize(issues.size());
    }
}

// The same from the open onwards: the file opened, every page's content
// decoded, the rule run.
void BM_OpenAndPageContentRule(benchmark::State& state) {
    for (auto _ : state) {
        const auto doc = open_book(book().file);
        std::vector<pdf_compliance::ComplianceIssue> issues;
        pdf_compliance::check::DecodedStreamCache streams;
        pdf_compliance::check::check_page_content_streams_cached(doc->pdf(), 1, issues, streams);
        benchmark::DoNotOptimize(issues.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const std::string page = synthetic_page();
    static const std::string parentheses = repeated("(((((");
    static const std::string inline_ids = repeated("BI ID ");
    register_scans("synthetic_16mb", page);
    register_scans("open_parentheses_16mb", parentheses);
    register_scans("bi_id_16mb", inline_ids);
    if (!book().content.empty()) {
        register_scans("book", book().content);
        benchmark::RegisterBenchmark("page_content_rule/book", BM_PageContentRule)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("output_intent_rules/book", BM_OutputIntentRules)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("open_and_page_content_rule/book", BM_OpenAndPageContentRule)
            ->Unit(benchmark::kMillisecond);
    } else {
        fmt::print(stderr, "PDFA_BOOK not set or not readable: the book benchmarks are left out\n");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
