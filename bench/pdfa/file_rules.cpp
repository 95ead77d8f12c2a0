// pdfa_file_rules [--level L] [--repeat N] [--findings] FILE...: the
// identification, header, cross-reference and trailer rules of a
// validation run on each file, outside the run (so that no fatal gate
// stops them on files without PDF/A metadata), opened as the application
// opens it. One tab-separated line per file: the file, its bytes, the
// milliseconds of the open, of the object cache (which the encryption rule
// reads), and the median of N runs of the rules (raw-byte scans and the
// object rules together), then the number of findings; with --findings,
// each finding on a line of its own after it ("  rule<TAB>message").
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/raw_bytes.hpp"
#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_engine/document.hpp"
#include "pdfa/identification_rules.hpp"
#include "pdfa/run.hpp"

namespace {

using pdf_compliance::pdfa::Run;
namespace rules = pdf_compliance::pdfa::rules;
namespace check = pdf_compliance::check;

// The rules in the run's order, with the run's arguments.
void file_rules(Run& run) {
    const std::string_view file = check::raw::file_of(run.pdf);
    if (run.part == 1) rules::metadata_stream_filter(run);
    rules::identification_claim(run);
    rules::unreadable_identification(run);
    rules::encryption(run);
    check::check_file_header(run.pdf, run.part, run.issues);
    rules::header_line(file, run.issues);
    check::check_xref_format(run.pdf, run.issues);
    check::check_trailer_requirements(run.pdf, run.part, run.issues);
    rules::empty_identifier_xref_stream(file, run.issues);
    rules::data_after_end_marker(file, run.issues);
    pdf_compliance::pdfa::check_xref_syntax_pdfa(run.pdf, run.level, run.issues);
    if (run.part == 4) check::check_catalog_version_pdfa4(run.pdf, run.issues);
    check::check_linearization(run.pdf, run.issues);
    rules::obj_keyword_fallback(file, run.part, run.issues, run.issues.size());
    rules::external_file_fallback(file, run.issues);
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    auto level = pdf_compliance::PdfALevel::A1b;
    int repeat = 1;
    bool findings = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            const auto named = pdf_compliance::PdfALevel::from_name(argv[++i]);
            if (!named) {
                fmt::print(stderr, "pdfa_file_rules: unknown level {}\n", argv[i]);
                return 2;
            }
            level = *named;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--findings") == 0) {
            findings = true;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const std::size_t size = bytes.size();
        const auto t0 = std::chrono::steady_clock::now();
        auto doc = pdf_engine::document::PdfDocument::open_with(pdf_syntax::SharedBytes::from_vector(std::move(bytes)),
                                                                pdf_engine::document::OpenOptions{});
        const auto t1 = std::chrono::steady_clock::now();
        if (!doc) {
            fmt::print("{}\t{}\topen-error\n", path, size);
            continue;
        }
        Run run(doc->pdf(), level);
        run.cache = check::ObjectCache::build(doc->pdf());
        const auto t2 = std::chrono::steady_clock::now();
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) {
            run.issues.clear();
            const auto a = std::chrono::steady_clock::now();
            file_rules(run);
            times.push_back(ms_between(a, std::chrono::steady_clock::now()));
        }
        std::sort(times.begin(), times.end());
        fmt::print("{}\t{}\t{:.1f}\t{:.1f}\t{:.2f}\t{}\n", path, size, ms_between(t0, t1), ms_between(t1, t2),
                   times[times.size() / 2], run.issues.size());
        if (findings) {
            for (const auto& issue : run.issues) fmt::print("  {}\t{}\n", issue.rule, issue.message);
        }
    }
    return 0;
}
