/*
 * Finds a document's XMP packet, turns its bytes into UTF-8 text and reads single values out of
 * that text by plain substring search, without building an XML tree. Data runs from
 * get_xmp_metadata through xmp_packet_encoding and xmp_packet_text to the extract functions, which
 * share the tag builders and first_li_value of xmp_scan and decode entities last.
 * parse_xmp_pdfa_lenient takes packet bytes through the later steps in one call, while two other
 * functions decode PDF strings and never touch the packet. Nothing found or unreadable input is
 * nullopt; an empty string means the value was there and empty.
 */
#include "pdf_compliance/check/xmp_text.hpp"

#include <utility>

#include "check/catalog.hpp"
#include "check/xmp_scan.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"
#include "pdf_syntax/object.hpp"
#include "text_rules.hpp"

namespace pdf_compliance {
namespace check {

namespace {

using pdf_syntax::as_text;
using pdf_syntax::Bytes;
using text_rules::trim_unicode_ws;

std::vector<std::uint8_t> to_vector(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

// The file scan of a catalog whose /Metadata is not a stream: the first
// packet of the file, whichever object it belongs to.
std::optional<std::vector<std::uint8_t>> scan_file_for_packet(Bytes file) {
    const std::string_view text = as_text(file);
    const std::size_t start = text.find("<?xpacket");
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = text.size();
    // The mark stops before the "=" and its quote, so either quote style and any value after it
    // match. Without an end mark the packet runs to the end of the file; with a mark whose "?>" is
    // missing it stops right after the 13 bytes of the mark.
    constexpr std::string_view END_MARK = "<?xpacket end";
    const std::size_t end_mark = text.find(END_MARK, start);
    if (end_mark != std::string_view::npos) {
        const std::size_t close = text.find("?>", end_mark);
        end = close != std::string_view::npos ? close + 2 : end_mark + END_MARK.size();
    }
    return to_vector(file.subspan(start, end - start));
}

// UTF-32 code units as UTF-8; surrogates and values beyond U+10FFFF become
// U+FFFD, a cut-off last unit is dropped.
std::string decode_utf32(Bytes bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    // Testing i + 4 against the size is what drops a last unit of one to three bytes.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // Widened to 32 bits before the shifts: a byte promoted to int would overflow the sign bit
        // at << 24 from 0x80 on.
        const std::uint32_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2], b3 = bytes[i + 3];
        const std::uint32_t u =
            big_endian ? (b0 << 24 | b1 << 16 | b2 << 8 | b3) : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
        const bool scalar = u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF);
        folivane_support::text::append_utf8(out, scalar ? static_cast<char32_t>(u) : char32_t{0xFFFD});
    }
    return out;
}

// The prefix is a view so that marks containing zero bytes can be passed with an explicit length;
// a plain literal would be cut at its first zero.
bool starts_with(Bytes bytes, std::string_view prefix) { return as_text(bytes).starts_with(prefix); }

}  // namespace

// Prefers the decoded stream, then its raw bytes when decoding fails or gives nothing, so a packet
// behind a broken filter can still be read. A stream that is empty both ways falls through to the
// file scan, just like a /Metadata that is no stream.
std::optional<std::vector<std::uint8_t>> get_xmp_metadata(const pdf_syntax::pdf::Pdf& pdf) {
    const auto catalog = catalog_of(pdf);
    if (!catalog) return std::nullopt;
    if (const auto stream = catalog->get<pdf_syntax::object::Stream>("Metadata")) {
        if (auto decoded = stream->decoded(); decoded && !decoded->empty()) return std::move(*decoded);
        if (const auto raw = stream->raw_data(); raw && !raw->empty()) return to_vector(raw->bytes());
    }
    // Without the key the document has no metadata of its own; a packet elsewhere in the file,
    // such as one attached to an image, must not be taken for it.
    if (!catalog->contains_key("Metadata")) return std::nullopt;
    return scan_file_for_packet(pdf.data().bytes());
}

// Decides by byte-order mark first, then by zero bytes, then by UTF-8 validity; nullopt means none
// of these fits.
std::optional<XmpEncoding> xmp_packet_encoding(Bytes packet) {
    // Byte-order marks; the four-byte little-endian one before the two-byte.
    if (starts_with(packet, std::string_view("\x00\x00\xFE\xFF", 4))) return XmpEncoding::Utf32Be;
    // FF FE 00 00 also begins with the UTF-16 mark FF FE, so testing that one first would claim
    // every marked UTF-32LE packet.
    if (starts_with(packet, std::string_view("\xFF\xFE\x00\x00", 4))) return XmpEncoding::Utf32Le;
    if (starts_with(packet, "\xFE\xFF")) return XmpEncoding::Utf16Be;
    if (starts_with(packet, "\xFF\xFE")) return XmpEncoding::Utf16Le;
    // A UTF-8 mark settles the question: if the rest is ill-formed the answer is nullopt, and the
    // zero-byte tests below are not tried.
    if (starts_with(packet, "\xEF\xBB\xBF")) {
        return folivane_support::text::is_valid_utf8(as_text(packet.subspan(3))) ? std::optional(XmpEncoding::Utf8)
                                                                                 : std::nullopt;
    }
    // No mark: the zero bytes around the first "<" tell a wider form, even
    // when the bytes would also pass as UTF-8 (ASCII in UTF-16 does).
    const std::string_view text = as_text(packet);
    const std::size_t lt = text.find('<');
    if (lt != std::string_view::npos) {
        // The zero bytes stand at the code unit's place: the packet starts at
        // a unit's first byte.
        auto zero = [&](std::size_t i) { return i < text.size() && text[i] == '\0'; };
        // In UTF-32BE "<" is 00 00 00 3C, so lt is 3; in UTF-32LE it is 3C 00 00 00, so lt is 0.
        // Both also pass the UTF-16 tests below, hence the wider forms go first. The remainder
        // tests keep lt - 3 and lt - 1 from wrapping below zero.
        if (lt % 4 == 3 && zero(lt - 3) && zero(lt - 2) && zero(lt - 1)) return XmpEncoding::Utf32Be;
        if (lt % 4 == 0 && zero(lt + 1) && zero(lt + 2) && zero(lt + 3)) return XmpEncoding::Utf32Le;
        if (lt % 2 == 1 && zero(lt - 1)) return XmpEncoding::Utf16Be;
        if (lt % 2 == 0 && zero(lt + 1)) return XmpEncoding::Utf16Le;
    }
    if (folivane_support::text::is_valid_utf8(text)) return XmpEncoding::Utf8;
    return std::nullopt;
}

// The result is UTF-8 whatever the packet's encoding, with the byte-order mark removed. The mark
// is tested again in each case because the encoding may have been told from zero bytes alone, and
// then there is nothing to strip.
std::optional<std::string> xmp_packet_text(Bytes packet) {
    const auto encoding = xmp_packet_encoding(packet);
    if (!encoding) return std::nullopt;
    switch (*encoding) {
        case XmpEncoding::Utf8:
            if (starts_with(packet, "\xEF\xBB\xBF")) packet = packet.subspan(3);
            return std::string(as_text(packet));
        case XmpEncoding::Utf16Be:
        case XmpEncoding::Utf16Le: {
            const bool big = *encoding == XmpEncoding::Utf16Be;
            if (starts_with(packet, big ? "\xFE\xFF" : "\xFF\xFE")) packet = packet.subspan(2);
            return text_rules::decode_utf16(packet, big, false);
        }
        case XmpEncoding::Utf32Be:
        case XmpEncoding::Utf32Le: {
            const bool big = *encoding == XmpEncoding::Utf32Be;
            if (starts_with(packet,
                            big ? std::string_view("\x00\x00\xFE\xFF", 4) : std::string_view("\xFF\xFE\x00\x00", 4))) {
                packet = packet.subspan(4);
            }
            return decode_utf32(packet, big);
        }
    }
    return std::nullopt;
}

// Matches only the bare tag "<name>", not one with attributes, and reads the first such element:
// "<pdfaid:part> 2 </pdfaid:part>" gives "2". An element with nothing inside gives an empty
// string, which callers can tell from a missing one.
std::optional<std::string> extract_xmp_value(std::string_view text, std::string_view name) {
    const std::string open = xmp_scan::open_tag(name);
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + open.size();
    const std::size_t end = text.find(xmp_scan::close_tag(name), from);
    if (end == std::string_view::npos) return std::nullopt;
    return decode_xml_entities(trim_unicode_ws(text.substr(from, end - from)));
}

// Looks for name="..." in the whole text before trying name='...', so a double-quoted value wins
// even when a single-quoted one stands earlier. A value whose quote never closes counts as not
// found in that style. No space is accepted around the "=".
std::optional<std::string> extract_xmp_attr(std::string_view text, std::string_view name) {
    for (const char quote : {'"', '\''}) {
        std::string pattern(name);
        pattern += '=';
        pattern += quote;
        const std::size_t at = text.find(pattern);
        if (at == std::string_view::npos) continue;
        const std::size_t from = at + pattern.size();
        const std::size_t end = text.find(quote, from);
        if (end == std::string_view::npos) continue;
        return decode_xml_entities(trim_unicode_ws(text.substr(from, end - from)));
    }
    return std::nullopt;
}

std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view property) {
    const std::string open = xmp_scan::open_tag(property);
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    // From the start of the text: a closing tag that stands only before the
    // opening one gives nothing.
    const std::size_t end = text.find(xmp_scan::close_tag(property));
    // The second test also keeps the length computed below from wrapping around.
    if (end == std::string_view::npos || end < start + open.size()) return std::nullopt;
    // The first rdf:li is taken whatever its xml:lang says. Cutting the text to this property
    // keeps an item of a later one from being picked up.
    return xmp_scan::first_li_value(text.substr(start + open.size(), end - start - open.size()));
}

// Hands out the contents of successive open/close pairs, untrimmed and undecoded, as slices that
// are valid only as long as the text. An opening tag without a closing one ends the walk for good:
// done_ stays set, so further calls return without searching again.
std::optional<std::string_view> XmlElementValues::next() {
    if (done_) return std::nullopt;
    const std::size_t open = text_.find(open_, pos_);
    if (open == std::string_view::npos) {
        done_ = true;
        return std::nullopt;
    }
    const std::size_t from = open + open_.size();
    const std::size_t close = text_.find(close_, from);
    if (close == std::string_view::npos) {
        done_ = true;
        return std::nullopt;
    }
    pos_ = close + close_.size();
    return text_.substr(from, close - from);
}

// One pass that never rereads its own output: "&amp;lt;" becomes "&lt;", not "<". Numeric
// references, unknown entities and a lone "&" stay as they are. The result is never longer than
// the input, so the reservation suffices.
std::string decode_xml_entities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> ENTITIES[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'},
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp;
        bool replaced = false;
        for (const auto& [entity, ch] : ENTITIES) {
            if (text.substr(i).starts_with(entity)) {
                out.push_back(ch);
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

// Tries UTF-8 before the UTF-16BE mark, which is harmless because FE and FF never occur in
// well-formed UTF-8. Unlike decode_pdf_info_string it has no PDFDocEncoding fallback and gives
// nullopt instead.
std::optional<std::string> decode_pdf_string(Bytes bytes) {
    const std::string_view text = as_text(bytes);
    if (folivane_support::text::is_valid_utf8(text)) return std::string(text);
    if (bytes.size() >= 2 && starts_with(bytes, "\xFE\xFF"))
        return text_rules::decode_utf16(bytes.subspan(2), true, true);
    return std::nullopt;
}

std::optional<std::string> decode_pdf_info_string(Bytes bytes) {
    if (bytes.size() >= 2 && starts_with(bytes, "\xFE\xFF"))
        return text_rules::decode_utf16(bytes.subspan(2), true, true);
    const std::string_view text = as_text(bytes);
    if (folivane_support::text::is_valid_utf8(text)) return std::string(text);
    // Text strings without a byte-order mark are PDFDocEncoding: the em dash
    // at 0x84 and the euro at 0xA0 are not the Latin-1 characters of those
    // numbers. A code the encoding leaves undefined gives no text.
    for (const char c : text) {
        // The cast matters where char is signed: byte 0x84 would otherwise be a negative number.
        if (!folivane_support::pdf_doc_encoding::is_defined(static_cast<std::uint8_t>(c))) return std::nullopt;
    }
    return folivane_support::pdf_doc_encoding::decode(text, folivane_support::pdf_doc_encoding::same_code_outside_c1);
}

// The element form is preferred to the attribute form for both values, and an empty element counts
// as found, so the attribute is then not consulted. Part is required and must parse; conformance
// may be absent and is passed on without checking its letter.
std::optional<PdfaIdentification> parse_xmp_pdfa_lenient(Bytes packet) {
    const auto text = xmp_packet_text(packet);
    if (!text) return std::nullopt;
    // Must come before the extraction, since the substring searches would happily read values out
    // of a packet whose tags do not pair up.
    if (xmp_has_mismatched_close_tags(*text)) return std::nullopt;
    auto part_text = extract_xmp_value(*text, "pdfaid:part");
    if (!part_text) part_text = extract_xmp_attr(*text, "pdfaid:part");
    if (!part_text) return std::nullopt;
    const auto part = text_rules::parse_plus_decimal<std::uint8_t>(*part_text);
    if (!part) return std::nullopt;
    auto conformance = extract_xmp_value(*text, "pdfaid:conformance");
    if (!conformance) conformance = extract_xmp_attr(*text, "pdfaid:conformance");
    return PdfaIdentification{*part, std::move(conformance)};
}

}  // namespace check

namespace xmp_scan {

std::string open_tag(std::string_view name) {
    std::string tag;
    tag.reserve(name.size() + 2);
    tag += '<';
    tag += name;
    tag += '>';
    return tag;
}

std::string close_tag(std::string_view name) {
    std::string tag;
    tag.reserve(name.size() + 3);
    tag += "</";
    tag += name;
    tag += '>';
    return tag;
}

// Searches for "<rdf:li" without the ">" so that attributes are allowed: "<rdf:li
// xml:lang="x-default"> Report </rdf:li>" gives "Report". Each search starts from the previous
// hit, and a missing piece gives nullopt.
std::optional<std::string> first_li_value(std::string_view stretch) {
    const std::size_t li = stretch.find("<rdf:li");
    if (li == std::string_view::npos) return std::nullopt;
    const std::size_t gt = stretch.find('>', li);
    if (gt == std::string_view::npos) return std::nullopt;
    const std::size_t close = stretch.find("</rdf:li>", gt + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return check::decode_xml_entities(folivane_support::text::trim_unicode_ws(stretch.substr(gt + 1, close - gt - 1)));
}

}  // namespace xmp_scan

}  // namespace pdf_compliance
