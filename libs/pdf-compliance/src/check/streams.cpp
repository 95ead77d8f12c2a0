// Stream keywords and lengths in the raw bytes of the objects the table
// names, and the filters, empty keys and external files of cached streams.
#include "pdf_compliance/check/streams.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <span>

#include "check/object_spans.hpp"
#include "check/raw_bytes.hpp"
#include "check/raw_scans.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_compliance/check/record.hpp"
#include "text_rules.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using raw::npos;

constexpr std::string_view STREAM_TAG = "6.1.7.1";

constexpr bool is_ascii_alnum(char c) { return raw::is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// White space inside a /Length value.
constexpr bool is_length_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The last "/Length" of `span` not followed by a letter or digit (one that
// ends the span counts), so /Length1 to /Length3 of font programs are
// passed over; npos when there is none.
std::size_t last_length_key(std::string_view span) {
    // Searches from the back, so the key nearest the end wins: in "/Length 20 /Length1 30" the hit
    // on /Length1 is rejected for its "1" and the search moves left to /Length. A rejected hit at
    // 0 ends the loop, because `at - 1` would wrap around.
    for (std::size_t at = span.rfind("/Length"); at != npos; at = at == 0 ? npos : span.rfind("/Length", at - 1)) {
        if (at + 7 >= span.size() || !is_ascii_alnum(span[at + 7])) return at;
    }
    return npos;
}

// Moves `p` past the digits it returns; with no digit at `p` the result is empty and `p` stays.
std::string_view digit_run(std::string_view text, std::size_t& p) {
    const std::size_t start = p;
    while (p < text.size() && raw::is_digit(text[p])) ++p;
    return text.substr(start, p - start);
}

// None unless the whole text is a number that fits `T`: empty text fails, and so does "3000000000"
// as a 32-bit integer.
template <class T>
std::optional<T> parse_digits(std::string_view digits) {
    T value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Whether "/Length" stands in the 500 bytes before the keyword, for the
// keyword end-of-line finding.
bool has_length_key(std::string_view file, std::size_t at, std::size_t floor) {
    // The window never reaches back past `floor`, the start of the object, so a /Length of the
    // object before is not taken for this one's. For a keyword at 5000 it starts at 4500 with a
    // floor of 100, and at 4700 with a floor of 4700. The comparison with 500 keeps the
    // subtraction from wrapping near the start of the file.
    const std::size_t start = std::max(floor, at > 500 ? at - 500 : 0);
    return last_length_key(file.substr(start, at - start)) != npos;
}

// A plain search of the raw bytes, up to 4096 before the keyword and not past `floor`; the name
// counts wherever it stands in them.
bool embedded_file_before(std::string_view file, std::size_t at, std::size_t floor) {
    const std::size_t start = std::max(floor, at > 4096 ? at - 4096 : 0);
    return raw::contains(file.substr(start, at - start), "/EmbeddedFile");
}

// The tags of the filter findings: PDF/A-1's filter clause, PDF/A-2 and -3's
// 6.1.7.2, and the tag PDF/A-4 renumbers to its 6.1.6.2.
std::string_view filter_tag(std::uint8_t part) { return part == 1 ? "6.1.10" : part == 4 ? "6.1.8" : "6.1.7.2"; }

// /DecodeParms holds JBIG2Globals as a reference (a stream is always one):
// the dictionary, or any dictionary of an array up to its first element
// that is not one.
bool has_jbig2_globals(const Dict& dict) {
    const auto holds = [](const Dict& parms) {
        // Read without resolving, so that a reference can be recognised as one and counts whatever
        // it points to.
        const auto globals = parms.get_raw<pdf_syntax::object::Object>("JBIG2Globals");
        return globals && (globals->is_ref() || (globals->as_direct() && globals->as_direct()->as_stream()));
    };
    if (const auto parms = dict.get<Dict>("DecodeParms")) return holds(*parms);
    if (const auto parms = dict.get<pdf_syntax::object::Array>("DecodeParms")) {
        auto it = parms->flex_iter();
        while (const auto element = it.next<Dict>()) {
            if (holds(*element)) return true;
        }
    }
    return false;
}

// Full names and their abbreviations. The LZW, JPX and JBIG2 filters are not listed because
// `check_single_filter` deals with them before it looks here.
constexpr std::array<std::string_view, 13> ACCEPTED_FILTERS = {"ASCIIHexDecode",
                                                               "ASCII85Decode",
                                                               "FlateDecode",
                                                               "RunLengthDecode",
                                                               "CCITTFaxDecode",
                                                               "DCTDecode",
                                                               "Crypt",
                                                               "AHx",
                                                               "A85",
                                                               "Fl",
                                                               "RL",
                                                               "CCF",
                                                               "DCT"};

}  // namespace

// Reads the declared length from the raw bytes before the keyword at `stream_at`, looking back at
// most 500 bytes and not past `floor`. None means that no usable length was found, which
// `check_stream_length` takes as nothing to compare.
std::optional<std::uint64_t> find_length_value(const pdf_syntax::xref::XRef& xref, std::string_view file,
                                               std::size_t stream_at, std::size_t floor) {
    stream_at = std::min(stream_at, file.size());
    const std::size_t start = std::max(floor, stream_at > 500 ? stream_at - 500 : 0);
    if (start > stream_at) return std::nullopt;
    const std::string_view span = file.substr(start, stream_at - start);
    if (span.size() < 7) return std::nullopt;
    const std::size_t key = last_length_key(span);
    if (key == npos) return std::nullopt;
    std::size_t p = key + 7;
    while (p < span.size() && is_length_ws(span[p])) ++p;
    const std::string_view first = digit_run(span, p);
    if (first.empty()) return std::nullopt;
    while (p < span.size() && is_length_ws(span[p])) ++p;
    // A second run of digits followed by R makes the value a reference: "/Length 12 0 R" looks up
    // object 12, generation 0. Without the R the first run stands as the length itself, so
    // "/Length 120 /Filter" gives 120.
    if (p < span.size() && raw::is_digit(span[p])) {
        const std::string_view second = digit_run(span, p);
        while (p < span.size() && is_length_ws(span[p])) ++p;
        if (p < span.size() && span[p] == 'R') {
            const auto number = parse_digits<std::int32_t>(first);
            const auto generation = parse_digits<std::int32_t>(second);
            if (!number || !generation) return std::nullopt;
            const auto value = xref.get<std::int64_t>(pdf_syntax::object::ObjectIdentifier(*number, *generation));
            // A reference that does not lead to an integer gives none, and so does a negative
            // length, which would turn into a huge one in the unsigned result.
            if (!value || *value < 0) return std::nullopt;
            return static_cast<std::uint64_t>(*value);
        }
    }
    return parse_digits<std::uint64_t>(first);
}

// Walks the stream keywords of each object and compares the bytes up to endstream with the
// declared length. Keyword end-of-line findings accumulate, while the first endstream or length
// finding ends the check for all objects, so at most one of those is reported per call.
void check_stream_length(std::string_view file, std::span<const ObjectSpan> spans, const pdf_syntax::xref::XRef& xref,
                         std::vector<ComplianceIssue>& issues) {
    const std::size_t n = file.size();
    for (const ObjectSpan& object : spans) {
        // Cut at the object's end but not at its start, so that searches stop at the object while
        // the offsets found in `area` are still valid in `file`.
        const std::string_view area = file.substr(0, object.end);
        std::size_t q = object.begin;
        for (;;) {
            const std::size_t a = raw::find(area, "stream", q);
            if (a == npos) break;
            if (!is_stream_keyword(file, a, object.begin)) {
                // 6 is the length of "stream"; the search goes on right after the rejected hit.
                q = a + 6;
                continue;
            }
            if (a + 6 >= n) return;
            std::size_t d = 0;
            // The data starts after LF or CR LF. A CR alone does not count as the end of the line
            // and falls to the last branch.
            if (file[a + 6] == '\n') {
                d = a + 7;
            } else if (file[a + 6] == '\r' && a + 7 < n && file[a + 7] == '\n') {
                d = a + 8;
            } else {
                // Asking for a /Length nearby keeps the bare word "stream" in other content from
                // being reported as a faulty keyword.
                if (has_length_key(file, a, object.begin)) {
                    error(issues, STREAM_TAG, "Stream keyword not followed by required CR LF or LF end-of-line");
                }
                q = a + 6;
                continue;
            }
            if (d + 10 >= n) return;
            const std::size_t e = raw::find(area, "endstream", d);
            // Without an endstream before the object's end there is nothing to measure, so the
            // next object follows.
            if (e == npos) break;
            // `e` is at least `d`, so the byte before it exists; for an empty stream it is the LF
            // that ended the keyword's line.
            if (!raw::is_eol(file[e - 1])) {
                error(issues, STREAM_TAG,
                      folivane_support::text::coded("endstream-eol-missing",
                                                    "endstream keyword not preceded by required end-of-line marker"));
                return;
            }
            // The CR has to lie within the data, at `d` or later, to be counted with the LF.
            const bool crlf = file[e - 1] == '\n' && e - 1 > d && file[e - 2] == '\r';
            // The end-of-line marker before endstream is not part of the data. With `d` at 100, an
            // endstream at 151 after a lone LF gives 50, and one at 152 after CR LF also gives 50.
            // When endstream follows the keyword's line directly the length is 0, and subtracting
            // the marker would wrap.
            const std::uint64_t actual = e == d ? 0 : crlf ? e - 2 - d : e - 1 - d;
            const auto declared = find_length_value(xref, file, a, object.begin);
            // After CR LF the CR may be the last byte of the data, with the LF alone as the
            // marker, so in the example a declared 51 is accepted as well as 50.
            if (!declared || *declared == actual || (crlf && *declared == actual + 1)) {
                q = e + 9;
                continue;
            }
            // An embedded file can contain the word endstream itself, and the search above stops
            // at the first one, so a mismatch near an /EmbeddedFile name is not reported.
            if (embedded_file_before(file, a, object.begin)) {
                q = a + 6;
                continue;
            }
            error(issues, "6.1.7.1-len",
                  folivane_support::text::coded("stream-length-mismatch",
                                                "Stream Length mismatch: declared {}, actual {}",
                                                folivane_support::text::param("declared", *declared),
                                                folivane_support::text::param("actual", actual)));
            return;
        }
    }
}

void check_stream_length(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    const auto spans = object_spans(pdf);
    check_stream_length(raw::file_of(pdf), spans, pdf.xref(), issues);
}

// Judges one filter name; `dict` is the stream's own dictionary, needed for the JBIG2 parameters.
// The forbidden and conditional filters come first and return, so whatever reaches the list of
// accepted names is either in it or reported as non-standard.
void check_single_filter(std::string_view name, std::uint8_t part, const Dict& dict,
                         std::vector<ComplianceIssue>& issues) {
    if (name == "LZWDecode" || name == "LZW") {
        error(issues, filter_tag(part),
              folivane_support::text::coded("lzw-filter-forbidden", "LZWDecode filter is forbidden in PDF/A"));
        return;
    }
    if (name == "JPXDecode") {
        // Parts other than 1 accept this filter without a finding.
        if (part == 1) error(issues, "6.1.10", "JPXDecode (JPEG2000) forbidden in PDF/A-1");
        return;
    }
    if (name == "JBIG2Decode") {
        if (has_jbig2_globals(dict)) error(issues, filter_tag(part), "JBIG2Decode with global segments");
        return;
    }
    for (const std::string_view accepted : ACCEPTED_FILTERS) {
        if (name == accepted) return;
    }
    error(issues, filter_tag(part), fmt::format("Non-standard stream filter /{}", text_rules::name_text(name)));
}

void check_stream_filters_cached(const ObjectCache& cache, std::uint8_t part, std::vector<ComplianceIssue>& issues) {
    for (const auto& object : cache) {
        const auto* stream = object.as_stream();
        if (!stream) continue;
        const Dict& dict = stream->dict();
        // Fetched raw and then resolved once, so that a name and an array are told apart from a
        // single value, even behind a reference.
        auto filter = dict.get_raw<pdf_syntax::object::Object>("Filter");
        if (!filter) continue;
        const auto value = std::move(*filter).resolve(dict.ctx());
        if (!value) continue;
        if (const auto* name = value->as_name()) {
            check_single_filter(name->view(), part, dict, issues);
        } else if (const auto* array = value->as_array()) {
            // Each name of the chain is judged on its own: [/ASCII85Decode /LZWDecode] gives one
            // finding, for the second. The loop ends at the first element that does not come back
            // as a name.
            auto it = array->flex_iter();
            while (const auto element = it.next<Name>()) check_single_filter(element->view(), part, dict, issues);
        }
    }
}

void check_stream_empty_keys_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues) {
    for (const auto& object : cache) {
        const auto* stream = object.as_stream();
        if (!stream) continue;
        // A key of the index had a value the reader could step over.
        for (const auto& [key, offset] : stream->dict().offsets()) {
            if (key.view().empty()) {
                error(issues, STREAM_TAG, "Stream dictionary contains empty key");
                // One finding stands for the whole document, so the remaining streams are not
                // looked at.
                return;
            }
        }
    }
}

// The three keys are tested independently, so one stream can add three findings.
void check_stream_external_refs_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues) {
    for (const auto& object : cache) {
        const auto* stream = object.as_stream();
        if (!stream) continue;
        const Dict& dict = stream->dict();
        if (dict.contains_key("FFilter")) {
            error(issues, STREAM_TAG, "Stream dictionary contains /FFilter key (external file reference)");
        }
        if (dict.contains_key("FDecodeParms")) {
            error(issues, STREAM_TAG, "Stream dictionary contains /FDecodeParms key (external file reference)");
        }
        const auto type = dict.get<Name>("Type");
        // /F is tolerated on a stream typed EmbeddedFile; the other two keys are reported there as
        // well.
        if (!(type && type->view() == "EmbeddedFile") && dict.contains_key("F")) {
            error(issues, STREAM_TAG, "Stream dictionary contains /F file specification (external file reference)");
        }
    }
}

}  // namespace pdf_compliance::check
