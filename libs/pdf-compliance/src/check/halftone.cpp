// Halftones and transfer functions in the graphics states of each page's
// own resources, of the forms those list (one level deep) and of the
// page's annotation appearances. Every finding stands under the
// extended-graphics-state clause of the part, which the run numbers 6.2.8
// in PDF/A-1 and 6.2.5 in the later parts.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "check/colour_walk.hpp"
#include "check/graphics_state_keys.hpp"
#include "pdf_compliance/check/extgstate.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

namespace halftone_rules {

using colour_walk::dict_or_stream_dict;
using colour_walk::keys_of;
using colour_walk::text_of;
using graphics_state_keys::present_value;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Number;
using pdf_syntax::object::Stream;

constexpr std::string_view TAG = "6.2.10.5";

// For these four a /TransferFunction in a Type 5 component is forbidden, while for other colorants
// it is required. The match is exact, so "cyan" does not count as a process colorant.
constexpr std::array<std::string_view, 4> PROCESS_COLORANTS = {"Cyan", "Magenta", "Yellow", "Black"};

bool is_process_colorant(std::string_view name) {
    for (const std::string_view c : PROCESS_COLORANTS) {
        if (c == name) return true;
    }
    return false;
}

// /HalftoneType as a 32-bit integer, a real truncated toward zero; none
// when missing, not a number or out of range.
std::optional<std::int32_t> halftone_type(const Dict& halftone) {
    const auto n = halftone.get<Number>("HalftoneType");
    if (!n) return std::nullopt;
    // Truncating before the range test means that 5.9 reads as 5, and that 2147483647.5 still
    // fits.
    const double v = std::trunc(n->as_f64());
    // Written as a negated "inside the range" so that NaN, for which both comparisons are false,
    // is turned away too. The cast below would be undefined for a value outside the range.
    if (!(v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(v);
}

// Judges one halftone dictionary. The type decides the path: Type 5 is examined component by
// component, and everything else is treated as a single halftone.
void halftone(const Dict& ht, const std::string& name, const std::string& location,
              std::vector<ComplianceIssue>& issues) {
    const auto type = halftone_type(ht);
    // A missing or unreadable type gives no finding here; it goes on to the branch for types other
    // than 5.
    if (type && *type != 1 && *type != 5) {
        error_at(issues, TAG, fmt::format("ExtGState {} uses HalftoneType {} (only 1 and 5 allowed)", name, *type),
                 location);
    }
    if (ht.contains_key("HalftoneName")) {
        error_at(issues, TAG, fmt::format("ExtGState {} halftone contains forbidden /HalftoneName", name), location);
    }
    // An empty optional also differs from 5, so a halftone without a type comes this way. A
    // halftone of type 6 with a /TransferFunction gets two findings, one for the type and one
    // here.
    if (type != 5) {
        if (present_value(ht, "TransferFunction")) {
            error_at(issues, TAG, fmt::format("ExtGState {} halftone has forbidden /TransferFunction", name), location);
        }
        return;
    }
    for (const Name& key : keys_of(ht)) {
        const std::string_view k = key.view();
        // These keys do not name a colorant. Without the skip, a /Default component lacking a
        // /TransferFunction would be reported as if it were a spot colorant.
        if (k == "Type" || k == "Default" || k == "HalftoneType" || k == "HalftoneName") continue;
        const auto component = dict_or_stream_dict(ht, key);
        if (!component) continue;
        const std::string colorant = text_of(key);
        if (component->contains_key("HalftoneName")) {
            error_at(issues, TAG, fmt::format("ExtGState {} Type5/{} contains forbidden /HalftoneName", name, colorant),
                     location);
        }
        // A reference that resolves to nothing counts as no transfer function, unlike
        // /HalftoneName, where the key alone is enough.
        const bool transfer = present_value(*component, "TransferFunction").has_value();
        // /Cyan with a function is forbidden and /Orange without one is missing it; /Cyan without
        // and /Orange with one both pass.
        if (transfer && is_process_colorant(k)) {
            error_at(issues, TAG,
                     folivane_support::text::coded("halftone-transfer-function-forbidden",
                                                   "ExtGState {} Type5/{} has forbidden /TransferFunction",
                                                   folivane_support::text::param("state", name),
                                                   folivane_support::text::param("colorant", colorant)),
                     location);
        } else if (!transfer && !is_process_colorant(k)) {
            error_at(issues, TAG,
                     folivane_support::text::coded("halftone-transfer-function-missing",
                                                   "ExtGState {} Type5/{} missing required /TransferFunction",
                                                   folivane_support::text::param("state", name),
                                                   folivane_support::text::param("colorant", colorant)),
                     location);
        }
    }
}

}  // namespace halftone_rules

}  // namespace

// Judges the graphics states of one resource dictionary and does not descend into forms or
// appearances. The caller does that, and passes the location the findings carry.
void check_halftone_in_extgstate(const pdf_syntax::object::Dict& resources, std::string_view location,
                                 std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    using namespace halftone_rules;
    const auto states = resources.get<Dict>("ExtGState");
    if (!states) return;
    const std::string at(location);
    for (const Name& key : keys_of(*states)) {
        const auto state = dict_or_stream_dict(*states, key);
        if (!state) continue;
        const std::string name = text_of(key);
        // /HT may also be a name such as /Default, which holds no dictionary to examine.
        if (const auto ht = dict_or_stream_dict(*state, Name("HT"))) halftone(*ht, name, at, issues);
        // Any value of /TR is a fault, the name Default included, whereas /TR2 below may have that
        // name.
        if (state->contains_key("TR")) {
            error_at(issues, TAG, fmt::format("ExtGState {} contains forbidden /TR (transfer function)", name), at);
        }
        if (graphics_state_keys::tr2_forbidden(*state)) {
            error_at(issues, TAG, fmt::format("ExtGState {} has /TR2 that is not /Default", name), at);
        }
        if (state->contains_key("HTO")) {
            error_at(issues, TAG, fmt::format("ExtGState {} contains forbidden /HTO key", name), at);
        }
        // /HTP is the PDF 1.x name of /HTO, forbidden by PDF/A-2 and -3 as
        // well; PDF/A-1's graphics-state rule reports it there.
        if ((part == 2 || part == 3) && state->contains_key("HTP")) {
            error_at(issues, TAG, fmt::format("ExtGState {} contains forbidden /HTP key", name), at);
        }
    }
}

void check_halftone_and_transfer(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    using namespace halftone_rules;
    // A form or appearance many pages list is examined once; its findings
    // are repeated at each page.
    std::map<pdf_syntax::object::ObjectIdentifier, std::vector<ComplianceIssue>> examined;
    // Findings are kept per object identifier. A stream without one cannot be recognised again, so
    // it is examined each time it is met.
    const auto examine = [&](const Stream& stream, const std::string& at) {
        const auto id = stream.dict().ctx().current_object();
        if (id) {
            if (const auto it = examined.find(*id); it != examined.end()) {
                // Each issue is copied, not referenced, because its location is rewritten: a form
                // with /TR listed by pages 1 and 3 is reported at "page 1/XObject" and again at
                // "page 3/XObject".
                for (ComplianceIssue issue : it->second) {
                    issue.location = at;
                    issues.push_back(std::move(issue));
                }
                return;
            }
        }
        // Collected apart from the caller's list so that just this stream's findings can be stored
        // for later pages.
        std::vector<ComplianceIssue> found;
        if (const auto own = stream.dict().get<Dict>("Resources")) check_halftone_in_extgstate(*own, at, part, found);
        issues.insert(issues.end(), found.begin(), found.end());
        // Must follow the insert above, since the move empties the vector. An empty result is
        // stored too, which spares a faultless stream a second examination.
        if (id) examined.emplace(*id, std::move(found));
    };
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        if (const auto resources = page.raw().get<Dict>("Resources")) {
            check_halftone_in_extgstate(*resources, location, part, issues);
            if (const auto xobjects = resources->get<Dict>("XObject")) {
                const std::string form_location = location + "/XObject";
                for (const Name& key : keys_of(*xobjects)) {
                    const auto form = streams.stream_entry(*xobjects, key);
                    const auto subtype = form ? form->dict().get<Name>("Subtype") : std::nullopt;
                    // Image XObjects have no graphics states of their own to check, so only forms
                    // go further.
                    if (subtype && subtype->view() == "Form") examine(*form, form_location);
                }
            }
        }
        // Pages count from 1 and the annotation lists from 0. The list may be shorter than the
        // document; pages beyond its end still have had their resources checked above.
        if (number > annotations.size()) continue;
        const std::string ap_location = location + "/Annot/AP";
        for (const PageAnnotation& annotation : annotations[number - 1]) {
            const auto ap = annotation.dict.get<Dict>("AP");
            if (!ap) continue;
            for (const Name& key : keys_of(*ap)) {
                // Forms and appearances share the one store, so a stream used as both is still
                // examined once.
                if (const auto stream = streams.stream_entry(*ap, key)) examine(*stream, ap_location);
            }
        }
    }
}

}  // namespace pdf_compliance::check
