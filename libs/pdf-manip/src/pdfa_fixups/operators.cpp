// Rendering intents that PDF does not know replaced, and content operators
// that PDF does not know removed with their operands.
#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using scan::is_delimiter;
using scan::is_white;
using scan::starts_with;

// Walks decoded content streams token by token and rewrites a stream when it holds an unknown
// rendering intent or an unknown operator. One step swaps the operand before ri; the other holds
// operands back until the word after them proves to be a known operator, and drops both when it
// does not. Both pass over strings, comments and inline images whole, so that text and image bytes
// are not taken for operators, and both store results through the shared context. The second step
// first reads page streams in page order to find those that begin inside an open token, and leaves
// them alone.
constexpr std::array<std::string_view, 73> KNOWN_OPERATORS = {
    "q",  "Q",  "cm", "w",  "J",  "j",  "M",  "d",   "ri",  "i",   "gs",  "m",  "l",  "c",  "v",
    "y",  "h",  "re", "S",  "s",  "F",  "f",  "f*",  "B",   "B*",  "b",   "b*", "n",  "W",  "W*",
    "BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Tr",  "Ts",  "Td",  "TD",  "Tm", "T*", "Tj", "TJ",
    "'",  "\"", "d0", "d1", "CS", "cs", "SC", "SCN", "sc",  "scn", "G",   "g",  "RG", "rg", "K",
    "k",  "sh", "BI", "ID", "EI", "Do", "MP", "DP",  "BMC", "BDC", "EMC", "BX", "EX",
};

using scan::array_end;
using scan::dictionary_end;
using scan::literal_end;

using scan::is_digit;

// A word ends at a delimiter, and at a NUL: "RG" followed by a NUL is the
// operator RG, not an unknown word that would take the colour with it.
bool ends_word(std::uint8_t c) { return is_delimiter(c) || c == 0; }

// From "BI" at `bi`, the end of the inline image: after "EI".
std::size_t inline_image_end(const Bytes& b, std::size_t bi) {
    // The search starts after BI and stops at the white space just before the word that opens the
    // image data, so the image's keys and values are passed over.
    std::size_t k = bi + 2;
    for (; k + 2 < b.size() + 0; ++k)
        if (is_white(b[k]) && scan::opens_image_data(b, k + 1)) break;
    // No data start was found: the rest of the stream counts as image, and no caller reads its
    // bytes as operators.
    if (k + 2 >= b.size()) return b.size();
    std::size_t end = scan::image_data_end(b, k + 1);
    while (end < b.size() && is_white(b[end])) ++end;
    // The minimum covers a stream cut off inside its image: with 41 bytes and end at 40, the
    // result is 41, not 42.
    return std::min(end + 2, b.size());  // past "EI"
}

// What is open at the end of the content read so far: the streams of a
// page's /Contents array are one content stream, and a producer may end
// one of them inside a string, array or dictionary the next one closes.
struct OpenTokens {
    // A depth and not a flag, since balanced parentheses nest in a literal string: "(a(b" leaves
    // 2, and later bytes must close both.
    int parentheses = 0;  // inside a literal string: its nesting
    int brackets = 0;
    int dictionaries = 0;
    bool hex = false;  // inside a hexadecimal string

    bool any() const { return parentheses > 0 || brackets > 0 || dictionaries > 0 || hex; }

    // Carries the state on from the streams fed before, so the streams of a page must be fed in
    // the order of /Contents, each one once.
    void feed(const Bytes& b) {
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::uint8_t c = b[i];
            // The open string cases are tested first: inside a string, bytes such as %, [ or <<
            // are data and must not open anything.
            if (parentheses > 0) {
                if (c == '\\') {
                    // Skips the escaped byte, so "(a\)" still counts as open.
                    ++i;
                } else if (c == '(') {
                    ++parentheses;
                } else if (c == ')') {
                    --parentheses;
                }
            } else if (hex) {
                hex = c != '>';
            } else if (c == '%') {
                i = scan::comment_end(b, i);
            } else if (c == '(') {
                parentheses = 1;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                // A stray closer must not drive the count below zero, where it would cancel a
                // later opener: "] [" has to end at 1, not 0.
                brackets = std::max(0, brackets - 1);
            } else if (starts_with(b, i, "<<")) {
                // The double sign is tested before the single "<", which would otherwise start a
                // hexadecimal string. The extra step passes its second byte, so "<<<41>>>" opens
                // one dictionary, reads one hexadecimal string and ends with nothing open.
                ++dictionaries;
                ++i;
            } else if (starts_with(b, i, ">>")) {
                dictionaries = std::max(0, dictionaries - 1);
                ++i;
            } else if (c == '<') {
                hex = true;
            } else if (c == 'B' && starts_with(b, i, "BI") && (i == 0 || ends_word(b[i - 1])) &&
                       (i + 2 == b.size() || ends_word(b[i + 2]))) {
                // One less than the image end, because the loop's own increment adds it back.
                i = inline_image_end(b, i) - 1;
            }
        }
    }
};

// The page content streams that begin inside a string, array or dictionary
// an earlier stream of their page left open: read alone, their first bytes
// are a word no operator has and stray delimiters ("ato) Tj" after
// "(Pot"), and removing those would cut the page's text.
std::set<ObjectId> continuing_page_streams(FixupContext& context) {
    std::set<ObjectId> out;
    // The stream ids of all pages are collected first, so the walk over the objects is finished
    // before any stream is decoded.
    std::vector<std::vector<ObjectId>> pages;
    for (const auto& [id, object] : std::as_const(context.document.objects)) {
        const Dictionary* dict = object.if_dict();
        if (dict == nullptr || !dict->has_type("Page")) continue;
        const Object* contents = dict->find("Contents");
        const Array* array = contents ? contents->if_array() : nullptr;
        // With fewer than two entries there is no earlier stream to continue.
        if (array == nullptr || array->size() < 2) continue;
        std::vector<ObjectId> streams;
        for (const Object& item : *array)
            if (const ObjectId* ref = item.if_reference()) streams.push_back(*ref);
        pages.push_back(std::move(streams));
    }
    for (const std::vector<ObjectId>& streams : pages) {
        OpenTokens open;
        for (const ObjectId id : streams) {
            // Tested before this stream is fed, so only earlier streams decide. After "(Pot", the
            // stream "ato) Tj" is added; feeding it brings the depth back to 0, so a third stream
            // would not be.
            if (open.any()) out.insert(id);
            const Stream* stream = scan::stream_at(context.document, id);
            const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
            // A stream that cannot be read leaves the open state as it was.
            if (bytes != nullptr) open.feed(*bytes);
        }
    }
    return out;
}

}  // namespace

// Returns the number of operands replaced, not of streams changed. The ids come as a set of their
// own, so storing a stream inside the loop does not disturb the iteration.
std::uint64_t fix_rendering_intent_operands(FixupContext& context) {
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        // A cheap test that spares most of the work: without the bytes "ri" anywhere there is no
        // operand to replace.
        if (bytes == nullptr || bytes->size() < 2 || !scan::contains(*bytes, "ri")) continue;
        const Bytes& b = *bytes;
        Bytes out;
        out.reserve(b.size());
        std::uint64_t count = 0;
        std::size_t i = 0;
        // Copies the bytes from i up to end unchanged and moves i there; end must not lie before
        // i.
        const auto copy_to = [&](std::size_t end) {
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                       b.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        };
        while (i < b.size()) {
            const std::uint8_t c = b[i];
            // Strings, comments and inline images hold no operators: a shown
            // "(/Foo ri)" is text.
            if (c == '(') {
                copy_to(literal_end(b, i));
            } else if (c == '%') {
                copy_to(scan::comment_end(b, i));
            } else if (c == '<' && !starts_with(b, i, "<<")) {
                copy_to(scan::hex_string_end(b, i));
            } else if (c == 'B' && starts_with(b, i, "BI") && (i == 0 || is_delimiter(b[i - 1])) &&
                       (i + 2 == b.size() || is_delimiter(b[i + 2]))) {
                copy_to(inline_image_end(b, i));
            } else if (c == '/') {
                std::size_t end = i + 1;
                while (end < b.size() && !is_delimiter(b[end])) ++end;
                const std::string_view name(reinterpret_cast<const char*>(b.data()) + i + 1, end - i - 1);
                std::size_t op = end;
                while (op < b.size() && is_white(b[op])) ++op;
                // Only a name followed directly by the operator counts, and the operator must end
                // there. In "/Foo ri" the name ends at 4, op is 5 and the word ends the stream, so
                // it matches; "/Foo rid" does not.
                const bool ri = starts_with(b, op, "ri") && (op + 2 == b.size() || is_delimiter(b[op + 2]));
                if (ri && name != "Perceptual" && name != "Saturation" && name != "RelativeColorimetric" &&
                    name != "AbsoluteColorimetric") {
                    // RelativeColorimetric is what a PDF reader falls back to for an intent it
                    // does not know, so the page keeps its look.
                    scan::append(out, "/RelativeColorimetric ri");
                    i = op + 2;
                    ++count;
                } else {
                    // Copies the name alone and reads on from its end, so in "/Foo/Bar ri" the
                    // second name is still examined.
                    copy_to(end);
                }
            } else {
                out.push_back(c);
                ++i;
            }
        }
        // Without a replacement the stream keeps its stored bytes and filter.
        if (count == 0) continue;
        // b refers to the context's cache or to the stream's own content, and storing replaces
        // both, so b must not be read after this call.
        context.store_compressed(id, *scan::stream_for_change(context.document, id), std::move(out));
        total += count;
    }
    return total;
}

// Returns the number of streams changed, however many words each one lost. From "q 1 2 foo Q" the
// output is "q", a newline, a space and "Q": the operands 1 and 2 go with foo.
std::uint64_t fix_unknown_content_operators(FixupContext& context) {
    std::uint64_t total = 0;
    const std::set<ObjectId> continuing = continuing_page_streams(context);
    for (const ObjectId id : context.content_streams()) {
        if (continuing.contains(id)) continue;
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr || bytes->empty()) continue;
        const Bytes& b = *bytes;
        Bytes out;
        out.reserve(b.size());
        // Everything read since the last operator: operands, and the white space and comments
        // between them. A known operator moves it to the output, an unknown one discards it.
        Bytes pending;
        bool modified = false;
        std::size_t i = 0;
        const auto to_pending = [&](std::size_t end) {
            pending.insert(pending.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                           b.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        };
        const auto flush = [&] {
            out.insert(out.end(), pending.begin(), pending.end());
            pending.clear();
        };
        while (i < b.size()) {
            const std::uint8_t c = b[i];
            // A NUL ends a word, so it has to be taken here as well; in the last branch it would
            // be an unknown word of its own and discard the operands before it.
            if (is_white(c) || c == 0) {
                to_pending(i + 1);
            } else if (c == '%') {
                to_pending(scan::comment_end(b, i));
            } else if (c == '(') {
                to_pending(literal_end(b, i));
            } else if (c == '/') {
                to_pending(scan::name_end(b, i));
            } else if (starts_with(b, i, "<<")) {
                to_pending(dictionary_end(b, i));
            } else if (c == '<') {
                to_pending(scan::hex_string_end(b, i));
            } else if (c == '[') {
                to_pending(array_end(b, i));
            } else if (is_digit(c) ||
                       ((c == '+' || c == '-') && i + 1 < b.size() && (is_digit(b[i + 1]) || b[i + 1] == '.')) ||
                       (c == '.' && i + 1 < b.size() && is_digit(b[i + 1]))) {
                // The number ends at the first byte that cannot belong to it, so an operator glued
                // to it is still found: "0.5w" gives the operand 0.5 and then the word w.
                std::size_t end = i + 1;
                while (end < b.size() && (is_digit(b[end]) || b[end] == '.' || b[end] == 'E' || b[end] == 'e')) ++end;
                to_pending(end);
            } else if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') {
                // Strings, arrays and dictionaries are consumed whole above, so a closer met here
                // has no opener. It is left out, but the operands held so far stay.
                ++i;
                modified = true;
            } else {
                std::size_t end = i + 1;
                while (end < b.size() && !ends_word(b[end])) ++end;
                const std::string_view word(reinterpret_cast<const char*>(b.data()) + i, end - i);
                if (word == "true" || word == "false" || word == "null") {
                    // These words are operands, though they look like operators; treating them as
                    // unknown would remove them and the values before them.
                    to_pending(end);
                } else if (word == "BI") {
                    flush();
                    // The image is copied as one block, since its binary data would otherwise be
                    // read as words and cut.
                    const std::size_t image_end = inline_image_end(b, i);
                    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                               b.begin() + static_cast<std::ptrdiff_t>(image_end));
                    i = image_end;
                } else if (std::find(KNOWN_OPERATORS.begin(), KNOWN_OPERATORS.end(), word) != KNOWN_OPERATORS.end()) {
                    flush();
                    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                               b.begin() + static_cast<std::ptrdiff_t>(end));
                    i = end;
                } else {
                    pending.clear();
                    // The white space around the removed word went with the pending bytes, so a
                    // newline keeps the tokens on either side apart.
                    out.push_back('\n');
                    i = end;
                    modified = true;
                }
            }
        }
        // Operands left at the end are kept: the operator they belong to may open the next stream
        // of the page.
        flush();
        if (!modified) continue;
        context.store_compressed(id, *scan::stream_for_change(context.document, id), std::move(out));
        ++total;
    }
    return total;
}

}  // namespace pdf_manip::pdfa_fixups
