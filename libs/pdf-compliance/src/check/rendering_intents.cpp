/*
 * Reports rendering intents outside the four standard names, whether set by the ri operator, an
 * inline image's /Intent, a graphics state's /RI or an image XObject's /Intent. The main walk
 * takes each page's content, its own resources, the form XObjects in them and then the annotation
 * appearances, and passes them to the same content and graphics-state checks. Content is read in
 * two ways: by tokens for ri and by a byte search for inline images. Image XObjects have a
 * separate walk under a tag of their own, which ends at the first bad one.
 */
#include "pdf_compliance/check/rendering_intents.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <string>

#include "check/colour_walk.hpp"
#include "check/content_lexer.hpp"
#include "check/page_content.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::check {

namespace {

namespace rendering_intent_rules {

using colour_walk::keys_of;
using colour_walk::text_of;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

constexpr std::string_view TAG = "6.2.6";

constexpr std::array<std::string_view, 4> STANDARD_INTENTS = {"Perceptual", "Saturation", "RelativeColorimetric",
                                                              "AbsoluteColorimetric"};

bool is_white(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A view of the same bytes, not a copy, so it must not outlive them.
std::string_view text(pdf_syntax::Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The first inline image whose /Intent is not a standard intent, found by
// a byte search: "BI" at the start or after white space opens an image
// dictionary that the next "ID" closes. A value that is not a name gives
// the next name of the dictionary.
std::optional<std::string> bad_inline_intent(pdf_syntax::Bytes s) {
    const std::size_t n = s.size();
    if (n < 3) return std::nullopt;
    const std::string_view all = text(s);
    std::size_t p = 0;
    while (p + 3 <= n) {
        if (s[p] == 'B' && s[p + 1] == 'I' && (p == 0 || is_white(s[p - 1]))) {
            // Sought from the I of BI, so that "BID" closes at once.
            const std::size_t id = all.find("ID", p + 1);
            // With no "ID" left, no later "BI" could be closed either, so the search can end here.
            if (id == std::string_view::npos) return std::nullopt;
            // For "BID" at 0, `id` is 1 and the length `id - p - 2` below would wrap around;
            // skipping to 3 keeps that subtraction at zero or more.
            if (id == p + 1) {
                p = id + 2;
                continue;
            }
            const std::string_view dict = all.substr(p + 2, id - p - 2);
            // "/Intent" alone takes seven bytes, so a shorter dictionary cannot hold it.
            if (dict.size() > 6) {
                if (const std::size_t key = dict.find("/Intent"); key != std::string_view::npos) {
                    // The search starts behind the seven bytes of the key, so its own slash is not
                    // found again. "/Intent /Foo" gives "Foo", while "/Intent 5 /W 10" gives "W".
                    const std::size_t slash = dict.find('/', key + 7);
                    if (slash != std::string_view::npos) {
                        std::size_t end = slash + 1;
                        while (end < dict.size() && !is_white(static_cast<std::uint8_t>(dict[end])) &&
                               dict[end] != '/') {
                            ++end;
                        }
                        const std::string_view intent = dict.substr(slash + 1, end - slash - 1);
                        if (!is_standard_rendering_intent(intent)) {
                            // The text ends up in an issue message, so bytes that are not valid
                            // UTF-8 are replaced by a plain "?".
                            return folivane_support::text::is_valid_utf8(intent) ? std::string(intent)
                                                                                 : std::string("?");
                        }
                    }
                }
            }
            p = id + 2;
            continue;
        }
        ++p;
    }
    return std::nullopt;
}

// Whether the content can hold the operator ri: its bytes after white space
// (a name operand always ends there) and before a delimiter, white space or
// the end. Most content has none and is not tokenized.
bool may_hold_ri(pdf_syntax::Bytes s) {
    const std::size_t n = s.size();
    // Starts at 1 because the test looks at the byte before the r, and leaves out the last byte
    // because it looks at the one after. In "/Foo ri" (n = 7) the r is found at 5 and p + 2 == n
    // accepts the end of the content as the operator's end.
    for (std::size_t p = 1; p + 1 < n; ++p) {
        const void* r = std::memchr(s.data() + p, 'r', n - 1 - p);
        if (!r) return false;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(r) - s.data());
        if (s[p + 1] == 'i' && content_lexer::is_ws(s[p - 1]) &&
            (p + 2 == n || content_lexer::is_ws(s[p + 2]) || content_lexer::is_delim(s[p + 2]))) {
            return true;
        }
    }
    return false;
}

// A form's or appearance's content (through the run's decoded streams),
// then its graphics states at the page's location.
void scan_stream(const Stream& stream, const std::string& content_location, const std::string& page_location,
                 std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    // Content that does not decode is passed over, but the stream's resources are still checked,
    // since they come from its dictionary.
    if (const auto decoded = streams.decoded(stream)) {
        check_ri_in_content(colour_walk::bytes_of(*decoded), content_location, issues);
    }
    if (const auto resources = stream.dict().get<Dict>("Resources")) {
        check_ri_in_extgstate(*resources, page_location, issues);
    }
}

}  // namespace rendering_intent_rules

}  // namespace

// Compares the whole name, case included and without the leading slash; an empty name is not
// standard.
bool is_standard_rendering_intent(std::string_view name) {
    for (const std::string_view intent : rendering_intent_rules::STANDARD_INTENTS) {
        if (intent == name) return true;
    }
    return false;
}

// Records one issue for every bad ri but at most one for inline images, as that search returns its
// first find. When the quick test rules out ri, the token list is empty and only the inline image
// search does any work.
void check_ri_in_content(pdf_syntax::Bytes content, std::string_view location, std::vector<ComplianceIssue>& issues) {
    using namespace rendering_intent_rules;
    // Tokens, not words: "( /Foo ri )" is a string, no operator.
    const ContentTokens tokens = may_hold_ri(content) ? tokenize_pdf_content(content) : ContentTokens();
    // An operator at index 0 has no operand before it, so the loop starts at 1 and `tokens[i - 1]`
    // stays in range.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] != "ri") continue;
        const std::string_view operand = tokens[i - 1];
        // Only a name operand is judged; an ri after a number or a string gives no issue here.
        if (operand.empty() || operand.front() != '/') continue;
        const std::string_view intent = operand.substr(1);
        if (is_standard_rendering_intent(intent)) continue;
        error_at(issues, TAG, fmt::format("Invalid rendering intent '{}'", folivane_support::text::lossy_utf8(intent)),
                 location);
    }
    if (const auto intent = bad_inline_intent(content)) {
        error_at(issues, TAG, fmt::format("Inline image has invalid /Intent /{}", *intent), location);
    }
}

// Each graphics state with a bad /RI gets its own issue. An entry that is no dictionary, or has no
// /RI name, is skipped.
void check_ri_in_extgstate(const pdf_syntax::object::Dict& resources, std::string_view location,
                           std::vector<ComplianceIssue>& issues) {
    using namespace rendering_intent_rules;
    const auto states = resources.get<Dict>("ExtGState");
    if (!states) return;
    for (const Name& key : keys_of(*states)) {
        const auto state = states->get<Dict>(key);
        const auto intent = state ? state->get<Name>("RI") : std::nullopt;
        if (!intent || is_standard_rendering_intent(intent->view())) continue;
        error_at(issues, TAG, fmt::format("Invalid rendering intent '{}' in ExtGState", text_of(*intent)), location);
    }
}

// `annotations` is indexed by page position, its first element belonging to page 1. A form or
// appearance shared by several pages is checked again for each of them, as the location differs,
// with `streams` passed along for the decoding.
void check_rendering_intents(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations,
                             std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams) {
    using namespace rendering_intent_rules;
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const std::string location = fmt::format("page {}", number);
        if (const auto content = page_content(page)) check_ri_in_content(*content, location, issues);
        // Read from the page's own dictionary, so resources that it merely inherits are not walked
        // here.
        if (const auto resources = page.raw().get<Dict>("Resources")) {
            check_ri_in_extgstate(*resources, location, issues);
            if (const auto xobjects = resources->get<Dict>("XObject")) {
                // A bad ri inside a form of page 3 is placed at "page 3/XObject", a bad graphics
                // state of the same form at "page 3".
                const std::string form_location = location + "/XObject";
                for (const Name& key : keys_of(*xobjects)) {
                    const auto form = streams.stream_entry(*xobjects, key);
                    const auto subtype = form ? form->dict().get<Name>("Subtype") : std::nullopt;
                    if (subtype && subtype->view() == "Form") {
                        scan_stream(*form, form_location, location, issues, streams);
                    }
                }
            }
        }
        const std::string ap_location = location + "/Annot/AP";
        // The list may be shorter than the document; `number` counts from 1, so the last page it
        // covers is the one equal to its size. This guard must come before the `number - 1` index,
        // and nothing but the annotation scan may follow it in the loop.
        if (number > annotations.size()) continue;
        for (const PageAnnotation& annotation : annotations[number - 1]) {
            const auto ap = annotation.dict.get<Dict>("AP");
            if (!ap) continue;
            // The normal, rollover and down appearances, each scanned when the entry is itself a
            // stream.
            for (const std::string_view key : {"N", "R", "D"}) {
                if (const auto stream = ap->get<Stream>(key)) {
                    scan_stream(*stream, ap_location, location, issues, streams);
                }
            }
        }
    }
}

// Records at most one issue for the whole document. An image without an /Intent name passes.
void check_image_xobject_intent(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    using namespace rendering_intent_rules;
    std::size_t number = 0;
    for (const auto& page : pdf.pages()) {
        ++number;
        const auto resources = page.raw().get<Dict>("Resources");
        const auto xobjects = resources ? resources->get<Dict>("XObject") : std::nullopt;
        if (!xobjects) continue;
        for (const Name& key : keys_of(*xobjects)) {
            const auto image = xobjects->get<Stream>(key);
            const auto subtype = image ? image->dict().get<Name>("Subtype") : std::nullopt;
            if (!subtype || subtype->view() != "Image") continue;
            const auto intent = image->dict().get<Name>("Intent");
            if (!intent || is_standard_rendering_intent(intent->view())) continue;
            error_at(issues, "6.2.6-img",
                     fmt::format("Image XObject has invalid rendering intent '{}'", text_of(*intent)),
                     fmt::format("page {}", number));
            // Leaves the function, not just this page's loop, so later images and pages are not
            // looked at.
            return;
        }
    }
}

}  // namespace pdf_compliance::check
