// Time and extra memory of tt_read_format4 on the hostile 262 KB format 4
// subtable: 32,767 segments, each covering codes 0..0xFFFE (about 2·10⁹
// pairs if every code of every segment were listed). Goals: under 100 ms
// and under 2 MB of extra memory, measured under the dev preset
// (ASan/UBSan, no optimisation), where the test cannot time it.
//
//     pdfa_hostile_format4 [RUNS]
//
// Extra memory is the peak of live heap bytes during one read minus the
// live bytes before it, counted by this program's own operator new/delete
// (every allocation of the reader goes through them); the rise of the
// process's peak resident size (VmHWM) over the reads is printed beside it.
// Prints one line per figure and "ok" or "MISSED"; exits 1 when missed.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = live += malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void uncounted(void* p) noexcept {
    if (p == nullptr) return;
    live -= malloc_usable_size(p);
    std::free(p);
}

// Peak resident size of this process in KB, from /proc.
long vm_hwm_kb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::vector<std::uint8_t> hostile_table() {
    constexpr std::size_t segs = 32767;
    std::vector<std::uint8_t> t(16 + 8 * segs, 0);
    t[1] = 4;
    t[2] = std::uint8_t(t.size() >> 8), t[3] = std::uint8_t(t.size());  // the length word wraps; the reader uses ours
    t[6] = std::uint8_t((2 * segs) >> 8), t[7] = std::uint8_t(2 * segs);
    for (std::size_t i = 0; i < segs; ++i) {
        t[14 + 2 * i] = 0xFF, t[15 + 2 * i] = 0xFE;  // end 0xFFFE, start 0
        t[16 + 4 * segs + 2 * i + 1] = 1;            // idDelta 1, idRangeOffset 0
    }
    return t;
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const auto table = hostile_table();
    const long hwm_before = vm_hwm_kb();

    std::vector<double> ms;
    std::size_t pairs = 0, extra = 0;
    for (int i = 0; i < runs; ++i) {
        const std::size_t base = live.load();
        peak = base;
        const auto t0 = std::chrono::steady_clock::now();
        const auto out = pdf_manip::pdfa_fonts::tt_read_format4(table, table.size(), 0);
        const auto t1 = std::chrono::steady_clock::now();
        pairs = out.size();
        extra = std::max(extra, peak.load() - base);
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    const long hwm_after = vm_hwm_kb();
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());

    const double worst = ms.back();
    const bool ok = worst < 100.0 && extra < 2u * 1024 * 1024 && pairs <= 65536;
    std::printf("table bytes: %zu (32767 segments)\n", table.size());
    std::printf("pairs: %zu\n", pairs);
    std::printf("time ms over %d runs: first/min/median/max %.2f %.2f %.2f %.2f\n", runs, first, ms.front(),
                ms[ms.size() / 2], worst);
    std::printf("extra heap peak: %zu bytes (%.2f MB)\n", extra, double(extra) / (1024.0 * 1024.0));
    std::printf("VmHWM rise over the reads: %ld KB\n", hwm_after - hwm_before);
    std::printf("%s (goals: < 100 ms, < 2 MB, <= 65536 pairs)\n", ok ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
