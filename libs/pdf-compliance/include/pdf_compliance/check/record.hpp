// The only way a rule records a finding: append to the run's one issue
// list. A recorder looks for no equal issue, checks no rule text and cannot
// fail; the run keeps the recording order and renumbers the tags at its end.
//
// Messages and locations are given as views, which are copied, or as owned
// strings, which are moved (a message built with fmt::format is moved
// in). A message with a code (`folivane_support::text::coded`) brings its
// code and values along. There is no warning with a location.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_support/coded_text.hpp"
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
    RecordedText(folivane_support::text::CodedText&& coded)
        : text_(std::move(coded.text)), code_(std::move(coded.code)), params_(std::move(coded.params)) {}
    std::string take() && { return std::move(text_); }
    // The issue with this text as its message, and its code and values.
    ComplianceIssue issue(std::string_view rule, std::optional<std::string> location, Severity severity) && {
        return ComplianceIssue{std::string(rule), std::move(text_), std::move(location),
                               severity,          std::move(code_), std::move(params_)};
    }

private:
    std::string text_;
    std::string code_;
    std::vector<std::pair<std::string, std::string>> params_;
};

inline void error(std::vector<ComplianceIssue>& issues, std::string_view rule, RecordedText message) {
    issues.push_back(std::move(message).issue(rule, std::nullopt, Severity::Error));
}

inline void warning(std::vector<ComplianceIssue>& issues, std::string_view rule, RecordedText message) {
    issues.push_back(std::move(message).issue(rule, std::nullopt, Severity::Warning));
}

inline void error_at(std::vector<ComplianceIssue>& issues, std::string_view rule, RecordedText message,
                     RecordedText location) {
    issues.push_back(std::move(message).issue(rule, std::move(location).take(), Severity::Error));
}

}  // namespace pdf_compliance::check
