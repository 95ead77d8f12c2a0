// What every PDF/A check speaks: the eleven levels of ISO 19005, one
// finding with its clause, message, place and severity, the report a
// validation returns, and the level a document claims in its XMP metadata.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance {

// One level of the standard. The order of the ids is the level's index,
// which per-level tables of the run are indexed by.
class PdfALevel {
public:
    enum class Id : std::uint8_t { A1a, A1b, A2a, A2b, A2u, A3a, A3b, A3u, A4, A4f, A4e };
    static constexpr std::size_t COUNT = 11;

    static const PdfALevel A1a, A1b, A2a, A2b, A2u, A3a, A3b, A3u, A4, A4f, A4e;

    constexpr PdfALevel(Id id) : id_(id) {}

    constexpr Id id() const { return id_; }
    constexpr std::size_t index() const { return static_cast<std::size_t>(id_); }
    // 1 to 4.
    constexpr std::uint8_t part() const {
        constexpr std::uint8_t PARTS[COUNT] = {1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
        return PARTS[index()];
    }
    // "A", "B", "U", "F", "E", or empty for plain level 4.
    constexpr std::string_view conformance_letter() const {
        constexpr std::string_view LETTERS[COUNT] = {"A", "B", "A", "B", "U", "A", "B", "U", "", "F", "E"};
        return LETTERS[index()];
    }
    // "1a" ... "3u", "4", "4f", "4e": how the command line and the reports
    // name a level.
    constexpr std::string_view name() const {
        constexpr std::string_view NAMES[COUNT] = {"1a", "1b", "2a", "2b", "2u", "3a", "3b", "3u", "4", "4f", "4e"};
        return NAMES[index()];
    }
    // The levels whose text must map to Unicode: conformance U, and all of
    // part 4.
    constexpr bool requires_unicode() const { return conformance_letter() == "U" || part() == 4; }

    // The level of a claimed part and conformance: the conformance is
    // upper-cased in ASCII and counts as a letter only when it is one byte;
    // an unknown or missing letter gives the part's b level (plain 4 for part
    // 4); a part outside 1 to 4 gives none.
    static std::optional<PdfALevel> from_parts(std::uint8_t part, std::string_view conformance);
    // The level named exactly as `name()` writes it; none otherwise.
    static std::optional<PdfALevel> from_name(std::string_view name);
    // Every level, in index order.
    static constexpr std::array<PdfALevel, COUNT> all() {
        return {Id::A1a, Id::A1b, Id::A2a, Id::A2b, Id::A2u, Id::A3a, Id::A3b, Id::A3u, Id::A4, Id::A4f, Id::A4e};
    }

    friend constexpr bool operator==(PdfALevel a, PdfALevel b) { return a.id_ == b.id_; }

private:
    Id id_;
};

inline constexpr PdfALevel PdfALevel::A1a{Id::A1a};
inline constexpr PdfALevel PdfALevel::A1b{Id::A1b};
inline constexpr PdfALevel PdfALevel::A2a{Id::A2a};
inline constexpr PdfALevel PdfALevel::A2b{Id::A2b};
inline constexpr PdfALevel PdfALevel::A2u{Id::A2u};
inline constexpr PdfALevel PdfALevel::A3a{Id::A3a};
inline constexpr PdfALevel PdfALevel::A3b{Id::A3b};
inline constexpr PdfALevel PdfALevel::A3u{Id::A3u};
inline constexpr PdfALevel PdfALevel::A4{Id::A4};
inline constexpr PdfALevel PdfALevel::A4f{Id::A4f};
inline constexpr PdfALevel PdfALevel::A4e{Id::A4e};

// The rules record only errors and warnings; Info is for consumers of the
// report.
enum class Severity : std::uint8_t { Error, Warning, Info };

// "error", "warning", "info".
std::string_view to_string(Severity severity);

struct ComplianceIssue {
    // The clause: an internal tag while the run is under way ("6.1.2",
    // "6.3.7-absent", "SUPPRESS"), the clause number of the validated
    // level's part in a report.
    std::string rule;
    std::string message;
    // "page {}" with the page's position from 1, and the like; mostly none.
    std::optional<std::string> location;
    Severity severity = Severity::Error;
    // The message's stable code and its values by name, by which the
    // interface words it in its own language; "" and none for a message that
    // has no code, which is shown as it is.
    std::string code = {};
    std::vector<std::pair<std::string, std::string>> params = {};

    friend bool operator==(const ComplianceIssue&, const ComplianceIssue&) = default;
};

struct ComplianceReport {
    // In recording order, renumbered, suppressed findings removed.
    std::vector<ComplianceIssue> issues;
    // No issue of severity Error; warnings do not count.
    bool compliant = true;
    // The level validated against (never the level the document claims).
    PdfALevel level = PdfALevel::A1b;
};

// Whether no issue of the list is an error.
bool no_errors(const std::vector<ComplianceIssue>& issues);

// The level the document's XMP metadata claims (pdfaid:part and
// pdfaid:conformance, elements or attributes); none without a packet, with
// a packet that is not text, whose closing tags do not all match, or whose
// part is not a number from 1 to 4. The packet may be UTF-8, UTF-16 or
// UTF-32 of either byte order.
std::optional<PdfALevel> detect_pdfa_level(const pdf_syntax::pdf::Pdf& pdf);

}  // namespace pdf_compliance
