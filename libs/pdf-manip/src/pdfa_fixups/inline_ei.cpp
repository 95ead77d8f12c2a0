// Inline images whose binary data could hide an end marker: a reader that
// finds the end of the data by looking for "EI" between white space would
// stop inside them. Where the true end is known without that search (the
// size the dictionary gives, or the end of one zlib stream), the data are
// written again in ASCIIHex, which can never hold "EI".
#include <optional>
#include <string_view>

#include "folivane_objkit/content.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;
using folivane_objkit::object::Array;
using folivane_objkit::object::Object;

namespace {

using scan::append;
using scan::is_delimiter;
using scan::is_white;
using scan::starts_with;

bool is_eol_or_space(std::uint8_t c) { return c == '\n' || c == '\r' || c == ' '; }

void append_hex(Bytes& out, std::span<const std::uint8_t> data) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out.reserve(out.size() + data.size() * 2 + 1);
    for (const std::uint8_t c : data) {
        out.push_back(static_cast<std::uint8_t>(DIGITS[c >> 4]));
        out.push_back(static_cast<std::uint8_t>(DIGITS[c & 15]));
    }
    out.push_back('>');
}

// The first j >= from with a line feed, carriage return or space there,
// then "EI" and the end, white space or "Q": where an image's old end is.
std::optional<std::size_t> old_end(const Bytes& b, std::size_t from) {
    for (std::size_t j = from; j + 3 <= b.size(); ++j)
        if (is_eol_or_space(b[j]) && b[j + 1] == 'E' && b[j + 2] == 'I' &&
            (j + 3 == b.size() || is_white(b[j + 3]) || b[j + 3] == 'Q'))
            return j;
    return std::nullopt;
}

bool only_white(const Bytes& b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (!is_white(b[i])) return false;
    return true;
}

struct Scan {
    const Bytes& b;
    Bytes out;
    bool changed = false;

    std::string_view view(std::size_t from, std::size_t to) const {
        return {reinterpret_cast<const char*>(b.data()) + from, to - from};
    }
    void copy(std::size_t from, std::size_t to) {
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(from),
                   b.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // An unfiltered image of known size; where the scan goes on, or none to
    // leave it.
    std::optional<std::size_t> unfiltered(std::size_t header, std::size_t header_end, std::size_t e) {
        const std::uint64_t length = inline_image_data_length(view(header, header_end));
        if (length == 0 || e >= b.size()) return std::nullopt;
        const std::size_t data = e + 1;
        const std::size_t q = length >= b.size() - data ? b.size() : data + static_cast<std::size_t>(length);
        // The old end: the next white space and "EI" after the data. What
        // lies between must be white space: a dictionary that gives too few
        // rows would otherwise take real operators with it.
        std::size_t next = b.size();
        if (q < b.size()) {
            const auto j = old_end(b, q);
            const std::size_t gap_end = j ? *j : b.size();
            if (!only_white(b, q, gap_end)) return std::nullopt;
            if (j) next = *j + 3;
        }
        append(out, "BI");
        copy(header, header_end);
        append(out, " /F /AHx\nID ");
        append_hex(out, std::span(b).subspan(data, q - data));
        append(out, "\nEI");
        return next;
    }

    // A single Flate image whose zlib stream ends right before its EI.
    std::optional<std::size_t> flate(std::size_t header, std::size_t header_end, std::size_t e) {
        std::size_t s = e;
        if (starts_with(b, e, "\r\n"))
            s = e + 2;
        else if (e < b.size() && is_white(b[e]))
            s = e + 1;
        auto dict = inline_image_dictionary(view(header, header_end));
        if (!dict) return std::nullopt;
        const Object* filter = dict->find("F");
        if (filter == nullptr) filter = dict->find("Filter");
        if (filter == nullptr) return std::nullopt;
        const Object* name_value = filter;
        if (const auto* array = filter->if_array()) {
            if (array->size() != 1) return std::nullopt;
            name_value = &array->front();
        }
        const std::string* name = name_value->if_name();
        if (name == nullptr || (*name != "FlateDecode" && *name != "Fl")) return std::nullopt;
        if (s >= b.size()) return std::nullopt;
        const auto z = inline_image::flate_frame_length(std::span(b).subspan(s));
        if (!z) return std::nullopt;
        std::size_t t = s + *z;
        while (t < b.size() && is_white(b[t])) ++t;
        if (!starts_with(b, t, "EI") || !(t + 2 == b.size() || is_delimiter(b[t + 2]))) return std::nullopt;
        std::optional<Object> parms;
        if (const Object* p = dict->find("DP"))
            parms = *p;
        else if (const Object* p2 = dict->find("DecodeParms"))
            parms = *p2;
        for (const char* key : {"F", "Filter", "DP", "DecodeParms"}) (void)dict->remove(key);
        dict->set("F", Object(Array{Object::name("AHx"), Object::name("Fl")}));
        if (parms) {
            Object inner;
            if (parms->is_null() || parms->is_dict()) {
                inner = *parms;
            } else if (const auto* array = parms->if_array(); array && array->size() == 1) {
                inner = array->front();
            } else {
                return std::nullopt;
            }
            dict->set("DP", Object(Array{Object(), std::move(inner)}));
        }
        const std::vector<Operation> operation{Operation("", {Object(std::move(*dict))})};
        auto encoded = Content{operation}.encode();
        if (!encoded) return std::nullopt;
        const std::string_view text(reinterpret_cast<const char*>(encoded->data()), encoded->size());
        if (!text.starts_with("<<") || !text.ends_with(">> ")) return std::nullopt;
        append(out, "BI ");
        append(out, text.substr(2, text.size() - 5));
        append(out, "\nID ");
        append_hex(out, std::span(b).subspan(s, *z));
        append(out, "\nEI");
        return t + 2;
    }

    void run() {
        out.reserve(b.size());
        std::size_t p = 0;
        while (p < b.size()) {
            // Shown text and comments hold no images.
            if (b[p] == '(' || b[p] == '%') {
                const std::size_t end = b[p] == '(' ? scan::literal_end(b, p) : scan::comment_end(b, p);
                copy(p, end);
                p = end;
                continue;
            }
            if (!(starts_with(b, p, "BI") && (p == 0 || is_delimiter(b[p - 1])) && p + 2 < b.size() &&
                  is_white(b[p + 2]))) {
                out.push_back(b[p++]);
                continue;
            }
            std::size_t k = p + 2;
            while (k + 2 < b.size() && !(is_white(b[k]) && scan::opens_image_data(b, k + 1))) ++k;
            if (k + 2 >= b.size()) {
                out.push_back(b[p++]);
                continue;
            }
            if (k + 3 < b.size() && !is_eol_or_space(b[k + 3])) {
                // "ID" ended otherwise than this step writes it: the image
                // is copied whole, as the content reader reads it.
                std::size_t end = scan::image_data_end(b, k + 1);
                while (end < b.size() && is_white(b[end])) ++end;
                end = std::min(end + 2, b.size());
                copy(p, end);
                p = end;
                continue;
            }
            const std::size_t header = p + 2;
            const std::size_t e = k + 3;
            const bool filtered = view(header, k).find("/F") != std::string_view::npos;
            const std::size_t before = out.size();
            if (auto next = filtered ? flate(header, k, e) : unfiltered(header, k, e)) {
                changed = true;
                p = *next;
                continue;
            }
            out.resize(before);
            // Left as it is, through its old end.
            const auto j = old_end(b, e);
            const std::size_t end = j ? *j + 3 : b.size();
            copy(p, end);
            p = end;
        }
    }
};

}  // namespace

std::size_t fix_binary_inline_image_ei(FixupContext& context) {
    std::size_t streams = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr || bytes->size() < 2 || !scan::contains(*bytes, "BI")) continue;
        Scan scan{*bytes, {}};
        scan.run();
        if (!scan.changed) continue;
        context.store_plain(id, *scan::stream_for_change(context.document, id), std::move(scan.out));
        ++streams;
    }
    return streams;
}

std::size_t fix_binary_inline_image_ei(Document& document) {
    const FixupOptions options;
    FixupContext context(document, options);
    return fix_binary_inline_image_ei(context);
}

}  // namespace pdf_manip::pdfa_fixups
