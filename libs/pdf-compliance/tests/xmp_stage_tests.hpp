// What the XMP pass tests share: one stage run on a literal packet at a
// level, and a table of such cases.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"
#include "xmp/pass.hpp"

namespace xmp_stage_tests {

using pdf_compliance::PdfALevel;
using StageFn = void (*)(pdf_compliance::xmp::PassState&);

// The stages in `stages`, in order, on `text` at `level` (on the 2b
// fixture's document, which none of them reads), after the issues `before`.
inline pdfa_test::Lines stage_lines(std::initializer_list<StageFn> stages, std::string_view text, PdfALevel level,
                                    pdfa_test::Issues before = {}) {
    static const pdfa_test::PdfaFixture fixture(PdfALevel::A2b);
    static const auto pdf = fixture.open();
    pdfa_test::Issues issues = std::move(before);
    const std::size_t first = issues.size();
    static const pdf_compliance::check::ObjectCache cache;
    pdf_compliance::xmp::PassState state(*pdf, level, issues, cache);
    state.text = std::string(text);
    state.extension_mark = first;
    state.prefix_mark = first;
    for (const StageFn stage : stages) stage(state);
    issues.erase(issues.begin(), issues.begin() + static_cast<std::ptrdiff_t>(first));
    return pdfa_test::lines_of(issues);
}

struct Case {
    std::string name;
    PdfALevel level;
    std::string text;
    pdfa_test::Lines expected;
};

inline void run_cases(std::initializer_list<StageFn> stages, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.name, c.level.name()));
        EXPECT_EQ(stage_lines(stages, c.text, c.level), c.expected);
    }
}

// A packet whose one description holds `body`, declaring `namespaces`
// (" xmlns:p=\"...\"" pieces).
inline std::string packet(std::string_view namespaces, std::string_view body) {
    return fmt::format(
        "<?xpacket begin=\"\" id=\"x\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\"{}>{}"
        "</rdf:Description></rdf:RDF></x:xmpmeta>",
        namespaces, body);
}

}  // namespace xmp_stage_tests
