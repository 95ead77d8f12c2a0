// The identification schema rules of the XMP pass: the claim in
// pdfaid:amd, corr, rev, part and conformance against the validated level,
// and the prefix the identification namespace is bound to.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "check/xmp_scan.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/text.hpp"
#include "text_rules.hpp"
#include "xmp/pass.hpp"

namespace pdf_compliance::xmp {

namespace {

using check::error;

bool is_ascii_digit_id(char c) { return c >= '0' && c <= '9'; }

// Shared by the part, conformance and prefix checks, so their main findings carry the same clause
// for a given part.
std::string_view identification_tag(const PassState& state) { return state.by_part("6.7.11", "6.6.4", "6.5.2"); }

// An optional "+" and ASCII digits, at most 4294967295.
bool is_u32_decimal(std::string_view value) { return text_rules::parse_plus_decimal<std::uint32_t>(value).has_value(); }

// Four bytes: an optional "+" and digits ("+202" passes as the rule has it).
bool is_four_digit_year(std::string_view value) {
    if (value.size() != 4) return false;
    const std::size_t from = value[0] == '+' ? 1 : 0;
    for (std::size_t i = from; i < value.size(); ++i) {
        if (!is_ascii_digit_id(value[i])) return false;
    }
    return true;
}

}  // namespace

// Tries the shared extraction first and searches for the attribute in single quotes only when that
// finds nothing. A value without its closing quote counts as absent.
std::optional<std::string> nested_value_any_quote(std::string_view text, std::string_view name) {
    if (auto value = extract_nested_value(text, name)) return value;
    std::string pattern(name);
    pattern += "='";
    const std::size_t at = xmp_scan::find(text, pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + pattern.size();
    const std::size_t close = text.find('\'', from);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text_rules::trim_unicode_ws(text.substr(from, close - from)));
}

// The amd, corr and rev checks stand before the first return and so run even when the packet has
// no pdfaid:part. After them each step depends on the one before: part present, namespace present,
// part equal, then conformance. A failed step returns early, which avoids follow-up findings from
// a claim already known not to fit.
void check_identification(PassState& state) {
    const std::string_view text = state.text;
    auto& issues = state.issues;
    // The identification schema of ISO 19005-2 and -3 defines pdfaid:amd;
    // only part 4's has none.
    if (state.part == 4 && (xmp_scan::find(text, "<pdfaid:amd") != std::string_view::npos ||
                            xmp_scan::find(text, "pdfaid:amd=") != std::string_view::npos)) {
        error(issues, "6.7.4", fmt::format("pdfaid:amd must not be present in PDF/A-{}", state.part));
    }
    // PDF/A-1 defines no pdfaid:corr; its use there is the extension
    // stage's finding.
    if (const auto corr = state.part1() ? std::nullopt : extract_nested_value(text, "pdfaid:corr");
        corr && !is_u32_decimal(*corr)) {
        error(issues, "6.7.5", fmt::format("pdfaid:corr value '{}' is not a valid integer", *corr));
    }
    // An absent rev is no finding here; only a value that is present gets judged.
    if (const auto rev = extract_nested_value(text, "pdfaid:rev"); rev && !is_four_digit_year(*rev)) {
        error(issues, "6.7.3", fmt::format("pdfaid:rev value '{}' is not a valid four-digit year", *rev));
    }
    const std::string_view tag = identification_tag(state);
    if (xmp_scan::find(text, "pdfaid:part") == std::string_view::npos) {
        error(issues, tag,
              folivane_support::text::coded(
                  "xmp-pdfaid-absent", "XMP does not contain pdfaid:part (PDF/A Identification Schema is absent)"));
        return;
    }
    // This looks for the URI anywhere in the packet, not for its binding to a prefix;
    // check_identification_prefix deals with the binding.
    if (xmp_scan::find(text, PDFAID_NAMESPACE) == std::string_view::npos) {
        if (state.part == 1 || state.part == 4) {
            error(issues, "6.7.9",
                  fmt::format("XMP pdfaid namespace URI is wrong or missing (must be '{}')", PDFAID_NAMESPACE));
        }
        if (state.part == 4)
            error(issues, "6.7.11", "XMP pdfaid namespace invalid; PDF/A identification cannot be verified");
        return;
    }
    // The part must be written exactly as the decimal number: "02" and "+2"
    // are not 2 here, though the run's own reading of the claim takes them.
    if (const auto part = nested_value_any_quote(text, "pdfaid:part")) {
        // Compared as text, so no number parsing can make two spellings equal.
        const std::string expected = std::to_string(state.part);
        if (*part != expected) {
            error(
                issues, tag,
                fmt::format("XMP pdfaid:part is '{}' but document is being validated as PDF/A-{}", *part, state.part));
            if (state.parts2_3())
                error(issues, "6.7.11", "XMP pdfaid identification schema part value does not match PDF/A level");
            // The conformance letter is not compared once the part differs, since the expected
            // letter belongs to another part.
            return;
        }
    }
    // No conformance letter is compared for part 4, so its absence there is not reported either.
    if (state.part == 4) return;
    const std::string_view letter = state.level.conformance_letter();
    if (const auto conformance = nested_value_any_quote(text, "pdfaid:conformance")) {
        // Must be the same letter exactly: a claim of A is a finding when the document is
        // validated at B, though A asks for more.
        if (*conformance != letter) {
            error(issues, tag,
                  fmt::format("XMP pdfaid:conformance is '{}' but expected '{}' (PDF/A-{}{})", *conformance, letter,
                              state.part, letter));
            if (state.parts2_3()) {
                error(issues, "6.7.11",
                      "XMP pdfaid identification schema conformance value does not match PDF/A level");
            }
        }
    } else {
        error(
            issues, tag,
            fmt::format("XMP pdfaid:conformance is absent (expected '{}' for PDF/A-{}{})", letter, state.part, letter));
        if (state.parts2_3())
            error(issues, "6.7.11", "XMP pdfaid identification schema conformance property is absent");
    }
}

// Scans the raw text for namespace declarations wherever they stand, without parsing elements. A
// correct binding elsewhere does not excuse a wrong one.
void check_identification_prefix(PassState& state) {
    const std::string_view text = state.text;
    constexpr std::string_view XMLNS = "xmlns:";
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = xmp_scan::find(text, XMLNS, pos);
        if (at == std::string_view::npos) return;
        // Advanced before the tests below, so each continue resumes behind this "xmlns:" and the
        // loop always ends.
        pos = at + XMLNS.size();
        const std::size_t eq = text.find('=', pos);
        // Names of up to 39 bytes are considered. The limit also keeps a stray "xmlns:" from
        // taking a distant equals sign as its own.
        if (eq == std::string_view::npos || eq - pos > 39) continue;
        const std::string_view prefix = text.substr(pos, eq - pos);
        const bool name_bytes = std::all_of(prefix.begin(), prefix.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit_id(c) || c == '-' || c == '_';
        });
        if (!name_bytes || eq + 1 >= text.size() || (text[eq + 1] != '"' && text[eq + 1] != '\'')) continue;
        // The value ends at the same kind of quote that opened it, so the other kind may occur
        // inside.
        const std::size_t close = text.find(text[eq + 1], eq + 2);
        // Without a closing quote the value runs to the end of the text. In xmlns:a="uri" the
        // equals sign is at 7 and the closing quote at 12, which leaves 12 - 7 - 2 = 3 bytes from
        // index 9.
        const std::string_view value =
            text.substr(eq + 2, close == std::string_view::npos ? std::string_view::npos : close - eq - 2);
        if (value == PDFAID_NAMESPACE && prefix != "pdfaid") {
            error(state.issues, identification_tag(state),
                  fmt::format("PDF/A Identification Schema bound to prefix '{}' instead of required 'pdfaid'", prefix));
            // The first wrong prefix ends the scan, so a packet gets at most one such finding.
            return;
        }
    }
}

}  // namespace pdf_compliance::xmp
