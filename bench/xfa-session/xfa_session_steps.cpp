// The share of each step of an XFA session's open on one file:
//   xfa_session_steps FILE.pdf [RUNS]
// opens a session RUNS times (default 5) and prints the median of each
// step and of the whole open with its field list, in milliseconds.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_xfa/session.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: xfa_session_steps FILE.pdf [RUNS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    using pdf_xfa::session::OpenTimings;
    const auto& steps = pdf_xfa::session::kOpenSteps;
    std::vector<OpenTimings> all;
    std::vector<double> totals;
    std::size_t fields = 0;
    for (int i = 0; i < runs; ++i) {
        OpenTimings t;
        const auto start = std::chrono::steady_clock::now();
        auto session = pdf_xfa::session::XfaSession::open(bytes, {}, &t);
        const auto end = std::chrono::steady_clock::now();
        if (!session) {
            fmt::print(stderr, "{}\n", session.error().display());
            return 1;
        }
        fields = session->fields().size();
        all.push_back(t);
        totals.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double total = median(totals);
    fmt::print("{} bytes, {} fields: open and field list {:.1f} ms (median of {})\n", bytes.size(), fields, total,
               runs);
    for (const auto& [name, slot] : steps) {
        std::vector<double> v;
        for (const auto& t : all) v.push_back(static_cast<double>(t.*slot) / 1000.0);
        const double ms = median(v);
        fmt::print("  {:<14} {:8.1f} ms {:5.1f} %\n", name, ms, total > 0 ? 100.0 * ms / total : 0.0);
    }
    return 0;
}
