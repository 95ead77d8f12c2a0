// The XMP pass: its stages in their fixed order, each a row of `STAGES`.
// A later stage may read the issues an earlier one recorded (and the marks
// taken on the way), so the order is part of every stage's behaviour; a
// stage that ends the pass sets `ended` and no further row runs.
#include <array>

#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_compliance/xmp/validate.hpp"
#include "xmp/catalog_rules.hpp"
#include "xmp/pass.hpp"

namespace pdf_compliance::xmp {

namespace {

struct Stage {
    int number;
    void (*run)(PassState&);
};

constexpr Stage STAGES[] = {
    // The catalog rules come first and run whatever the packet.
    {1, [](PassState& s) { check_catalog_rules(s.pdf, s.level, s.cache, s.issues); }},
    // Without a packet the pass ends: the run's identification rules report
    // the missing packet.
    {2,
     [](PassState& s) {
         auto packet = check::get_xmp_metadata(s.pdf);
         if (packet) {
             s.packet = std::move(*packet);
         } else {
             s.ended = true;
         }
     }},
    {3, &check_packet_structure},
    {4, &check_extension_schemas},
    {5, &check_undeclared_prefixes},
    {6, &check_extension_summary},
    {7, &check_info_consistency},
    {8, &check_date_properties},
    {9, &check_identification},
    {10, &check_deprecated_properties},
    {11, &check_value_shapes},
    {12, &check_vocabularies},
    {13, &check_part1_namespaces},
    {14, &check_identification_prefix},
};

constexpr std::array<int, std::size(STAGES)> NUMBERS = [] {
    std::array<int, std::size(STAGES)> numbers{};
    for (std::size_t i = 0; i < std::size(STAGES); ++i) numbers[i] = STAGES[i].number;
    return numbers;
}();

}  // namespace

std::span<const int> pass_stages() { return NUMBERS; }

void validate_xmp(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, const check::ObjectCache& cache,
                  std::vector<ComplianceIssue>& issues) {
    PassState state(pdf, level, issues, cache);
    for (const Stage& stage : STAGES) {
        if (stage.number == 4) state.extension_mark = issues.size();
        if (stage.number == 5) state.prefix_mark = issues.size();
        stage.run(state);
        if (state.ended) return;
    }
}

void validate_xmp(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues) {
    validate_xmp(pdf, level, check::ObjectCache::build(pdf), issues);
}

}  // namespace pdf_compliance::xmp
