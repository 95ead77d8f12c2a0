// The fix-up pass alone on one file, for bench/pdfa/fixups.sh:
//
//   pdfa_fixups_run IN OUT [--level L]
//
// loads IN as the conversion does, runs the pass (level 2b by default),
// saves the document to OUT with a classic cross-reference table and prints
// one tab-separated line: the pass's milliseconds, its steps'
// milliseconds as name=ms (comma-separated, in order), the report's
// non-zero fields as name=count, and the warnings (" | "-separated). The
// process's peak RSS after the load, the pass and the save goes to stderr;
// with FIXUPS_MEMORY=1 in the environment, also the resident size and the
// heap in use after every step, to find the step that grows them.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "folivane_objkit/writer.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        fmt::print(stderr, "usage: pdfa_fixups_run IN OUT [--level L]\n");
        return 2;
    }
    auto level = pdf_manip::pdfa::PdfATarget::Pdfa2b;
    if (argc == 5) {
        const auto named = pdf_manip::pdfa::target_from_name(argv[4]);
        if (std::string_view(argv[3]) != "--level" || !named) {
            fmt::print(stderr, "pdfa_fixups_run: unknown level\n");
            return 2;
        }
        level = *named;
    }
    // Read at its size in one piece: a buffer grown by doubling would count
    // in the peak memory measured around the pass.
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto peak_kb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    auto loaded = pdf_manip::pdfa::load_for_conversion(bytes);
    const long load_peak_kb = peak_kb();
    // The conversion lets go of the input once it is loaded
    // (convert_bytes_releasing_input, as folivane-tool and the application
    // call it), so the pass is measured without it.
    std::vector<std::uint8_t>().swap(bytes);
    if (!loaded) {
        fmt::print(stderr, "pdfa_fixups_run: {}\n", loaded.error().to_string());
        return 1;
    }
    std::string steps;
    std::vector<std::string> warnings;
    pdf_manip::pdfa_fixups::FixupOptions options;
    options.level = level;
    options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
    const bool memory_per_step = std::getenv("FIXUPS_MEMORY") != nullptr;
    options.step_time = [&](std::string_view step, double ms) {
        if (memory_per_step) {
            long pages = 0;
            long resident = 0;
            if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
                std::fclose(statm);
            }
            const auto heap = mallinfo2();
            fmt::print(stderr, "{}: {} KB resident, {} KB heap in use\n", step,
                       resident * (sysconf(_SC_PAGESIZE) / 1024), (heap.uordblks + heap.hblkhd) / 1024);
        }
        steps += fmt::format("{}{}={:.3f}", steps.empty() ? "" : ",", step, ms);
    };
    const auto start = std::chrono::steady_clock::now();
    const auto report = pdf_manip::pdfa_fixups::run_fixups(loaded->document, options);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long pass_peak_kb = peak_kb();

    std::string fields;
    for (const auto& field : pdf_manip::pdfa_fixups::FIXUP_REPORT_FIELDS)
        if (const auto count = report.*(field.member); count != 0)
            fields += fmt::format("{}{}={}", fields.empty() ? "" : ",", field.name, count);

    auto& doc = loaded->document;
    doc.reference_table.format = folivane_objkit::xref::XrefFormat::Table;
    folivane_objkit::object::Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc.save_internal(sink)) {
        fmt::print(stderr, "pdfa_fixups_run: save failed\n");
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) {
        fmt::print(stderr, "pdfa_fixups_run: cannot write {}\n", argv[2]);
        return 1;
    }
    fmt::print(stderr, "peak RSS: {} KB after the load, {} KB after the pass, {} KB after the save\n", load_peak_kb,
               pass_peak_kb, peak_kb());
    fmt::print("{:.3f}\t{}\t{}\t{}\n", ms, steps, fields.empty() ? "-" : fields,
               warnings.empty() ? "-" : fmt::format("{}", fmt::join(warnings, " | ")));
    return 0;
}
