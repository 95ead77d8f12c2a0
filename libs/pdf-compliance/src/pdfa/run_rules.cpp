// The run's own rules. Each reads the document as the run hands it over
// and appends to the run's list; none of them fails: what cannot be read is
// passed over.
#include "pdfa/run_rules.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "check/catalog.hpp"
#include "check/content_streams.hpp"
#include "pdf_compliance/check/embedded_files.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/tagged_rules.hpp"
#include "pdf_syntax/page.hpp"

namespace pdf_compliance::pdfa {

namespace {

using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// Space, tab, line feed, form feed and carriage return.
bool wide_space(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }
bool octal(std::uint8_t b) { return b >= '0' && b <= '7'; }
bool hex_digit(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }

// The outermost string counts as level 1, so 31 strings may nest inside it; the opening bracket
// that would make level 33 ends the measuring.
constexpr std::size_t MAX_STRING_DEPTH = 32;

// A literal string from just after its "(": its value's length, measured
// until it exceeds `limit`; `at` ends after the balancing ")", the end of
// the content, or where the nesting became too deep.
std::size_t literal_length(std::span<const std::uint8_t> c, std::size_t& at, std::size_t limit) {
    // Counts bytes of the value, not of the source: "a\053b)" gives 3, because the octal escape
    // stands for one byte, and "a(b)c)" gives 5, because balanced inner brackets belong to the
    // value.
    std::size_t count = 0;
    std::size_t depth = 1;
    // Stops once the count reaches limit + 1. `at` is then still inside the string, so a caller
    // must not scan on from there; `content_has_string_over` returns at once in that case.
    while (at < c.size() && count <= limit) {
        const std::uint8_t b = c[at++];
        if (b == '\\') {
            // A backslash as the last byte of the content escapes nothing and adds nothing to the
            // count.
            if (at >= c.size()) break;
            const std::uint8_t e = c[at++];
            if (octal(e)) {
                // The first octal digit is already consumed, so at most two more belong to the
                // escape: in "\1234" the "4" is an ordinary byte of its own.
                for (int k = 0; k < 2 && at < c.size() && octal(c[at]); ++k) ++at;
                ++count;
            } else if (e == '\n') {
            } else if (e == '\r') {
                // A backslash before a line end joins two lines and adds no byte to the value. CR
                // LF is one line end, so its LF is swallowed here rather than counted on the next
                // turn.
                if (at < c.size() && c[at] == '\n') ++at;
            } else {
                // Any other escape stands for one byte. This also covers "\(" and "\)", which is
                // why escaped brackets never reach the depth counting below.
                ++count;
            }
        } else if (b == '(') {
            if (++depth > MAX_STRING_DEPTH) break;
            ++count;
        } else if (b == ')') {
            if (--depth == 0) break;
            ++count;
        } else {
            ++count;
        }
    }
    return count;
}

// After "ID": where the scan resumes past the inline image's data, or none
// when the content ends inside it.
std::optional<std::size_t> skip_inline_data(std::span<const std::uint8_t> c, std::size_t after_id, bool flate) {
    // Only one white-space byte separates "ID" from the data; a second one may already be image
    // data and must stay in the span handed to zlib.
    std::size_t data = after_id;
    if (data < c.size() && wide_space(c[data])) ++data;
    if (flate) {
        // Compressed bytes can contain "EI" between white space by chance, so the end of the zlib
        // stream is a better mark than a text search. Data that does not decode falls through to
        // that search.
        if (const auto used = zlib_consumed(c.subspan(data))) {
            std::size_t at = data + *used;
            while (at < c.size() && wide_space(c[at])) ++at;
            // "EI" is skipped only as a whole token, followed by white space or the end of the
            // content. Otherwise the scan resumes right here and reads what follows as ordinary
            // content.
            if (at + 2 <= c.size() && c[at] == 'E' && c[at + 1] == 'I' &&
                (at + 2 == c.size() || wide_space(c[at + 2]))) {
                at += 2;
            }
            return at;
        }
    }
    for (std::size_t at = data; at + 2 <= c.size(); ++at) {
        if (c[at] != 'E' || c[at + 1] != 'I') continue;
        // The byte before may be the separator after "ID", so an image with no data, "ID EI", is
        // still closed. The test on zero keeps the look back inside the span.
        if (at == 0 || !wide_space(c[at - 1])) continue;
        if (at + 2 == c.size() || wide_space(c[at + 2])) return at + 2;
    }
    return std::nullopt;
}

// Looks in the image's dictionary text for a name starting with "/Fl", which covers both the short
// "/Fl" and the full "/FlateDecode". It is only a hint: a wrong hit leads to a failed decode and
// then the plain search for "EI".
bool contains_fl(std::span<const std::uint8_t> c, std::size_t from, std::size_t to) {
    const std::string_view text(reinterpret_cast<const char*>(c.data()) + from, to - from);
    return text.find("/Fl") != std::string_view::npos;
}

struct BoxSize {
    double width;
    double height;
};

std::optional<BoxSize> box_size(const Dict& dict, std::string_view key) {
    const auto array = dict.get<Array>(key);
    if (!array) return std::nullopt;
    const std::vector<double> v = array->iter<double>().collect();
    if (v.size() != 4) return std::nullopt;
    // The two corners may come in either order, so the absolute difference is taken: [100 200 0 0]
    // is 100 wide and 200 high.
    return BoxSize{std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
}

// The nearest /CropBox of the page or the page-tree nodes above it; the
// walk up is bounded, so a /Parent loop ends.
std::optional<BoxSize> effective_crop_box(const Dict& page) {
    constexpr int MAX_DEPTH = 64;
    std::optional<Dict> node = page;
    for (int depth = 0; node && depth < MAX_DEPTH; ++depth) {
        // The nearest node that has the key decides, even when its value is no usable box: the
        // result is then none, and no box further up replaces it.
        if (node->contains_key("CropBox")) return box_size(*node, "CropBox");
        node = node->get<Dict>("Parent");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> zlib_consumed(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::nullopt;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    // Inline images are small; input beyond what one call can take is left
    // unread, which the stream either ends before or fails on.
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT_MAX));
    std::array<Bytef, 16384> scratch;
    int rc = Z_OK;
    // `inflate` returns Z_OK as long as it makes progress, and the scratch buffer is reused on
    // each turn. Input that runs out before the stream's end gives Z_BUF_ERROR, which ends the
    // loop and yields none below.
    while (rc == Z_OK) {
        zs.next_out = scratch.data();
        zs.avail_out = static_cast<uInt>(scratch.size());
        rc = inflate(&zs, Z_NO_FLUSH);
    }
    const std::size_t used = zs.total_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || used == 0) return std::nullopt;
    return used;
}

// One forward pass that splits the content into white space, comments, strings and other tokens
// without interpreting operators, except that "BI" and "ID" are noticed so that image bytes are
// not read as strings. Each branch moves `at` forward, so the loop ends on any input.
bool content_has_string_over(std::span<const std::uint8_t> c, std::size_t limit) {
    std::size_t at = 0;
    std::size_t last_bi = 0;
    while (at < c.size()) {
        const std::uint8_t b = c[at];
        if (wide_space(b)) {
            ++at;
        } else if (b == '%') {
            while (at < c.size() && c[at] != '\n' && c[at] != '\r') ++at;
        } else if (b == '(' && !(at > 0 && c[at - 1] > 0x7E)) {
            ++at;
            if (literal_length(c, at, limit) > limit) return true;
        } else if (b == '<' && !(at + 1 < c.size() && c[at + 1] == '<')) {
            ++at;
            std::size_t digits = 0;
            while (at < c.size() && c[at] != '>') {
                if (hex_digit(c[at])) ++digits;
                ++at;
            }
            // Two hex digits make a byte, and an odd last digit counts as a whole one: 5 digits
            // are 3 bytes. White space between digits is not counted, and an unclosed string is
            // measured to the end of the content.
            if ((digits + 1) / 2 > limit) return true;
        } else {
            // An ordinary token, "<<" and ">>" among them; strings and
            // comments may follow it without a space.
            const std::size_t start = at;
            // The first byte is taken unconditionally, because it may be one the loop below stops
            // at, such as a "(" after a byte above 0x7E. For "<<" both bytes go, or the second
            // would be read as the start of a hex string.
            at += (b == '<') ? 2 : 1;
            while (at < c.size() && !wide_space(c[at]) && c[at] != '(' && c[at] != '<' && c[at] != '%') ++at;
            const std::size_t length = at - start;
            if (length == 2 && c[start] == 'B' && c[start + 1] == 'I') {
                last_bi = start;
            } else if (length == 2 && c[start] == 'I' && c[start + 1] == 'D') {
                const auto resume = skip_inline_data(c, at, contains_fl(c, last_bi, start));
                // The image's data runs to the end of the content, so no string can follow it.
                if (!resume) return false;
                at = *resume;
            }
        }
    }
    return false;
}

void check_boundary_sizes_raw(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    constexpr double MINIMUM = 3.0;
    constexpr double MAXIMUM = 14400.0;
    // Returns true when it recorded a finding, which the loops below use to stop at the first one.
    // Sizes of exactly 3 and 14400 pass. The message rounds to one decimal, so a width of 2.97 is
    // refused but printed as 3.0.
    const auto judge = [&](std::string_view key, BoxSize s) {
        if (s.width < MINIMUM || s.height < MINIMUM) {
            check::error(issues, "6.1.13",
                         fmt::format("/{} {:.1f} x {:.1f} less than minimum 3 units", key, s.width, s.height));
            return true;
        }
        if (s.width > MAXIMUM || s.height > MAXIMUM) {
            check::error(issues, "6.1.13",
                         fmt::format("/{} {:.1f} x {:.1f} exceeds maximum 14400 units", key, s.width, s.height));
            return true;
        }
        return false;
    };
    const auto& pages = pdf.pages();
    for (const auto& page : pages) {
        if (const auto s = effective_crop_box(page.raw()); s && judge("CropBox", *s)) return;
    }
    // The keys form the outer loop, so a bad /TrimBox on the last page is reported before a bad
    // /ArtBox on the first.
    for (const std::string_view key : {"TrimBox", "BleedBox", "ArtBox"}) {
        for (const auto& page : pages) {
            if (const auto s = box_size(page.raw(), key); s && judge(key, *s)) return;
        }
    }
}

namespace rules {

void output_intents(Run& run) {
    const std::string_view tag = run.part == 1 ? "6.6.2-oi" : "6.2.2";
    if (!check::has_output_intent(run.pdf)) return;
    // The count is tested first, so a document with several such entries gets this finding alone
    // and its profile is not judged.
    if (check::count_gts_pdfa1_intents(run.pdf) > 1) {
        check::error(run.issues, tag,
                     "OutputIntents array has more than one entry with S=GTS_PDFA1 (at most one allowed)");
    } else if (!check::output_intent_profile_components(run.pdf)) {
        check::error(run.issues, tag, "GTS_PDFA1 OutputIntent has no valid DestOutputProfile");
    }
}

void device_spaces_without_intent(Run& run) {
    if (check::has_output_intent(run.pdf)) return;
    std::size_t number = 0;
    for (const auto& page : run.pdf.pages()) {
        // Counted before the early exits, so pages without resources still count and the message
        // gives the page's position from 1.
        ++number;
        const auto resources = page.raw().get<Dict>("Resources");
        if (!resources) continue;
        const auto spaces = resources->get<Dict>("ColorSpace");
        if (!spaces) continue;
        pdf_syntax::object::dict::DictEntries entries(*spaces);
        while (auto entry = entries.next()) {
            // Only entries whose value is a plain name are looked at; a colour space written as an
            // array is passed over. Each matching entry gives its own warning.
            const auto name = spaces->get<Name>(entry->first.view());
            if (!name) continue;
            const std::string_view space = name->view();
            if (space == "DeviceRGB" || space == "DeviceCMYK" || space == "DeviceGray") {
                check::warning(
                    run.issues, "6.2.3",
                    fmt::format("Device-dependent color space {} on page {} without output intent", space, number));
            }
        }
    }
}

void string_lengths(Run& run) {
    const std::size_t limit = run.part == 1 ? 65535 : 32767;
    const std::string_view tag = run.part == 1 ? "6.1.12" : "6.1.13";
    // The limit holds in every content stream: the forms, pattern cells,
    // glyph procedures and appearances the page shows as much as its own
    // content.
    check::for_each_content_stream(run.pdf, run.streams, [&](const check::ContentStream& stream) {
        // A string's value is never longer than its source text, so a stream no longer than the
        // limit needs no scan.
        if (stream.content.size() <= limit || !content_has_string_over(stream.content, limit)) return;
        std::string what;
        switch (stream.kind) {
            case check::ContentStreamKind::Page:
                what = "Content stream";
                break;
            case check::ContentStreamKind::Form:
                what = fmt::format("Form XObject {}", check::resource_name_text(stream.name.view()));
                break;
            case check::ContentStreamKind::Appearance:
                what = "Annotation appearance stream";
                break;
            case check::ContentStreamKind::Pattern:
                what = "Tiling pattern";
                break;
            case check::ContentStreamKind::Glyph:
                what = "Type 3 glyph procedure";
                break;
        }
        check::error_at(run.issues, tag, fmt::format("{} contains string literal exceeding {} bytes", what, limit),
                        stream.location);
    });
}

void non_widget_additional_actions(Run& run) {
    // Read once and kept in the run, so that other rules can share the result.
    if (!run.annotations) run.annotations = check::read_page_annotations(run.pdf);
    for (const auto& page : *run.annotations) {
        for (const auto& annot : page) {
            if (annot.is("Widget") || !annot.has_aa) continue;
            if (!annot.dict.get<Dict>("AA")) continue;
            check::error(run.issues, "6.1.6.1", "Non-widget annotation has /AA entry (forbidden in PDF/A)");
            return;
        }
    }
}

void optional_content_follow_up(Run& run, std::size_t first) {
    // Retags only what the optional-content rule appended; earlier findings under 6.6.4 keep their
    // tag.
    for (std::size_t i = first; i < run.issues.size(); ++i) {
        if (run.issues[i].rule == "6.6.4") run.issues[i].rule = "6.9";
    }
    if (run.issues.size() == first) return;
    // The whole list is searched, not just the part from `first` on, so an earlier 6.1.11 finding
    // also suppresses the summary.
    for (const ComplianceIssue& issue : run.issues) {
        if (issue.rule == "6.1.11") return;
    }
    // PDF/A-2 and PDF/A-3 permit optional content; the finding only says
    // that what the document holds does not meet their requirements.
    check::error(run.issues, "6.1.11", "Optional content does not meet the requirements of PDF/A-2/3 (§6.1.11)");
}

void extension_schema_follow_up(Run& run, std::size_t first) {
    bool malformed = false;
    for (std::size_t i = first; i < run.issues.size(); ++i) malformed = malformed || run.issues[i].rule == "6.7.8";
    if (!malformed) return;
    // Only findings recorded before the extension-schema rule ran are searched. The prefix test
    // also matches longer tags that begin with 6.7.9.
    for (std::size_t i = 0; i < first; ++i) {
        if (run.issues[i].rule.starts_with("6.7.9")) return;
    }
    check::error(run.issues, "6.7.9",
                 "Extension namespace properties have undefined or invalid value type due to malformed extension "
                 "schema");
}

void marking(Run& run) {
    // A document without a structure tree gets no finding from this rule.
    if (!check::struct_tree_root(run.pdf)) return;
    if (check::is_marked(run.pdf)) return;
    // The rule runs at 2a and 3a only, where 6.8 is the embedded-file clause:
    // marking falls under the mark-information clause 6.7.2.2 (which the
    // clause table leaves as it is for parts 2 and 3).
    check::error(run.issues, "6.7.2.2", "Document is not marked (MarkInfo/Marked missing or false)");
}

void embedded_files_part1(Run& run) {
    if (!check::has_embedded_files_cached(run.pdf, run.cache)) return;
    std::string letter(run.letter);
    // The message wants a small letter, as in "PDF/A-1b". The cast to unsigned char is needed
    // because `std::tolower` is undefined for negative values.
    for (char& c : letter) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    check::error(run.issues, "6.1.11", fmt::format("Document contains embedded files; forbidden in PDF/A-1{}", letter));
}

void associated_files_part3(Run& run) {
    if (!check::has_embedded_files_cached(run.pdf, run.cache)) return;
    const auto catalog = check::catalog_of(run.pdf);
    // Presence is enough: an /AF array passes whatever it holds, while a value of another type
    // counts as absent. Without a readable catalog nothing is reported.
    if (!catalog || catalog->get<Array>("AF")) return;
    check::warning(run.issues, "6.8", "Embedded files present but no /AF array on catalog (PDF/A-3 requires it)");
}

}  // namespace rules

}  // namespace pdf_compliance::pdfa
