/*
 * Checks a document's PDF/A claim, metadata stream and encryption through its parsed objects, and
 * its header, trailer identifiers, end marker, obj keywords and external file references through
 * the raw bytes. The rules append their findings to one list of issues, under a clause tag. That
 * list is also input: several rules look in it for tags left by earlier steps and stay silent, or,
 * for the unreadable schema, speak up. Their results therefore depend on the order of the steps
 * and on tags being spelled alike.
 */
#include "pdfa/identification_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "check/catalog.hpp"
#include "check/raw_bytes.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/xmp_text.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::pdfa::rules {

namespace {

using check::catalog_of;
namespace raw = check::raw;

bool has_tag(const std::vector<ComplianceIssue>& issues, std::string_view tag) {
    return std::any_of(issues.begin(), issues.end(), [&](const ComplianceIssue& i) { return i.rule == tag; });
}

// The byte at `at` of `file` read as the end of "end" before it.
bool ends_endword(std::string_view file, std::size_t at) { return at >= 3 && file.substr(at - 3, 3) == "end"; }

constexpr bool is_name_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || raw::is_digit(c) || c == '_';
}

// Rule 14's test of a "/F" key at `at`: a key of a stream dictionary, not of
// a file specification, an embedded file or an OPI dictionary, and not text
// inside a literal string, judged from 300 bytes before it and 200 from it.
bool external_f_key(std::string_view file, std::size_t at) {
    const std::string_view back = raw::before(file, at, 300);
    const std::string_view forward = raw::window(file, at, 200);
    // The "<<" required here also guarantees that the rfind below finds one; with npos, substr
    // would throw.
    if (!raw::contains(back, "<<") || !raw::contains(forward, "stream")) return false;
    const std::size_t endstream = raw::find(forward, "endstream");
    const std::size_t endobj = raw::find(forward, "endobj");
    if (endstream != raw::npos && (endobj == raw::npos || endobj > endstream)) return false;
    // From here a found endobj lies ahead of any endstream, so the object ends inside the window.
    // In "/F (a) >> endobj 5 0 obj << >> stream" endobj is at 10 and "stream" at 31, in the next
    // object, so the key is rejected.
    if (endstream != raw::npos || endobj != raw::npos) {
        // A "stream" keyword of its own (not the tail of "endstream")
        // before the object ends.
        bool keyword = false;
        for (std::size_t s = raw::find(forward, "stream"); s != raw::npos && s < endobj;
             s = raw::find(forward, "stream", s + 6)) {
            if (!ends_endword(file, at + s)) {
                keyword = true;
                break;
            }
        }
        if (!keyword) return false;
    }
    // Only the bytes from the nearest "<<" up to the key are judged; a /Filespec in an earlier
    // dictionary does not excuse it.
    const std::string_view stretch = back.substr(back.rfind("<<"));
    if (raw::contains(stretch, "/Filespec") || raw::contains(stretch, "/EmbeddedFile") ||
        raw::contains(stretch, "/OPI")) {
        return false;
    }
    // Open parentheses left at the key mean it is text: "<< /T (see " ends at depth 1, "<< /T (a)
    // " at 0. An unmatched ")" is ignored, so it cannot cancel a later "(".
    int depth = 0;
    for (const char c : stretch) {
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
    }
    return depth == 0;
}

}  // namespace

std::string_view metadata_tag(std::uint8_t part) { return part == 1 ? "6.7.2" : part == 4 ? "6.5.2" : "6.6.2.1"; }

// Part 4 shares "6.5.2" with metadata_tag, so there the tag alone does not tell the two kinds of
// finding apart.
std::string_view identification_tag(std::uint8_t part) { return part == 1 ? "6.7.11" : part == 4 ? "6.5.2" : "6.6.4"; }

void metadata_stream_filter(Run& run) {
    const auto catalog = catalog_of(run.pdf);
    if (!catalog) return;
    const auto stream = catalog->get<pdf_syntax::object::Stream>("Metadata");
    if (stream && stream->dict().contains_key("Filter")) {
        check::error(run.issues, "6.7.2", "XMP metadata stream dictionary contains /Filter key (not permitted)");
    }
}

void identification_claim(Run& run) {
    const auto packet = check::get_xmp_metadata(run.pdf);
    if (!packet) {
        // fatal_gate in run.cpp looks for this tag and the same message constant, so neither can
        // change here alone.
        check::error(run.issues, metadata_tag(run.part),
                     folivane_support::text::coded("no-xmp-metadata", NO_XMP_METADATA));
        const auto catalog = catalog_of(run.pdf);
        if (catalog && catalog->contains_key("Metadata") && raw::contains(raw::file_of(run.pdf), "/Info")) {
            check::error(run.issues, "6.7.3", "XMP Metadata stream pointer is corrupt (does not resolve to a stream)");
        }
        return;
    }
    const auto claim = check::parse_xmp_pdfa_lenient(*packet);
    const std::string_view tag = identification_tag(run.part);
    if (!claim) {
        check::error(run.issues, tag,
                     folivane_support::text::coded("xmp-pdfaid-part-missing", "XMP metadata missing pdfaid:part"));
        return;
    }
    // A wrong part does not end the rule: a claim wrong in both part and letter gives two
    // findings.
    if (claim->part != run.part) {
        check::error(run.issues, tag,
                     fmt::format("XMP pdfaid:part={} does not match expected {}", claim->part, run.part));
    }
    const std::string_view conformance = claim->conformance ? std::string_view(*claim->conformance) : "";
    if (conformance != run.letter) {
        check::error(run.issues, tag,
                     fmt::format("XMP pdfaid:conformance={} does not match expected {}", conformance, run.letter));
    }
}

void unreadable_identification(Run& run) {
    if (has_tag(run.issues, "6.7.3") && !has_tag(run.issues, identification_tag(run.part)) &&
        !has_tag(run.issues, metadata_tag(run.part))) {
        check::error(run.issues, identification_tag(run.part),
                     "PDF/A identification schema unreadable due to broken XMP/RDF structure");
    }
}

void encryption(Run& run) {
    if (check::is_encrypted_cached(run.pdf, run.cache))
        check::error(run.issues, ENCRYPTION_TAG, folivane_support::text::coded("encrypted", ENCRYPTED));
}

}  // namespace pdf_compliance::pdfa::rules

namespace pdf_compliance::pdfa::rules {

void header_line(std::string_view file, std::vector<ComplianceIssue>& issues) {
    if (file.size() < 9 || !file.starts_with("%PDF-")) return;
    // In "%PDF-1.4" the version fills bytes 5 to 7, so byte 8 is the first one after it.
    if (file[8] == ' ') check::error(issues, "6.1.2", "File header has trailing whitespace after %PDF-M.N version");
    const std::size_t eol = file.substr(0, 20).find_first_of("\r\n", 5);
    if (eol == raw::npos) return;
    std::size_t line = eol + 1;
    // CR LF counts as one line end. For "%PDF-1.4\r\n%" eol is 8 and line moves from 9 to 10, the
    // "%"; without this step the LF would be reported as a missing comment.
    if (file[eol] == '\r' && line < file.size() && file[line] == '\n') ++line;
    if (line < file.size() && file[line] != '%') {
        check::error(issues, "6.1.2",
                     folivane_support::text::coded("binary-comment-misplaced",
                                                   "Binary comment not immediately after header line EOL"));
    }
}

void empty_identifier_xref_stream(std::string_view file, std::vector<ComplianceIssue>& issues) {
    if (has_tag(issues, "6.1.3") || file.size() < 7) return;
    if (raw::contains(raw::before(file, file.size(), 4096), "trailer")) return;
    for (std::size_t at = raw::find(file, "/ID"); at != raw::npos; at = raw::find(file, "/ID", at + 3)) {
        std::size_t p = at + 3;
        const auto skip_ws = [&] {
            while (p < file.size() && text_rules::is_narrow_ws(file[p])) ++p;
        };
        skip_ws();
        // This also passes over longer names such as /IDTree, where no bracket follows the three
        // matched bytes.
        if (p >= file.size() || file[p] != '[') continue;
        ++p;
        skip_ws();
        // "/ID [ <> <A1> ]" is reported, "/ID [<A1> <>]" is not.
        if (file.substr(p).starts_with("<>")) {
            check::error(issues, "6.1.3", "Trailer /ID array contains empty identifier (xref-stream PDF)");
            return;
        }
    }
}

void data_after_end_marker(std::string_view file, std::vector<ComplianceIssue>& issues) {
    if (file.size() < 5) return;
    const std::size_t last = raw::rfind(file, "%%EOF");
    if (last == raw::npos) return;
    const std::string_view tail = file.substr(last + 5);
    // An empty tail passes, and markers before the last one, as incremental updates leave them,
    // are not looked at.
    if (!std::all_of(tail.begin(), tail.end(), text_rules::is_wide_ws)) {
        check::error(issues, "6.1.3", "Data found after last %%EOF marker");
    }
}

void obj_keyword_fallback(std::string_view file, std::uint8_t part, std::vector<ComplianceIssue>& issues,
                          std::size_t first) {
    const std::string_view tag = part == 1 ? "6.1.8" : part == 4 ? "6.1.8-obj" : "6.1.9";
    const std::string_view quoted = part == 4 ? "6.1.8" : "6.1.9";
    // Earlier steps may have used the same tag for other rules, so only issues from `first` on
    // count. The min keeps the offset within the list, as subspan requires. In part 4 the caller
    // must already have renamed its findings to "6.1.8-obj".
    const auto recorded = std::span(issues).subspan(std::min(first, issues.size()));
    if (std::any_of(recorded.begin(), recorded.end(), [&](const ComplianceIssue& i) { return i.rule == tag; })) {
        return;
    }
    if (file.size() < 4) return;
    // Starting at 2 keeps file[i - 2] in range. In "12 0 obj <<" the keyword is at 5, with a space
    // at 4, a digit at 3 and the offending space at 8.
    for (std::size_t i = raw::find(file, "obj", 2); i != raw::npos; i = raw::find(file, "obj", i + 1)) {
        if (i + 3 >= file.size()) return;
        if (ends_endword(file, i) || file[i - 1] != ' ' || !raw::is_digit(file[i - 2])) continue;
        if (file[i + 3] == ' ' || file[i + 3] == '\t') {
            check::error(issues, tag, fmt::format("Keyword 'obj' not followed by EOL marker (PDF/A \u00a7{})", quoted));
            return;
        }
    }
}

void external_file_fallback(std::string_view file, std::vector<ComplianceIssue>& issues) {
    if (has_tag(issues, "6.1.7.1")) return;
    // The whole file is searched for /FFilter first, so that key is the one named even where
    // /FDecodeParms comes earlier.
    for (const std::string_view key : {std::string_view("/FFilter"), std::string_view("/FDecodeParms")}) {
        for (std::size_t at = raw::find(file, key); at != raw::npos; at = raw::find(file, key, at + key.size())) {
            const std::string_view back = raw::before(file, at, 200);
            if (raw::contains(back, "obj") && raw::contains(back, "<<")) {
                check::error(issues, "6.1.7.1",
                             fmt::format("Stream dictionary contains {} (external file reference)", key));
                return;
            }
        }
    }
    for (std::size_t at = raw::find(file, "/F"); at != raw::npos; at = raw::find(file, "/F", at + 2)) {
        // Leaves out longer keys that merely begin with /F, such as /Filter and /FontFile.
        if (at + 2 < file.size() && is_name_byte(file[at + 2])) continue;
        if (external_f_key(file, at)) {
            check::error(issues, "6.1.7.1",
                         "Stream dictionary contains /F file specification (external file reference)");
            return;
        }
    }
}

}  // namespace pdf_compliance::pdfa::rules
