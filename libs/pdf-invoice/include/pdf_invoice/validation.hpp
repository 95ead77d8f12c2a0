// The EN 16931 business-rule check of an invoice record: a fixed set of rules
// (invoice number, dates, parties, code lists, sums, line amounts, VAT
// categories) that all run on every invoice, in a fixed order, and never
// fail. Findings are errors or warnings; an invoice is valid when the report
// holds no error.
//
// EN 16931 requires neither a buyer reference nor payment means (the German
// XRechnung rules do), nor a city in an address (only the country code):
// those are warnings here. A MINIMUM invoice carries no buyer address, and
// MINIMUM and BASIC WL invoices list no lines, so neither is held to what
// their profile cannot hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pdf_invoice/zugferd.hpp"

namespace pdf_invoice::validation {

using pdf_invoice::zugferd::ZugferdInvoice;

struct En16931ValidationResult {
    // Rule identifiers, each once, in the order they first passed.
    std::vector<std::string> passed;
    // (rule, message), in the order found.
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::pair<std::string, std::string>> warnings;

    void pass(std::string rule);
    void fail(std::string rule, std::string message);
    void warn(std::string rule, std::string message);
};

enum class Severity { Error, Warning };

struct ValidationIssue {
    std::string rule;
    std::string message;
    Severity severity = Severity::Error;
    friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

struct ValidationReport {
    // Every error in order, then every warning in order.
    std::vector<ValidationIssue> issues;

    static ValidationReport from(En16931ValidationResult result);
};

En16931ValidationResult validate_en16931(const ZugferdInvoice& invoice);

// The number forms of the messages: "{:.2}" and "{:.4}" fixed with that many
// decimals, "{}" the shortest decimal that reads back as the same value,
// without exponent and without a fraction when whole.
std::string fixed2(double value);
std::string fixed4(double value);
std::string shortest(double value);

// Whether |difference| is at most one hundredth: |d| × 100 rounded half away
// from zero is at most 1. A difference that is not finite is never within.
bool within_tolerance(double difference);

}  // namespace pdf_invoice::validation
