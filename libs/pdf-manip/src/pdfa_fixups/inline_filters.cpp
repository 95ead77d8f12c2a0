// Inline images made acceptable to PDF/A by their filters and flags: no
// interpolation asked for, no ASCII85 layer over Flate data, and no LZW data
// (decoded and compressed again with zlib). Every byte around the images is
// copied as it was; an image whose new form cannot be described exactly by
// its dictionary is left as it was, for the validator to report.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/filters.hpp"
#include "folivane_objkit/parser.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

using scan::append;
using scan::is_white;
using scan::starts_with;

std::string_view view(const Bytes& b, std::size_t from, std::size_t to) {
    return {reinterpret_cast<const char*>(b.data()) + from, to - from};
}

void copy(Bytes& out, const Bytes& b, std::size_t from, std::size_t to) {
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// The filter of an image written as `name`, `[name]` or absent, spelled
// either way; the image dictionary is read whole, so a region that is not a
// dictionary gives none.
const Object* filter_of(const Dictionary& dict) {
    if (const Object* f = dict.find("F")) return f;
    return dict.find("Filter");
}
const Object* parms_of(const Dictionary& dict) {
    if (const Object* p = dict.find("DP")) return p;
    return dict.find("DecodeParms");
}

bool is_flate_name(const Object& value) {
    const std::string* name = value.if_name();
    return name && (*name == "Fl" || *name == "FlateDecode");
}

bool is_single_flate(const Object* filter) {
    if (filter == nullptr) return false;
    if (const auto* array = filter->if_array()) return array->size() == 1 && is_flate_name(array->front());
    return is_flate_name(*filter);
}

// What a reader finds at the end of an image whose data starts at `data`:
// the position after its "EI". An unfiltered image of known size, and a
// single Flate image, end where their data say, whatever " EI " the binary
// data hold; any other by the first white-space byte, "EI" and the end, a
// white-space byte or "Q". The end of the bytes when none is found.
std::size_t image_end(const Bytes& b, std::string_view region, std::size_t data) {
    const auto ei_after = [&](std::size_t at) -> std::optional<std::size_t> {
        while (at < b.size() && is_white(b[at])) ++at;
        if (starts_with(b, at, "EI")) return at + 2;
        return std::nullopt;
    };
    if (const std::uint64_t length = inline_image_data_length(region); length > 0 && length <= b.size() - data) {
        if (auto end = ei_after(data + static_cast<std::size_t>(length))) return *end;
    } else if (region.find("Fl") != std::string_view::npos) {
        if (auto dict = inline_image_dictionary(region); dict && is_single_flate(filter_of(*dict)))
            if (auto z = inline_image::flate_frame_length(std::span(b).subspan(data)))
                if (auto end = ei_after(data + *z)) return *end;
    }
    for (std::size_t e = data; e + 3 <= b.size(); ++e)
        if (is_white(b[e]) && b[e + 1] == 'E' && b[e + 2] == 'I' &&
            (e + 3 == b.size() || is_white(b[e + 3]) || b[e + 3] == 'Q'))
            return e + 3;
    return b.size();
}

// Outside images, strings and comments are copied whole: text that reads
// "BI /I true ID" is shown, not drawn.
std::size_t skip_text(const Bytes& b, std::size_t at) {
    if (b[at] == '(') return scan::literal_end(b, at);
    if (b[at] == '%') return scan::comment_end(b, at);
    return at;
}

// ---- step 1: interpolation ------------------------------------------------

// "true" at `at` as a whole value: white space, "/" or the end after it.
bool true_at(const Bytes& b, std::size_t at) {
    return starts_with(b, at, "true") && (at + 4 == b.size() || is_white(b[at + 4]) || b[at + 4] == '/');
}

struct Rewrite {
    Bytes bytes;
    std::uint64_t count = 0;
};

std::optional<Rewrite> fix_interpolate(const Bytes& b) {
    Rewrite result;
    Bytes& out = result.bytes;
    out.reserve(b.size());
    std::size_t p = 0;
    while (p < b.size()) {
        if (const std::size_t skipped = skip_text(b, p); skipped != p) {
            copy(out, b, p, skipped);
            p = skipped;
            continue;
        }
        if (!(starts_with(b, p, "BI") && p + 2 < b.size() && (p == 0 || is_white(b[p - 1])) && is_white(b[p + 2]))) {
            out.push_back(b[p++]);
            continue;
        }
        append(out, "BI");
        const std::size_t region = p + 2;
        std::size_t q = region;
        bool closed = false;
        while (q < b.size()) {
            if (q + 2 < b.size() && scan::opens_image_data(b, q) && scan::is_delimiter(b[q - 1])) {
                // The data are copied whole: binary bytes that read
                // "/I true" are pixels.
                const std::size_t data = scan::image_data_start(b, q);
                const std::size_t end = image_end(b, view(b, region, q), data);
                copy(out, b, q, end);
                q = end;
                closed = true;
                break;
            }
            // "/I" needs white space before its value; "/Interpolate" may
            // have none.
            const bool short_key = starts_with(b, q, "/I") && q + 7 <= b.size() && is_white(b[q + 2]);
            const bool long_key = starts_with(b, q, "/Interpolate") && q + 18 <= b.size();
            if (short_key || long_key) {
                std::size_t k = q + (long_key ? 12 : 2);
                while (k < b.size() && is_white(b[k])) ++k;
                if (true_at(b, k)) {
                    append(out, "/I false");
                    q = k + 4;
                    ++result.count;
                    continue;
                }
            }
            out.push_back(b[q++]);
        }
        // A BI whose dictionary never closes is no image this step can
        // vouch for: the stream stays as it is.
        if (!closed) return std::nullopt;
        p = q;
    }
    if (result.count == 0) return std::nullopt;
    return result;
}

// ---- steps 2 and 3: the image walk ------------------------------------------

struct Image {
    std::size_t bi;
    std::size_t region;      // first byte after "BI"
    std::size_t region_end;  // the white-space byte before "ID"
    std::size_t data;        // first data byte
};

// A handler writes a handled image into `out` and returns where the walk
// goes on, or none to have it copied unchanged.
template <typename Handler>
std::optional<Bytes> walk_images(const Bytes& b, Handler&& handle) {
    Bytes out;
    out.reserve(b.size());
    bool changed = false;
    std::size_t p = 0;
    while (p < b.size()) {
        if (const std::size_t skipped = skip_text(b, p); skipped != p) {
            copy(out, b, p, skipped);
            p = skipped;
            continue;
        }
        if (!(starts_with(b, p, "BI") && (p == 0 || scan::is_delimiter(b[p - 1])))) {
            out.push_back(b[p++]);
            continue;
        }
        if (p + 2 >= b.size()) {
            copy(out, b, p, b.size());
            break;
        }
        if (!is_white(b[p + 2])) {
            out.push_back(b[p++]);
            continue;
        }
        std::size_t r = p + 2;
        while (r + 2 < b.size() && !(is_white(b[r]) && scan::opens_image_data(b, r + 1))) ++r;
        if (r + 2 >= b.size()) {
            copy(out, b, p, b.size());
            break;
        }
        Image image{p, p + 2, r, scan::image_data_start(b, r + 1)};
        const std::size_t before = out.size();
        if (auto next = handle(b, image, out)) {
            changed = true;
            p = *next;
            continue;
        }
        out.resize(before);
        const std::size_t end = image_end(b, view(b, image.region, image.region_end), image.data);
        copy(out, b, p, end);
        p = end;
    }
    if (!changed) return std::nullopt;
    return out;
}

void write_image(Bytes& out, std::string_view region, const Bytes& data) {
    append(out, "BI");
    append(out, region);
    append(out, "\nID ");
    out.insert(out.end(), data.begin(), data.end());
    append(out, "\nEI");
}

// The first pattern of `rows` found in `region`, replaced once; none when no
// row matches. A row matches only as whole names: "/F /LZW" is not found in
// "/F /LZWDecode".
struct Row {
    std::string_view pattern;
    std::string_view replacement;
};
template <std::size_t N>
std::optional<std::string> rewrite_first_row(std::string_view region, const std::array<Row, N>& rows) {
    for (const Row& row : rows) {
        for (std::size_t at = region.find(row.pattern); at != std::string_view::npos;
             at = region.find(row.pattern, at + 1)) {
            const std::size_t end = at + row.pattern.size();
            if (row.pattern.back() != ']' && end < region.size() &&
                !scan::is_delimiter(static_cast<std::uint8_t>(region[end])))
                continue;
            std::string out(region.substr(0, at));
            out += row.replacement;
            out += region.substr(end);
            return out;
        }
    }
    return std::nullopt;
}

// ---- step 2: ASCII85 --------------------------------------------------------

constexpr std::array<Row, 7> A85_ROWS = {{
    {"[/A85 /Fl]", "/Fl"},
    {"[/A85  /Fl]", "/Fl"},
    {"[ /A85 /Fl]", "/Fl"},
    {"[ /A85 /Fl ]", "/Fl"},
    {"[/A85 /FlateDecode]", "/FlateDecode"},
    {"[/ASCII85Decode /Fl]", "/Fl"},
    {"[/ASCII85Decode /FlateDecode]", "/FlateDecode"},
}};

// ASCII85 text through its "~>" (at `end`), as readers decode it; it
// cannot fail. The group arithmetic wraps at 32 bits, so a group past
// "s8W-!" gives what its digits give modulo 2^32.
Bytes decode_a85(const Bytes& b, std::size_t from, std::size_t end) {
    Bytes out;
    out.reserve((end - from) * 4 / 5 + 4);
    std::array<std::uint8_t, 5> group{};
    std::size_t n = 0;
    const auto flush = [&](std::size_t keep) {
        std::uint32_t value = 0;
        for (const std::uint8_t digit : group) value = value * 85u + digit;
        for (std::size_t i = 0; i < keep; ++i) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
    };
    for (std::size_t i = from; i < end; ++i) {
        const std::uint8_t c = b[i];
        if (is_white(c)) continue;
        if (c == 'z') {
            out.insert(out.end(), 4, 0);
        } else if (c >= '!' && c <= 'u') {
            group[n++] = static_cast<std::uint8_t>(c - '!');
            if (n == 5) {
                flush(4);
                n = 0;
            }
        } else if (c == '~') {
            if (n >= 1 && i + 1 < b.size() && b[i + 1] == '>') {
                for (std::size_t k = n; k < 5; ++k) group[k] = 'u' - '!';
                flush(n - 1);
            }
            break;
        }
    }
    return out;
}

// The image's filter is exactly an ASCII85 layer over Flate, with no
// parameters that the one Flate name left would no longer line up with.
bool is_a85_over_flate(const Dictionary& dict) {
    const Object* filter = filter_of(dict);
    const auto* array = filter ? filter->if_array() : nullptr;
    if (array == nullptr || array->size() != 2 || !is_flate_name((*array)[1])) return false;
    const std::string* first = (*array)[0].if_name();
    if (first == nullptr || (*first != "A85" && *first != "ASCII85Decode")) return false;
    const Object* parms = parms_of(dict);
    return parms == nullptr || parms->is_null();
}

std::optional<std::size_t> decode_a85_image(const Bytes& b, const Image& image, Bytes& out) {
    const std::string_view region = view(b, image.region, image.region_end);
    if (region.size() < 3 || region.find("A85") == std::string_view::npos) return std::nullopt;
    // The "~>" must close the data as a reader ends them, with only white
    // space up to the "EI": bytes after it are still the image's (a decoder
    // passes over them), and written out as content they would read as
    // operators; a marker after that "EI" belongs to later content.
    const std::size_t data_end = scan::image_data_end(b, image.region_end + 1);
    const auto first = b.begin() + static_cast<std::ptrdiff_t>(image.data);
    const auto last = b.begin() + static_cast<std::ptrdiff_t>(data_end);
    constexpr std::string_view CLOSE = "~>";
    const auto marker = std::search(first, last, CLOSE.begin(), CLOSE.end());
    if (marker == last) return std::nullopt;
    const std::size_t end = static_cast<std::size_t>(marker - b.begin());
    std::size_t next = end + 2;
    while (next < b.size() && is_white(b[next])) ++next;
    if (next < data_end || !starts_with(b, next, "EI")) return std::nullopt;
    if (region.size() < 10) return std::nullopt;
    const auto dict = inline_image_dictionary(region);
    if (!dict || !is_a85_over_flate(*dict)) return std::nullopt;
    auto rewritten = rewrite_first_row(region, A85_ROWS);
    if (!rewritten) return std::nullopt;
    // Under the one Flate name the data must be one whole zlib stream:
    // anything else was no image before and would be binary bytes that a
    // reader's search for "EI" could cut.
    Bytes decoded = decode_a85(b, image.data, end + 2);
    const auto frame = inline_image::flate_frame_length(decoded);
    if (!frame || *frame != decoded.size()) return std::nullopt;
    write_image(out, *rewritten, decoded);
    return next + 2;
}

// ---- step 3: LZW ---------------------------------------------------------------

// A row matches whole names, so "/F /LZW" never takes the start of
// "/F /LZWDecode", which has a row of its own and becomes "/F /FlateDecode"
// (not "/F /FlDecode"). "/Filter /LZW" is the form this step meets most: the
// key step before it has spelled "/F" out.
constexpr std::array<Row, 8> LZW_ROWS = {{
    {"/F /LZW", "/F /Fl"},
    {"/F/LZW", "/F /Fl"},
    {"/Filter /LZWDecode", "/Filter /FlateDecode"},
    {"/Filter/LZWDecode", "/Filter /FlateDecode"},
    {"/Filter /LZW", "/Filter /FlateDecode"},
    {"/Filter/LZW", "/Filter /FlateDecode"},
    {"/F /LZWDecode", "/F /FlateDecode"},
    {"/F/LZWDecode", "/F /FlateDecode"},
}};

// A single LZW filter read with its default code widths: parameters that
// change them (EarlyChange 0) would make the plain decoder read other data.
bool is_plain_lzw(const Dictionary& dict) {
    const Object* filter = filter_of(dict);
    if (filter == nullptr) return false;
    const std::string* name = filter->if_name();
    if (name == nullptr || (*name != "LZW" && *name != "LZWDecode")) return false;
    const Object* parms = parms_of(dict);
    if (parms == nullptr || parms->is_null()) return true;
    const Dictionary* p = parms->if_dict();
    if (p == nullptr) return false;
    const Object* early = p->find("EarlyChange");
    return early == nullptr || *early == Object(1);
}

// The LZW codes of `data` up to their end code, or none without one (cut
// short, or a code that names nothing). No predictor: the parameters stay
// in the dictionary and serve the Flate data just the same.
std::optional<Bytes> decode_lzw_to_end(std::span<const std::uint8_t> data) {
    Dictionary filter;
    filter.set("Filter", Object::name("LZWDecode"));
    auto decoded = Stream::decode_parts(filter, data, FLATE_DECODE_LIMIT, true);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

std::optional<std::size_t> recompress_lzw_image(const Bytes& b, const Image& image, Bytes& out) {
    const std::string_view region = view(b, image.region, image.region_end);
    if (region.size() < 4 || region.find("/LZW") == std::string_view::npos) return std::nullopt;
    const auto dict = inline_image_dictionary(region);
    if (!dict || !is_plain_lzw(*dict)) return std::nullopt;
    auto rewritten = remove_lzw_from_inline_image_dict(region);
    if (rewritten == Bytes(region.begin(), region.end())) return std::nullopt;
    std::vector<std::size_t> candidates;
    for (std::size_t e = image.data; e + 3 <= b.size(); ++e)
        if (is_white(b[e]) && b[e + 1] == 'E' && b[e + 2] == 'I' &&
            (e + 3 == b.size() || is_white(b[e + 3]) || b[e + 3] == 'Q'))
            candidates.push_back(e);
    // Whether the codes up to a candidate reach their end code only grows
    // with the candidate (a longer slice holds the same codes first, and a
    // code that names nothing stays in it), so the first candidate that
    // decodes is found by probing 1, 2, 4 ... candidates ahead and halving
    // back: a few decodes of about the image's own length, not one per
    // candidate, nor one over the rest of the stream.
    const auto decode_to = [&](std::size_t i) {
        return decode_lzw_to_end(std::span(b).subspan(image.data, candidates[i] - image.data));
    };
    const std::size_t n = candidates.size();
    std::size_t lo = 0;
    std::size_t hi = n;
    std::optional<Bytes> found;
    for (std::size_t probe = 0, step = 1; probe < n; probe += step, step *= 2) {
        if ((found = decode_to(probe))) {
            hi = probe;
            break;
        }
        lo = probe + 1;
    }
    if (!found && lo < n && (found = decode_to(n - 1))) hi = n - 1;
    if (!found) return std::nullopt;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (auto decoded = decode_to(mid)) {
            found = std::move(decoded);
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    auto compressed = inline_flate_compress(*found);
    if (!compressed) return std::nullopt;
    write_image(out, view(rewritten, 0, rewritten.size()), *compressed);
    return candidates[hi] + 3;
}

template <typename Scan>
std::uint64_t each_stream(FixupContext& context, std::string_view a, std::string_view b, std::size_t min_size,
                          Scan&& scan_bytes) {
    std::uint64_t streams = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr || bytes->size() < min_size || !scan::contains(*bytes, a) ||
            (!b.empty() && !scan::contains(*bytes, b)))
            continue;
        auto result = scan_bytes(*bytes);
        if (!result) continue;
        streams += result->count;
        context.store_plain(id, *scan::stream_for_change(context.document, id), std::move(result->bytes));
    }
    return streams;
}

}  // namespace

std::optional<Dictionary> inline_image_dictionary(std::string_view region) {
    std::string text = "<<";
    text += region;
    text += ">> PdfAInlineHeader";
    auto operations = folivane_objkit::parser::content_strict(folivane_objkit::parser::as_input(text));
    if (!operations) return std::nullopt;
    for (const auto& operation : *operations)
        if (!operation.operands.empty())
            if (const Dictionary* dict = operation.operands.front().if_dict()) return *dict;
    return std::nullopt;
}

std::optional<Bytes> inline_flate_compress(std::span<const std::uint8_t> bytes) {
    auto compressed = folivane_objkit::filters::deflate(bytes, 6);
    if (!compressed) return std::nullopt;
    return std::move(*compressed);
}

Bytes remove_lzw_from_inline_image_dict(std::string_view region) {
    auto rewritten = rewrite_first_row(region, LZW_ROWS);
    const std::string_view result = rewritten ? std::string_view(*rewritten) : region;
    return Bytes(result.begin(), result.end());
}

std::uint64_t fix_inline_image_interpolate(FixupContext& context) {
    return each_stream(context, "BI", "", 2, fix_interpolate);
}

std::uint64_t decode_a85_inline_images(FixupContext& context) {
    return each_stream(context, "BI", "A85", 3, [](const Bytes& b) -> std::optional<Rewrite> {
        auto out = walk_images(b, decode_a85_image);
        if (!out) return std::nullopt;
        return Rewrite{std::move(*out), 1};
    });
}

std::uint64_t recompress_lzw_inline_images(FixupContext& context) {
    return each_stream(context, "BI", "LZW", 3, [](const Bytes& b) -> std::optional<Rewrite> {
        auto out = walk_images(b, recompress_lzw_image);
        if (!out) return std::nullopt;
        return Rewrite{std::move(*out), 1};
    });
}

}  // namespace pdf_manip::pdfa_fixups
