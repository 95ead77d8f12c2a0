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
// "BI ID ..."), and content of 100,000 and 200,000 "TJ" without "[" for the
// shown-code scan. Goals: tokenizing at least 200 MB/s, each scan at least
// 300 MB/s, the device colour detection at least 200 MB/s, one thread; the
// rule on the book under 0.1 x qpdf --check on it (content_scanners.sh
// prints both); the output-intent rules and queries together under 5 ms;
// the colour and transparency rules on the book, and the device colour
// rules on 1,000 pages sharing 10 forms (each decoded once: the
// "decodings" counter), against qpdf --check on the same files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "check/page_content.hpp"
#include "pdf_compliance/check/annotation_colours.hpp"
#include "pdf_compliance/check/blend_soft_mask.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/device_colorspaces.hpp"
#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_compliance/check/devicen.hpp"
#include "pdf_compliance/check/iccbased.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/page_content.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_compliance/check/transparency.hpp"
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

// The shown-code scan over tokens made beforehand, for the font F1 (the
// book's first font; the synthetic inputs select it first). Goal: at least
// 100 MB of content a second, and content of many TJ and no "[" in time
// linear in its size.
void register_shown_codes(const std::string& name, const std::string& input) {
    benchmark::RegisterBenchmark(fmt::format("shown_codes/{}", name).c_str(), [&input](benchmark::State& state) {
        const auto tokens = pdf_compliance::check::tokenize_pdf_content(pdf_syntax::as_bytes(input));
        for (auto _ : state) {
            benchmark::DoNotOptimize(pdf_compliance::check::collect_rendered_codes_from_tokens(tokens, "F1").count());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    })->Unit(benchmark::kMillisecond);
}

// "/F1 1 Tf" and `count` times "(abcd) TJ": 1 MB for 100,000.
std::string tj_without_brackets(std::size_t count) {
    std::string out = "/F1 1 Tf ";
    for (std::size_t i = 0; i < count; ++i) out += "(abcd) TJ ";
    return out;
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

// The colour rules of one run on a document: the device colour rules and
// the annotation colours (steps 23, 27), the colour-space rules (32), the
// transparency rules (46, 47, 62, 63). Counts the decodings of the run's
// stream cache.
enum class Rules { DeviceColour, ColourSpaces, Transparency };

void run_rules(const pdf_syntax::pdf::Pdf& pdf, Rules rules, benchmark::State& state) {
    namespace c = pdf_compliance::check;
    std::size_t decodings = 0;
    for (auto _ : state) {
        std::vector<pdf_compliance::ComplianceIssue> issues;
        c::DecodedStreamCache streams;
        switch (rules) {
            case Rules::DeviceColour:
                c::check_device_colorspaces(pdf, 2, issues, streams);
                c::check_device_color_vs_output_intent(pdf, 2, issues, streams);
                c::check_annotation_color_arrays(pdf, 2, issues);
                break;
            case Rules::ColourSpaces:
                c::check_iccbased_alternate(pdf, issues);
                c::check_iccbased_cmyk_not_identical_to_outputintent(pdf, 4, issues, streams);
                c::check_devicen_separation_alternate(pdf, issues);
                c::check_separation_consistency(pdf, issues);
                c::check_devicen_colorants(pdf, issues);
                break;
            case Rules::Transparency:
                c::check_page_group_colorspaces(pdf, 2, issues);
                c::check_transparency_vs_output_intent(pdf, 2, issues, streams);
                c::check_transparency_blending_vs_output_intent(pdf, 2, issues);
                c::check_transparency_deep(pdf, 2, issues);
                c::check_blending_modes(pdf, 2, issues);
                c::check_soft_mask_structure(pdf, 2, issues);
                break;
        }
        decodings = streams.decodings();
        benchmark::DoNotOptimize(issues.size());
    }
    state.counters["decodings"] = static_cast<double>(decodings);
}

// 1,000 pages whose content draws 10 forms shared by every page, without an
// output intent, so every form is reported on every page.
const pdf_syntax::pdf::Pdf& shared_forms() {
    static const auto doc = [] {
        std::string file = "%PDF-1.7\n";
        std::vector<std::size_t> offsets(2015, 0);
        const auto add = [&](std::size_t n, const std::string& body) {
            offsets[n] = file.size();
            file += fmt::format("{} 0 obj\n{}\nendobj\n", n, body);
        };
        std::string xobjects, draws;
        for (int i = 0; i < 10; ++i) {
            const std::string content = fmt::format("0 0 0 1 k 0 0 {} {} re f", i + 1, i + 1);
            add(3 + i,
                fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length {} >>\nstream\n{}\nendstream",
                            content.size(), content));
            xobjects += fmt::format("/Fm{} {} 0 R ", i, 3 + i);
            draws += fmt::format("/Fm{} Do ", i);
        }
        add(13, "<< /XObject << " + xobjects + ">> >>");
        add(14, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", draws.size(), draws));
        std::string kids;
        for (int p = 0; p < 1000; ++p) {
            add(15 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Resources 13 0 R /Contents 14 0 R >>");
            kids += fmt::format("{} 0 R ", 15 + p);
        }
        add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        add(2, "<< /Type /Pages /Kids [" + kids + "] /Count 1000 >>");
        const std::size_t xref = file.size();
        file += fmt::format("xref\n0 1015\n0000000000 65535 f \n");
        for (std::size_t n = 1; n < 1015; ++n) file += fmt::format("{:010} 00000 n \n", offsets[n]);
        file += fmt::format("trailer\n<< /Size 1015 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
        return open_book(std::vector<std::uint8_t>(file.begin(), file.end()));
    }();
    return doc->pdf();
}

}  // namespace

int main(int argc, char** argv) {
    static const std::string page = synthetic_page();
    static const std::string parentheses = repeated("(((((");
    static const std::string inline_ids = repeated("BI ID ");
    register_scans("synthetic_16mb", page);
    register_scans("open_parentheses_16mb", parentheses);
    register_scans("bi_id_16mb", inline_ids);
    static const std::string tj_100k = tj_without_brackets(100'000);
    static const std::string tj_200k = tj_without_brackets(200'000);
    register_shown_codes("synthetic_16mb", page);
    register_shown_codes("tj_without_brackets_100k", tj_100k);
    register_shown_codes("tj_without_brackets_200k", tj_200k);
    if (!book().content.empty()) {
        register_scans("book", book().content);
        register_shown_codes("book", book().content);
        benchmark::RegisterBenchmark("page_content_rule/book", BM_PageContentRule)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("output_intent_rules/book", BM_OutputIntentRules)->Unit(benchmark::kMillisecond);
        for (const auto& [name, rules] : {std::pair{"device_colour_rules/book", Rules::DeviceColour},
                                          std::pair{"colour_space_rules/book", Rules::ColourSpaces},
                                          std::pair{"transparency_rules/book", Rules::Transparency}}) {
            benchmark::RegisterBenchmark(name, [rules](benchmark::State& state) {
                run_rules(book().document->pdf(), rules, state);
            })->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark("open_and_page_content_rule/book", BM_OpenAndPageContentRule)
            ->Unit(benchmark::kMillisecond);
    } else {
        fmt::print(stderr, "PDFA_BOOK not set or not readable: the book benchmarks are left out\n");
    }
    benchmark::RegisterBenchmark("device_colour_rules/shared_forms_1000", [](benchmark::State& state) {
        run_rules(shared_forms(), Rules::DeviceColour, state);
    })->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
