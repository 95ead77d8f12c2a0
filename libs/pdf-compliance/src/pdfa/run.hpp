// The validation run's state and its table of steps. Library-internal; the
// rule issues add their steps to the table in run.cpp.
//
// Adding a step: write the rule (a function taking the document, the issue
// list and the arguments the run table names), then put one row in
// `STEPS` in run.cpp at its step number, with the levels it runs at and a
// body that calls the step's rules in the table's order with the run's
// values (`run.part`, `run.actions_tag`, `run.cache`, ...). The row order is
// the run's order; run_test.cpp compares the numbers and levels of the rows
// present with the run table, so a step can only land in its place. A step
// of several rules is one row whose body calls them in order; a rule that
// only runs at some levels inside a step tests `run.level` itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/page_tokens.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::pdfa {

// A set of levels, one bit per level index.
class LevelSet {
public:
    constexpr LevelSet() = default;
    constexpr LevelSet(std::initializer_list<PdfALevel> levels) {
        for (const PdfALevel level : levels) bits_ |= bit(level);
    }
    // Every level from `first` to `last` in index order ("2a to 4e").
    static constexpr LevelSet range(PdfALevel first, PdfALevel last) {
        LevelSet set;
        for (std::size_t i = first.index(); i <= last.index(); ++i) set.bits_ |= std::uint16_t(1u << i);
        return set;
    }
    static constexpr LevelSet all() { return range(PdfALevel::A1a, PdfALevel::A4e); }
    constexpr bool contains(PdfALevel level) const { return (bits_ & bit(level)) != 0; }
    constexpr std::uint16_t bits() const { return bits_; }
    friend constexpr bool operator==(LevelSet, LevelSet) = default;

private:
    static constexpr std::uint16_t bit(PdfALevel level) { return std::uint16_t(1u << level.index()); }
    std::uint16_t bits_ = 0;
};

// What the run holds for its whole duration, and hands to the steps.
struct Run {
    const pdf_syntax::pdf::Pdf& pdf;
    PdfALevel level;
    // 1 to 4, and the conformance letter ("" for plain 4).
    std::uint8_t part;
    std::string_view letter;
    // "6.6.1" in parts 1 and 4, "6.5.1" in parts 2 and 3.
    std::string_view actions_tag;
    // "6.8.4" in parts 1 and 4, "6.7.4" in parts 2 and 3.
    std::string_view language_tag;
    // True at 2u, 3u, 4, 4f and 4e.
    bool unicode;
    // The run's one issue list, in recording order, with internal tags.
    std::vector<ComplianceIssue> issues;
    check::ObjectCache cache;
    // Every page's annotations, read by the first action or annotation
    // rule that asks (`run_annotations` in run.cpp).
    std::optional<check::PageAnnotations> annotations;
    std::uint64_t cache_bound = check::ObjectCache::MEMORY_BOUND;
    // Decoded forms, appearances, glyph procedures, soft-mask groups and
    // tiling patterns, shared by the content and colour walks of the run.
    check::DecodedStreamCache streams;
    // Each page's content tokens, shared by the two coverage rules and the
    // width rule (steps 36, 37 and 55) and dropped after the last of them.
    check::PageTokens page_tokens;

    Run(const pdf_syntax::pdf::Pdf& document, PdfALevel validated);
};

struct Step {
    std::uint8_t number;
    LevelSet levels;
    void (*run)(Run&);
    // After a fatal finding only the steps marked here run on (the device
    // colour rules of step 23).
    bool on_short_path = false;
};

// The rows of the run table, in run order.
std::span<const Step> run_steps();

// The fatal gate of step 20: whether the findings so far stop the run. It
// is decided by the two gating findings themselves, by tag and exact
// message, not by words a message may quote from the document.
bool fatal_gate(const Run& run);

// The run of `validate`, with the object cache's memory bound as a
// parameter (tests make it small).
// With `times`, each step taken is appended with its duration.
ComplianceReport run_validation(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::uint64_t cache_bound,
                                std::vector<StepTime>* times = nullptr);

// The step numbers of the gate and of the end.
inline constexpr std::uint8_t GATE_STEP = 20;
inline constexpr std::uint8_t END_STEP = 90;

}  // namespace pdf_compliance::pdfa
