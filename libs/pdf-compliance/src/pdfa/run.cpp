// The validation run: one fixed order of steps, each with the levels it
// runs at. The rules are in their own files; this table says when each one
// runs and with which of the run's values. Rule issues add their rows here,
// at their step numbers (see run.hpp).
#include "pdfa/run.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/pdfa/clause_map.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa/identification_rules.hpp"

namespace pdf_compliance::pdfa {

namespace {

using L = PdfALevel;

// Step 1: every object of the table, once. Where the memory bound stopped
// the filling, the rules that read only the cache did not see every object,
// and the report says so rather than passing them silently.
void build_object_cache(Run& run) {
    run.cache = check::ObjectCache::build(run.pdf, run.cache_bound);
    if (!run.cache.complete()) {
        check::warning(run.issues, "6.1.13",
                       fmt::format("Not checked: object-level rules saw only the first {} of {} objects (memory "
                                   "bound); filters, empty keys, external files, names, limits and font file types "
                                   "of the others were not examined",
                                   run.cache.size(), run.cache.entries()));
    }
}

// The rows present so far, in run order. Steps 2 to 19 come before the gate
// (step 20, decided in `validate`), steps 21 to 89 after it.
constexpr Step STEPS[] = {
    {1, LevelSet::all(), &build_object_cache},
    // Identification and metadata rules 1 to 6 (rule 1 in part 1 only).
    {2, LevelSet::all(),
     [](Run& run) {
         if (run.part == 1) rules::metadata_stream_filter(run);
         rules::identification_claim(run);
     }},
    // Encryption, rule 9, with the object cache.
    {5, LevelSet::all(), &rules::encryption},
};

bool trace_enabled() {
    const char* value = std::getenv("PDFA_RUN_TRACE");
    return value != nullptr && *value != '\0';
}

}  // namespace

Run::Run(const pdf_syntax::pdf::Pdf& document, PdfALevel validated)
    : pdf(document),
      level(validated),
      part(validated.part()),
      letter(validated.conformance_letter()),
      actions_tag(part == 2 || part == 3 ? "6.5.1" : "6.6.1"),
      language_tag(part == 2 || part == 3 ? "6.7.4" : "6.8.4"),
      unicode(validated.requires_unicode()) {}

std::span<const Step> run_steps() { return STEPS; }

bool fatal_gate(const Run& run) {
    const std::string_view metadata_tag = rules::metadata_tag(run.part);
    for (const ComplianceIssue& issue : run.issues) {
        if (issue.severity != Severity::Error) continue;
        if (issue.rule == metadata_tag && issue.message == rules::NO_XMP_METADATA) return true;
        if (issue.rule == rules::ENCRYPTION_TAG && issue.message == rules::ENCRYPTED) return true;
    }
    return false;
}

ComplianceReport validate(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level) {
    return run_validation(pdf, level, check::ObjectCache::MEMORY_BOUND);
}

ComplianceReport run_validation(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::uint64_t cache_bound) {
    const bool trace = trace_enabled();
    Run run(pdf, level);
    run.cache_bound = cache_bound;
    bool fatal = false;
    bool gate_passed = false;
    for (const Step& step : STEPS) {
        if (!gate_passed && step.number > GATE_STEP) {
            gate_passed = true;
            fatal = fatal_gate(run);
            if (trace) std::fprintf(stderr, "pdfa step %d gate: %s\n", GATE_STEP, fatal ? "fatal" : "pass");
        }
        if (fatal && !step.on_short_path) continue;
        if (!step.levels.contains(level)) continue;
        if (trace) std::fprintf(stderr, "pdfa step %d\n", step.number);
        step.run(run);
        if (trace && step.number == 1) {
            std::fprintf(stderr, "pdfa cache: %zu entries, %zu objects cached, %llu bytes counted%s\n",
                         run.cache.entries(), run.cache.size(),
                         static_cast<unsigned long long>(run.cache.counted_bytes()),
                         run.cache.complete() ? "" : ", stopped by the memory bound");
        }
    }
    if (!gate_passed && trace) {
        std::fprintf(stderr, "pdfa step %d gate: %s\n", GATE_STEP, fatal_gate(run) ? "fatal" : "pass");
    }
    // The end, reached from the gate too.
    if (trace) std::fprintf(stderr, "pdfa step %d\n", END_STEP);
    remap_clause_numbers(run.issues, level);
    ComplianceReport report;
    report.compliant = no_errors(run.issues);
    report.issues = std::move(run.issues);
    report.level = level;
    run.cache = check::ObjectCache();
    return report;
}

}  // namespace pdf_compliance::pdfa
