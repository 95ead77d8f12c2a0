// Token-level repairs of content streams that copy every other byte as it
// was: NaN and Infinity made 0, damaged or odd hexadecimal strings mended,
// over-long literal strings cut.
#include <string_view>

#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

namespace {

using scan::is_delimiter;
using scan::is_white;
using scan::starts_with;

bool is_hex(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// At `p` the "I" of an inline image's "ID": where its data and "EI" end.
std::optional<std::size_t> inline_image_at(const Bytes& b, std::size_t p) {
    if (!scan::opens_image_data(b, p) || p + 2 >= b.size()) return std::nullopt;
    // "ID" has to start a token; as the tail of a longer word it opens no image.
    if (p > 0 && b[p - 1] != 0 && !scan::is_delimiter(b[p - 1])) return std::nullopt;
    // Data of a size the dictionary gives ends there, whatever it holds.
    std::size_t known = scan::image_data_end(b, p);
    while (known < b.size() && is_white(b[known])) ++known;
    // A computed end is believed only if "EI" really follows it, after optional white space;
    // otherwise the search below decides.
    if (starts_with(b, known, "EI")) return known + 2;
    // `e` is the position after "EI". The smallest value, p + 6, leaves room for "ID", its
    // separator byte, the white space before "EI" and "EI" itself.
    for (std::size_t e = p + 6; e <= b.size(); ++e) {
        const std::uint8_t w = b[e - 3];
        // The letters EI can turn up inside binary data, so white space is required before them,
        // and white space, a Q or the end of the stream after them.
        if ((w == '\n' || w == '\r' || w == ' ') && b[e - 2] == 'E' && b[e - 1] == 'I' &&
            (e == b.size() || b[e] == '\n' || b[e] == '\r' || b[e] == ' ' || b[e] == 'Q'))
            return e;
    }
    // With no end found, the rest of the stream counts as image data and is copied unchanged.
    return b.size();
}

// The frame of the scanners below: strings, comments and inline-image data
// are copied whole; `token(i, out)` sees every other position and returns
// how many bytes it consumed (0: the byte is copied).
template <class Token>
Bytes scan_tokens(const Bytes& b, bool comments, const Token& token) {
    Bytes out;
    out.reserve(b.size() + 16);
    std::size_t i = 0;
    // Copies from the current position up to `end` and moves there. The end has to lie beyond `i`,
    // or the loop would not advance.
    const auto copy_to = [&](std::size_t end) {
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    };
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        if (c == '(') {
            copy_to(scan::literal_end(b, i));
        } else if (comments && c == '%') {
            copy_to(scan::comment_end(b, i));
        } else if (starts_with(b, i, "<<") || starts_with(b, i, ">>")) {
            // Dictionary marks are taken before `token` is asked, so a "<" it sees opens a
            // hexadecimal string. In "<</A <41>>>" the token functions below consume "<41>" whole,
            // and the ">>" left over closes the dictionary.
            copy_to(i + 2);
        } else if (const auto image = c == 'I' ? inline_image_at(b, i) : std::nullopt) {
            copy_to(*image);
        } else if (const std::size_t used = token(i, out); used > 0) {
            // `token` has already written its replacement to `out`; only the input position moves
            // here.
            i += used;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

// Each such token becomes a single 0, so operators keep their number of operands: "1 0 0 NaN
// +Infinity 0 cm" turns into "1 0 0 0 0 0 cm".
std::uint64_t fix_non_finite_numbers_in_streams(FixupContext& context) {
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        // A cheap search first: a stream with neither word is not scanned at all.
        if (bytes == nullptr || (!scan::contains(*bytes, "NaN") && !scan::contains(*bytes, "Infinity"))) continue;
        const Bytes& b = *bytes;
        std::uint64_t count = 0;
        Bytes out = scan_tokens(b, true, [&](std::size_t i, Bytes& o) -> std::size_t {
            if (b[i] == '<') {
                // A hexadecimal string holds digits, never a token.
                const std::size_t end = scan::hex_string_end(b, i);
                o.insert(o.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                         b.begin() + static_cast<std::ptrdiff_t>(end));
                return end - i;
            }
            // A match has to begin a token, so the byte before it must be a delimiter. A slash is
            // one too but begins a name, and /NaN may name a resource that has to be found under
            // that key.
            if (i > 0 && (!is_delimiter(b[i - 1]) || b[i - 1] == '/')) return 0;
            // The signed forms need entries of their own: at the "I" of "+Infinity" the byte
            // before is a plus sign, no delimiter, so the bare word would not match there.
            for (const std::string_view t : {std::string_view("+Infinity"), std::string_view("-Infinity"),
                                             std::string_view("Infinity"), std::string_view("NaN")})
                if (starts_with(b, i, t) && (i + t.size() == b.size() || is_delimiter(b[i + t.size()]))) {
                    o.push_back('0');
                    ++count;
                    return t.size();
                }
            return 0;
        });
        // Without a replacement the copy is discarded and the stored stream stays untouched.
        if (count == 0) continue;
        context.store_compressed(id, *scan::stream_for_change(context.document, id), std::move(out));
        total += count;
    }
    return total;
}

// Drops whatever is neither digit nor white space from a hexadecimal string and evens out the
// digits: <4G1 2> keeps "41 2", three digits, and becomes <41 20>.
std::uint64_t fix_odd_hex_strings_in_streams(FixupContext& context) {
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr) continue;
        const Bytes& b = *bytes;
        bool any = false;
        // Only a quick filter. It also fires on the second "<" of a dictionary mark; the scan
        // below tells the two apart.
        for (std::size_t i = 0; i + 1 < b.size() && !any; ++i) any = b[i] == '<' && b[i + 1] != '<';
        if (!any) continue;
        std::uint64_t count = 0;
        // A "<" in a comment opens no string: mended and closed, it would
        // take the comment's end of line and the content after it.
        Bytes out = scan_tokens(b, true, [&](std::size_t p, Bytes& o) -> std::size_t {
            if (b[p] != '<') return 0;
            std::size_t end = p + 1;
            while (end < b.size() && b[end] != '>') ++end;
            Bytes kept;
            std::size_t digits = 0;
            for (std::size_t k = p + 1; k < end; ++k)
                if (is_hex(b[k]) || is_white(b[k])) {
                    kept.push_back(b[k]);
                    digits += is_hex(b[k]);
                }
            // Includes the closing ">" where there is one; for a string that runs to the end of
            // the stream the minimum stops at the last byte.
            const std::size_t consumed = std::min(end + 1, b.size()) - p;
            // Equal lengths mean that nothing was dropped, so together with an even digit count
            // the string is copied as it was.
            if (kept.size() == end - p - 1 && digits % 2 == 0) {
                o.insert(o.end(), b.begin() + static_cast<std::ptrdiff_t>(p),
                         b.begin() + static_cast<std::ptrdiff_t>(p + consumed));
                if (end == b.size()) o.push_back('>');
                return consumed;
            }
            // PDF reads a missing last digit as 0, so writing it out leaves the string's value the
            // same.
            if (digits % 2 == 1) kept.push_back('0');
            o.push_back('<');
            o.insert(o.end(), kept.begin(), kept.end());
            o.push_back('>');
            ++count;
            return consumed;
        });
        if (count == 0) continue;
        context.store_compressed(id, *scan::stream_for_change(context.document, id), std::move(out));
        total += count;
    }
    return total;
}

std::uint64_t fix_long_strings_in_streams(FixupContext& context) {
    const std::size_t limit = context.part() == 1 ? STRING_LIMIT_PART1 : STRING_LIMIT_PART2;
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        // A stream no longer than the limit cannot hold a string beyond it.
        if (bytes == nullptr || bytes->size() <= limit) continue;
        const Bytes& b = *bytes;
        // The loop further down knows nothing of inline images and would take a "(" byte in their
        // data for a string, so a stream containing these letters goes to the image-aware routine.
        // Such a stream adds 1 to the total however many strings were cut.
        if (scan::contains(b, "BI")) {
            Bytes cut = inline_image::truncate_image_stream_strings(b, limit);
            if (cut == b) continue;
            context.store_plain(id, *scan::stream_for_change(context.document, id), std::move(cut));
            ++total;
            continue;
        }
        Bytes out;
        out.reserve(b.size());
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < b.size();) {
            if (b[i] != '(') {
                out.push_back(b[i++]);
                continue;
            }
            const std::size_t end = scan::literal_end(b, i);
            // `end - i` counts both parentheses, so the content is two bytes less. The first test
            // keeps that unsigned subtraction from wrapping around.
            if (end - i < 2 || end - i - 2 <= limit) {
                out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                           b.begin() + static_cast<std::ptrdiff_t>(end));
                i = end;
                continue;
            }
            // The limit is applied to the bytes as written, so an escape such as \051 counts as
            // four.
            std::size_t keep = limit;
            // A kept backslash that escapes nothing would escape the closing
            // parenthesis, and the rest of the stream would become string.
            std::size_t backslashes = 0;
            while (backslashes < keep && b[i + keep - backslashes] == '\\') ++backslashes;
            // Backslashes pair up from the left. An even run at the cut is all escaped backslashes
            // and stays; in an odd one, three for instance, the last begins an escape whose rest
            // is cut off, so it goes too.
            if (backslashes % 2 == 1) --keep;
            out.push_back('(');
            out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i + 1),
                       b.begin() + static_cast<std::ptrdiff_t>(i + 1 + keep));
            out.push_back(')');
            // Resumes after the original string, which skips the part cut off and its old closing
            // parenthesis.
            i = end;
            ++count;
        }
        if (count == 0) continue;
        context.store_plain(id, *scan::stream_for_change(context.document, id), std::move(out));
        total += count;
    }
    return total;
}

}  // namespace pdf_manip::pdfa_fixups
