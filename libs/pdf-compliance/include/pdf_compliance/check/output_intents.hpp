// The output intents of a PDF/A document and their ICC profiles: the
// queries every colour rule asks (is there a PDF/A output intent, how many
// colour components has its profile) and the rules on the intents
// themselves (profile present, no /DestOutputProfileRef, one shared profile
// object, a sound ICC header, the device class, the ICC version).
//
// The intents are the dictionaries of the catalog's /OutputIntents, read up
// to the first element that is not one. PDF/A-4 (PDF 2.0) lets a page carry
// its own /OutputIntents: at part 4 the page queries take the page's own
// GTS_PDFA1 intent where it has one, and the rules judge every page's
// intents as they judge the catalog's. Parts 1 to 3 read the catalog only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The ICC header fields the rules read.
struct IccHeader {
    // Bytes 0-3, big-endian.
    std::uint32_t declared_size = 0;
    // Byte 8.
    std::uint8_t major_version = 0;
    // Bytes 12-15 ("mntr", "prtr", ...) and 16-19 ("RGB ", "CMYK", ...).
    std::array<char, 4> device_class{};
    std::array<char, 4> colour_space{};
};
// None when the data is shorter than 20 bytes.
std::optional<IccHeader> read_icc_header(pdf_syntax::Bytes profile);

// The colour components the rules count for an output intent's profile:
// "CMYK" 4, "GRAY" 1, "RGB " 3, any other signature 0.
std::uint32_t profile_components(const IccHeader& header);

// True when an output intent has /S /GTS_PDFA1.
bool has_output_intent(const pdf_syntax::pdf::Pdf& pdf);
std::uint32_t count_gts_pdfa1_intents(const pdf_syntax::pdf::Pdf& pdf);
// The components of the first GTS_PDFA1 intent's profile; none without such
// an intent, without a /DestOutputProfile stream, when it does not decode or
// holds fewer than 20 bytes.
std::optional<std::uint32_t> output_intent_profile_components(const pdf_syntax::pdf::Pdf& pdf);
// True when some intent's profile (16 bytes at least) has a device class
// other than "prtr" and "mntr"; at part 4 page intents count too.
bool output_intent_has_invalid_device_class(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part = 1);

// The output intent in force on each page, read once for a whole walk: the
// catalog's, or at part 4 the page's own GTS_PDFA1 intent when its
// /OutputIntents holds one.
class PageOutputIntents {
public:
    PageOutputIntents(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part);
    bool has_output_intent(const pdf_syntax::page::Page& page) const;
    std::optional<std::uint32_t> profile_components(const pdf_syntax::page::Page& page) const;
    // The catalog's answers.
    bool catalog_has_output_intent() const { return catalog_has_; }
    std::optional<std::uint32_t> catalog_components() const { return catalog_components_; }

private:
    bool page_intents_ = false;
    bool catalog_has_ = false;
    std::optional<std::uint32_t> catalog_components_;
};

// The rules. All take the part: at part 4 they also judge page intents.
void check_output_intent_profile(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);
void check_output_intent_destref(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);
void check_output_intent_consistency_pdfa(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                          std::vector<ComplianceIssue>& issues);
void check_output_intent_icc_signature(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues);
void check_output_intent_profile_class(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues);
void check_icc_profile_version(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues);
// Part 4 only: a page's /OutputIntents may hold GTS_PDFA1 intents alone.
void check_page_output_intents(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
