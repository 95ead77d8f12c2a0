/*
 * Gathers the output intents of the catalog, and for part 4 those of the pages, and judges their
 * subtypes and ICC profiles. The checks share one path: collect the intents, decode the profile
 * where one is needed, read its fixed header bytes, then append issues. Other functions answer
 * queries about the PDF/A intent and its number of colour components, and PageOutputIntents keeps
 * the catalog's answer so that it is worked out once for many pages.
 */
#include "pdf_compliance/check/output_intents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "check/catalog.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjRef;
using pdf_syntax::object::Stream;

constexpr std::string_view GTS_PDFA1 = "GTS_PDFA1";

// The intent dictionaries of an /OutputIntents array, up to the first
// element that is not one, with the reference each was written as (so that
// one intent shared by the catalog and the pages is judged once).
struct Intent {
    Dict dict;
    // None when the dictionary is written directly in the array; such an intent has no identity to
    // compare and is never taken for a repeat.
    std::optional<ObjRef> reference;
};

void append_intents(const Dict& holder, std::vector<Intent>& out) {
    const auto array = holder.get<Array>("OutputIntents");
    if (!array) return;
    // Two iterators run in step over the same array: one shows how an element is written, the
    // other gives the dictionary. Each round must advance both once, before the duplicate test, or
    // references would be paired with the wrong dictionaries.
    auto raw = array->raw_iter();
    auto dicts = array->flex_iter();
    while (auto dict = dicts.next<Dict>()) {
        const auto written = raw.next();
        std::optional<ObjRef> reference = written ? written->as_ref() : std::nullopt;
        // The list may already hold intents from earlier calls, so this also catches a page that
        // refers to an intent of the catalog.
        if (reference && std::ranges::any_of(out, [&](const Intent& i) { return i.reference == reference; })) {
            continue;
        }
        out.push_back(Intent{std::move(*dict), reference});
    }
}

std::vector<Intent> catalog_intents(const pdf_syntax::pdf::Pdf& pdf) {
    std::vector<Intent> intents;
    if (const auto catalog = catalog_of(pdf)) append_intents(*catalog, intents);
    return intents;
}

// What the rules judge: the catalog's intents, and at part 4 those of every
// page after them (an intent object met before is not judged again).
std::vector<Intent> judged_intents(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    std::vector<Intent> intents = catalog_intents(pdf);
    if (part == 4) {
        // Appending to the same list is what lets the duplicate test reach across the catalog and
        // all pages.
        for (const auto& page : pdf.pages()) append_intents(page.raw(), intents);
    }
    return intents;
}

bool is_gts_pdfa1(const Dict& intent) {
    const auto s = intent.get<Name>("S");
    return s && s->view() == GTS_PDFA1;
}

// The decoded profile of an intent; none without a /DestOutputProfile
// stream or when its filters fail.
std::optional<std::vector<std::uint8_t>> profile_of(const Dict& intent) {
    const auto stream = intent.get<Stream>("DestOutputProfile");
    if (!stream) return std::nullopt;
    auto bytes = stream->decoded();
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// None means that no header could be read; 0 means that a header was read but its colour space is
// not one of the three counted by profile_components.
std::optional<std::uint32_t> components_of(const Dict& intent) {
    const auto profile = profile_of(intent);
    if (!profile) return std::nullopt;
    const auto header = read_icc_header(*profile);
    if (!header) return std::nullopt;
    return profile_components(*header);
}

// The first GTS_PDFA1 intent of a list.
const Intent* first_pdfa_intent(const std::vector<Intent>& intents) {
    const auto it = std::ranges::find_if(intents, [](const Intent& i) { return is_gts_pdfa1(i.dict); });
    return it == intents.end() ? nullptr : &*it;
}

// A view into the caller's array, valid only as long as the header that holds it.
std::string_view four(const std::array<char, 4>& bytes) { return {bytes.data(), bytes.size()}; }

// Four header bytes as text, or the replacement when they are not UTF-8.
std::string printable(const std::array<char, 4>& bytes, std::string_view replacement) {
    const std::string_view text = four(bytes);
    return folivane_support::text::is_valid_utf8(text) ? std::string(text) : std::string(replacement);
}

// The component count of each recognised colour-space signature; -1 for
// the ones recognised without a count.
struct Signature {
    std::string_view bytes;
    int components;
};
// Signatures are exactly four bytes and compared whole, so the trailing space in entries such as
// "RGB " is part of the match.
constexpr Signature SIGNATURES[] = {
    {"GRAY", 1},  {"2CLR", 2},  {"RGB ", 3},  {"XYZ ", 3},  {"Lab ", 3},  {"Luv ", 3},  {"YCbr", 3},
    {"Yxy ", 3},  {"HSV ", 3},  {"HLS ", 3},  {"CMY ", 3},  {"3CLR", 3},  {"CMYK", 4},  {"4CLR", 4},
    {"5CLR", 5},  {"6CLR", 6},  {"7CLR", 7},  {"8CLR", 8},  {"9CLR", 9},  {"ACLR", 10}, {"BCLR", -1},
    {"CCLR", -1}, {"DCLR", -1}, {"ECLR", -1}, {"FCLR", -1}, {"ncl ", -1},
};
static_assert(std::size(SIGNATURES) == 26);

const Signature* find_signature(std::string_view bytes) {
    const auto it = std::ranges::find_if(SIGNATURES, [&](const Signature& s) { return s.bytes == bytes; });
    return it == std::end(SIGNATURES) ? nullptr : &*it;
}

}  // namespace

std::optional<IccHeader> read_icc_header(pdf_syntax::Bytes profile) {
    // The last field read below ends at byte 19, so 20 bytes are the least that keep the reads
    // within the profile.
    if (profile.size() < 20) return std::nullopt;
    IccHeader header;
    // The size is stored with its highest byte first: 00 00 0C 48 gives 3144. Widening before the
    // shift keeps the top byte from overflowing a signed int.
    header.declared_size = std::uint32_t(profile[0]) << 24 | std::uint32_t(profile[1]) << 16 |
                           std::uint32_t(profile[2]) << 8 | std::uint32_t(profile[3]);
    header.major_version = profile[8];
    std::copy_n(profile.begin() + 12, 4, header.device_class.begin());
    std::copy_n(profile.begin() + 16, 4, header.colour_space.begin());
    return header;
}

// Narrower than the signature table: a "Lab " profile has 3 components there but yields 0 here, so
// callers must treat 0 as a space not handled.
std::uint32_t profile_components(const IccHeader& header) {
    const std::string_view space = four(header.colour_space);
    if (space == "CMYK") return 4;
    if (space == "GRAY") return 1;
    if (space == "RGB ") return 3;
    return 0;
}

// The temporary list lives until the comparison ends, so the pointer is tested while still valid.
bool has_output_intent(const pdf_syntax::pdf::Pdf& pdf) { return first_pdfa_intent(catalog_intents(pdf)) != nullptr; }

std::uint32_t count_gts_pdfa1_intents(const pdf_syntax::pdf::Pdf& pdf) {
    const auto intents = catalog_intents(pdf);
    return static_cast<std::uint32_t>(
        std::ranges::count_if(intents, [](const Intent& i) { return is_gts_pdfa1(i.dict); }));
}

// Only the first PDF/A intent counts: if its profile cannot be read the result is none, even when
// a later intent has a usable one.
std::optional<std::uint32_t> output_intent_profile_components(const pdf_syntax::pdf::Pdf& pdf) {
    const auto intents = catalog_intents(pdf);
    const Intent* first = first_pdfa_intent(intents);
    return first ? components_of(first->dict) : std::nullopt;
}

// Looks at intents of all subtypes, not just GTS_PDFA1, and stops at the first bad class.
bool output_intent_has_invalid_device_class(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    for (const Intent& intent : judged_intents(pdf, part)) {
        const auto profile = profile_of(intent.dict);
        // The class sits in bytes 12 to 15, so 16 bytes are enough here. A profile of 16 to 19
        // bytes is judged by this function, though read_icc_header refuses it.
        if (!profile || profile->size() < 16) continue;
        const std::string_view device_class(reinterpret_cast<const char*>(profile->data()) + 12, 4);
        if (device_class != "prtr" && device_class != "mntr") return true;
    }
    return false;
}

PageOutputIntents::PageOutputIntents(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) : page_intents_(part == 4) {
    // Catalog intents only; the page's own are read at each query, and only for part 4.
    const auto intents = catalog_intents(pdf);
    if (const Intent* first = first_pdfa_intent(intents)) {
        catalog_has_ = true;
        catalog_components_ = components_of(first->dict);
    }
}

bool PageOutputIntents::has_output_intent(const pdf_syntax::page::Page& page) const {
    // A catalog intent covers every page, so the page is opened only when the catalog has none and
    // the part allows page intents.
    if (catalog_has_ || !page_intents_) return catalog_has_;
    std::vector<Intent> own;
    append_intents(page.raw(), own);
    return first_pdfa_intent(own) != nullptr;
}

std::optional<std::uint32_t> PageOutputIntents::profile_components(const pdf_syntax::page::Page& page) const {
    if (!page_intents_) return catalog_components_;
    std::vector<Intent> own;
    append_intents(page.raw(), own);
    // Here the page comes first, the reverse of has_output_intent. Its own PDF/A intent decides
    // even when its profile is unreadable: the result is then none, not the catalog's count.
    if (const Intent* first = first_pdfa_intent(own)) return components_of(first->dict);
    return catalog_components_;
}

void check_output_intent_profile(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    for (const Intent& intent : judged_intents(pdf, part)) {
        // An entry that is present but not a stream counts as missing too. Intents of other
        // subtypes may go without a profile under this rule.
        if (is_gts_pdfa1(intent.dict) && !intent.dict.get<Stream>("DestOutputProfile")) {
            error(issues, "6.2.3.2", "OutputIntent GTS_PDFA1 missing DestOutputProfile (ICC profile)");
        }
    }
}

void check_output_intent_destref(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues) {
    for (const Intent& intent : judged_intents(pdf, part)) {
        if (intent.dict.contains_key("DestOutputProfileRef")) {
            error(issues, "6.2.3", "OutputIntent contains forbidden /DestOutputProfileRef entry");
            // One issue is enough for the document, however many intents carry the entry.
            return;
        }
    }
}

void check_output_intent_consistency_pdfa(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                          std::vector<ComplianceIssue>& issues) {
    // How each intent writes its profile: a reference, or none for a
    // direct value.
    std::vector<std::optional<ObjRef>> written;
    for (const Intent& intent : judged_intents(pdf, part)) {
        // Intents without the entry are left out, so they cannot differ from the others.
        if (intent.dict.contains_key("DestOutputProfile")) written.push_back(intent.dict.get_ref("DestOutputProfile"));
    }
    for (std::size_t i = 1; i < written.size(); ++i) {
        // Comparing with the first is enough to find a difference. Two direct values are both none
        // and count as equal, while a direct value beside a reference is reported, as are
        // references to two different objects with the same content.
        if (written[i] != written[0]) {
            const std::string_view tag = part == 1 ? "6.6.1" : part == 4 ? "6.2.3" : "6.2.2";
            error(issues, tag, "Multiple OutputIntents have different DestOutputProfile indirect objects");
            return;
        }
    }
}

void check_output_intent_icc_signature(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues) {
    constexpr std::string_view TAG = "6.2.3.2";
    for (const Intent& intent : judged_intents(pdf, part)) {
        // The stream itself is kept, instead of going through profile_of, because its dictionary
        // is needed below for /N.
        const auto stream = intent.dict.get<Stream>("DestOutputProfile");
        if (!stream) continue;
        const auto profile = stream->decoded();
        if (!profile) continue;
        const auto header = read_icc_header(*profile);
        if (!header) {
            error(issues, TAG, "OutputIntent ICC profile too short to contain a valid header (< 20 bytes)");
            continue;
        }
        // The comparison is with the decoded length, not the stored one. A mismatch does not end
        // the checks: the colour space is still examined and can add a second issue.
        if (header->declared_size != profile->size()) {
            error(issues, TAG,
                  fmt::format("OutputIntent ICC profile declared size {} does not match actual size {}",
                              header->declared_size, profile->size()));
        }
        const Signature* signature = find_signature(four(header->colour_space));
        if (!signature) {
            error(issues, TAG,
                  fmt::format("OutputIntent ICC profile has unknown color space signature '{}' at bytes 16\u201319",
                              printable(header->colour_space, "????")));
        }
        const auto n = stream->dict().get<std::int32_t>("N");
        // Compared only when both sides are known: /N present, the signature found, and its count
        // not -1. For example, /N 4 on an "RGB " profile is reported, since the table gives 3,
        // while "ncl " passes with any /N.
        if (n && signature && signature->components >= 0 && *n != signature->components) {
            error(issues, TAG,
                  fmt::format("OutputIntent DestOutputProfile /N {} does not match ICC profile color space component "
                              "count {}",
                              *n, signature->components));
        }
    }
}

void check_output_intent_profile_class(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                       std::vector<ComplianceIssue>& issues) {
    for (const Intent& intent : judged_intents(pdf, part)) {
        const auto profile = profile_of(intent.dict);
        if (!profile) continue;
        const auto header = read_icc_header(*profile);
        // Short profiles are passed over here, as check_output_intent_icc_signature reports them.
        if (!header) continue;
        const std::string_view device_class = four(header->device_class);
        if (device_class == "prtr" || device_class == "mntr") continue;
        error(issues, "6.2.3",
              fmt::format("OutputIntent profile device class is '{}', expected 'prtr' or 'mntr'",
                          printable(header->device_class, "?")));
    }
}

void check_icc_profile_version(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues) {
    constexpr std::string_view TAG = "6.2.3.3-iccver";
    // Only the major number is compared: a 4.x profile fails for part 1, passes for the later
    // parts, and 5.x fails for all.
    const unsigned allowed = part == 1 ? 2 : 4;
    for (const Intent& intent : judged_intents(pdf, part)) {
        const auto profile = profile_of(intent.dict);
        if (!profile) continue;
        // This test asks for 12 bytes, less than a full header read, so a profile of 12 to 19
        // bytes still has its version judged.
        if (profile->size() < 12) {
            error(issues, TAG, "ICC profile too short to parse header");
            continue;
        }
        const unsigned major = (*profile)[8];
        if (major > allowed) {
            error(issues, TAG,
                  fmt::format("ICC profile version {}.x exceeds maximum v{} for PDF/A-{}", major, allowed, part));
        }
    }
}

void check_page_output_intents(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues) {
    if (part != 4) return;
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        // Pages are numbered from 1 in the message.
        ++number;
        // A fresh list for each page means that repeats are dropped only within that page; a wrong
        // intent shared by two pages is reported for both.
        std::vector<Intent> own;
        append_intents(page.raw(), own);
        for (const Intent& intent : own) {
            if (is_gts_pdfa1(intent.dict)) continue;
            const auto s = intent.dict.get<Name>("S");
            // A missing /S, or one that is not UTF-8, is shown as "?" and still reported, since
            // such an intent is not GTS_PDFA1.
            const std::string subtype =
                s && folivane_support::text::is_valid_utf8(s->view()) ? std::string(s->view()) : std::string("?");
            error(issues, "6.2.3",
                  fmt::format("Page {} /OutputIntents holds a {} output intent (only GTS_PDFA1 is allowed in PDF/A-4)",
                              number, subtype));
        }
    }
}

}  // namespace pdf_compliance::check
