// The only way a rule records a finding: append to the run's one issue
// list. A recorder looks for no equal issue, checks no rule text and cannot
// fail; the run keeps the recording order and renumbers the tags at its end.
//
// Messages and locations are given as views, which are copied, or as owned
// strings, which are moved (a message built with fmt::format is moved
// in). There is no warning with a location.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_compliance/report.hpp"

namespace pdf_compliance::check {

// A message or location on its way into an issue: one parameter type that
// takes a view, a literal or an owned string, so that every combination of
// the two texts has one recorder.
class RecordedText {
public:
    RecordedText(std::string&& text) : text_(std::move(text)) {}
    RecordedText(const std::string& text) : text_(text) {}
    RecordedText(std::string_view text) : text_(text) {}
    RecordedText(const char* text) : text_(text) {}
    std::string take() && { return std::move(text_); }

private:
    std::string text_;
};

inline void error(std::vector<ComplianceIssue>& issues, std::string_view rule, RecordedText message) {
    issues.push_back(ComplianceIssue{std::string(rule), std::move(message).take(), std::nullopt, Severity::Error});
}

inline void warning(std::vector<ComplianceIssue>& issues, std::string_view rule, RecordedText message) {
    issues.push_back(ComplianceIssue{std::string(rule), std::move(message).take(), std::nullopt, Severity::Warning});
}

inline void error_at(std::vector<ComplianceIssue>& issues, std::string_view rule, RecordedText message,
                     RecordedText location) {
    issues.push_back(
        ComplianceIssue{std::string(rule), std::move(message).take(), std::move(location).take(), Severity::Error});
}

}  // namespace pdf_compliance::check
