// Findings as "rule | message | location" lines ("-" without a location),
// every one checked to be an error: how the page, image and resource rule
// tests compare what a rule records.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_compliance/report.hpp"

namespace pdfa_test {

inline std::vector<std::string> located_lines(const std::vector<pdf_compliance::ComplianceIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.severity, pdf_compliance::Severity::Error);
        out.push_back(fmt::format("{} | {} | {}", issue.rule, issue.message, issue.location.value_or("-")));
    }
    return out;
}

}  // namespace pdfa_test
