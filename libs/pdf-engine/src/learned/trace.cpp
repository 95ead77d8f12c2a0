// The trace lines of the learned table rebuild, on standard error.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "pdf_engine/learned/tables.hpp"

namespace pdf_engine::learned::tables {

bool tatr_tracing() {
    // A function-local static is initialised once, and safely when several
    // pages reach it first at the same moment. getenv is read only here;
    // nothing in the program may setenv while pages are refined, or this
    // read would race with the write.
    static const bool on = std::getenv("FOLIVANE_TATR_TRACE") != nullptr;
    return on;
}

std::string tatr_trace_line(std::size_t page, const blocks::Box& box, std::optional<std::string_view> reason,
                            std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point now) {
    double ms = 0.0;
    if (now > started) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
        const auto whole = ns / 1'000'000'000;
        const auto rest = ns % 1'000'000'000;
        ms = (static_cast<double>(whole) + static_cast<double>(rest) / 1e9) * 1000.0;
    }
    const std::string label = reason ? fmt::format("fallback({})", *reason) : std::string("tatr");
    return fmt::format("TATR page={} region=[{:.1f} {:.1f} {:.1f} {:.1f}] {} ms={:.1f}\n", page, box[0], box[1], box[2],
                       box[3], label, ms);
}

void tatr_trace(std::size_t page, const blocks::Box& box, std::optional<std::string_view> reason,
                std::chrono::steady_clock::time_point started) {
    if (!tatr_tracing()) return;
    const auto line = tatr_trace_line(page, box, reason, started, std::chrono::steady_clock::now());
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string lattice_refused_line(std::size_t columns, std::size_t cells) {
    return fmt::format("LATTICE refused after rebuild: columns={} cells={}\n", columns, cells);
}

void lattice_refused_trace(std::size_t columns, std::size_t cells) {
    // Looked up anew each time, so a change takes effect at the next refusal.
    if (std::getenv("FOLIVANE_TABLE_TRACE") == nullptr) return;
    const auto line = lattice_refused_line(columns, cells);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace pdf_engine::learned::tables
