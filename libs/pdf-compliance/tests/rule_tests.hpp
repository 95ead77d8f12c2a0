// What the tests of the PDF/A rules share: findings as "rule message"
// lines, a rule run on a fixture's document, objects written one after the other as raw bytes with the offsets
// a table would name, and built documents with their object cache.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdfa_test {

using Issues = std::vector<pdf_compliance::ComplianceIssue>;
using Lines = std::vector<std::string>;

inline Lines lines_of(const Issues& issues) {
    Lines out;
    for (const auto& issue : issues) out.push_back(issue.rule + " " + issue.message);
    return out;
}

// "rule | message | location" lines, "-" for no location.
inline Lines located_lines_of(const Issues& issues) {
    Lines out;
    for (const auto& issue : issues) {
        out.push_back(fmt::format("{} | {} | {}", issue.rule, issue.message, issue.location.value_or("-")));
    }
    return out;
}

// What `run(pdf, issues)` finds in a fixture's document (anything whose
// open() gives an optional Pdf) as lines; one line "does not open" when the
// document does not.
template <typename Fixture, typename Run>
Lines rule_lines(const Fixture& f, Run&& run) {
    const auto pdf = f.open();
    if (!pdf) return {"does not open"};
    Issues issues;
    run(*pdf, issues);
    return lines_of(issues);
}

// "N 0 obj" bodies from the header on, each headed as `header` writes it
// ({} for the number); `listed` says which of them the table names (all
// when empty). A classic section and trailer follow.
struct RawObjects {
    std::string file;
    std::vector<std::uint64_t> offsets;
};

inline RawObjects raw_objects(const std::vector<std::string>& bodies, const std::vector<bool>& listed = {},
                              std::string_view header = "{} 0 obj\n") {
    RawObjects out{"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", {}};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (listed.empty() || listed[i]) out.offsets.push_back(out.file.size());
        out.file += fmt::format(fmt::runtime(header), i + 1) + bodies[i] + "\nendobj\n";
    }
    out.file += "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 >>\nstartxref\n0\n%%EOF\n";
    return out;
}

// A document of the given objects (numbers from 1), an empty page tree and
// a catalog, with its object cache.
struct Cached {
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    pdf_compliance::check::ObjectCache cache;
};

inline std::optional<pdf_syntax::pdf::Pdf> open_built(folivane_test::PdfBuilder& b) {
    using folivane_test::PdfBuilder;
    const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
    if (!pdf) return std::nullopt;
    return std::move(*pdf);
}

inline Cached cached(const std::vector<std::string>& bodies) {
    folivane_test::PdfBuilder b;
    for (const auto& body : bodies) b.add(body);
    Cached out;
    out.pdf = open_built(b);
    if (out.pdf) out.cache = pdf_compliance::check::ObjectCache::build(*out.pdf);
    return out;
}

}  // namespace pdfa_test
