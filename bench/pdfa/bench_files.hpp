// What the PDF/A rule benchmarks share: their command line (--level L,
// --repeat N, --findings and flags of their own, then files), each file
// opened as the application opens it, and the median of repeated runs.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_engine/document.hpp"

namespace pdfa_bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

template <class F>
double median_ms(int repeat, F&& run) {
    std::vector<double> times;
    for (int r = 0; r < repeat; ++r) {
        const auto a = Clock::now();
        run();
        times.push_back(ms_between(a, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Args {
    pdf_compliance::PdfALevel level = pdf_compliance::PdfALevel::A1b;
    int repeat = 1;
    bool findings = false;
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> files;
};

// None (after a message) for an unknown level; `flags` are the program's
// own switches.
inline std::optional<Args> parse_args(int argc, char** argv, std::initializer_list<std::string_view> flags) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--level" && i + 1 < argc) {
            const auto named = pdf_compliance::PdfALevel::from_name(argv[++i]);
            if (!named) {
                fmt::print(stderr, "unknown level {}\n", argv[i]);
                return std::nullopt;
            }
            args.level = *named;
        } else if (arg == "--repeat" && i + 1 < argc) {
            args.repeat = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--findings") {
            args.findings = true;
        } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            args.flags.emplace(arg);
        } else {
            args.files.emplace_back(arg);
        }
    }
    return args;
}

struct Opened {
    std::size_t bytes = 0;
    double open_ms = 0;
    std::optional<pdf_engine::document::PdfDocument> doc;
};

inline Opened open_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Opened out;
    out.bytes = bytes.size();
    const auto t0 = Clock::now();
    auto doc = pdf_engine::document::PdfDocument::open_with(pdf_syntax::SharedBytes::from_vector(std::move(bytes)),
                                                            pdf_engine::document::OpenOptions{});
    out.open_ms = ms_between(t0, Clock::now());
    if (doc) out.doc = std::move(*doc);
    return out;
}

// The file opened; none after its "open-error" line when it does not open.
inline std::optional<Opened> open_or_say(const std::string& path) {
    auto opened = open_file(path);
    if (opened.doc) return opened;
    fmt::print("{}\t{}\topen-error\n", path, opened.bytes);
    return std::nullopt;
}

// A rule benchmark's line: path, bytes, open ms, setup ms (what the rules
// need made first), rules ms, findings; with --findings each finding after
// it ("  rule<TAB>message").
inline void print_line(const std::string& path, const Opened& opened, double setup_ms, double rules_ms,
                       const std::vector<pdf_compliance::ComplianceIssue>& issues, bool findings) {
    fmt::print("{}\t{}\t{:.1f}\t{:.1f}\t{:.2f}\t{}\n", path, opened.bytes, opened.open_ms, setup_ms, rules_ms,
               issues.size());
    if (!findings) return;
    for (const auto& issue : issues) fmt::print("  {}\t{}\n", issue.rule, issue.message);
}

}  // namespace pdfa_bench
