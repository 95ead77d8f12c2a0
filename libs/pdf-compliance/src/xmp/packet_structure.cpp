// The packet structure rules of the XMP pass: the packet's encoding, XML
// close tags, the rdf:RDF and x:xmpmeta elements, the RDF namespace and the
// packet header.
#include <fmt/format.h>

#include "check/xmp_scan.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/xmp_text.hpp"
#include "xmp/pass.hpp"

namespace pdf_compliance::xmp {

namespace {

using check::error;

constexpr std::string_view NOT_UTF8_PART4 = "XMP packet is not encoded as UTF-8";

// The value after the first "xmlns:rdf=": from after its quotation mark or
// apostrophe to the next one of the same (or to the end); none when no
// quote follows.
void check_rdf_namespace(PassState& state) {
    const std::string_view text = state.text;
    constexpr std::string_view DECLARATION = "xmlns:rdf=";
    const std::size_t at = xmp_scan::find(text, DECLARATION);
    if (at == std::string_view::npos) return;
    const std::size_t quote_at = at + DECLARATION.size();
    if (quote_at >= text.size() || (text[quote_at] != '"' && text[quote_at] != '\'')) return;
    const std::size_t close = text.find(text[quote_at], quote_at + 1);
    const std::string_view value =
        text.substr(quote_at + 1, close == std::string_view::npos ? std::string_view::npos : close - quote_at - 1);
    if (value != RDF_NAMESPACE) {
        error(state.issues, "6.7.11-rdf",
              fmt::format("XMP uses non-canonical RDF namespace URI '{}' (expected '{}')", value, RDF_NAMESPACE));
    }
}

void check_packet_header(PassState& state) {
    const std::string_view text = state.text;
    // The header requirements stand in one clause per part (6.7.5 of
    // ISO 19005-1, 6.6.2.1 of parts 2 and 3, 6.7.2.1 of part 4), for the
    // begin and id attributes as for bytes and encoding.
    const std::string_view tag = state.by_part("6.7.5", "6.6.2.1", "6.7.2.1");
    const std::size_t start = xmp_scan::find(text, "<?xpacket");
    if (start == std::string_view::npos) {
        error(state.issues, tag, "XMP stream missing required <?xpacket> processing instruction");
        return;
    }
    const std::size_t end = xmp_scan::find(text, "?>", start);
    const std::string_view header =
        end == std::string_view::npos ? text.substr(start, 2) : text.substr(start, end + 2 - start);
    if (header.find("begin=") == std::string_view::npos)
        error(state.issues, tag, "XMP packet header missing 'begin' attribute");
    if (header.find("id=") == std::string_view::npos)
        check::warning(state.issues, tag, "XMP packet header missing 'id' attribute");
    if (header.find("bytes=") != std::string_view::npos) {
        error(state.issues, tag, "XMP packet header contains forbidden 'bytes' attribute");
    }
    if (header.find("encoding=") != std::string_view::npos) {
        error(state.issues, tag, "XMP packet header contains forbidden 'encoding' attribute");
    }
}

}  // namespace

void check_packet_structure(PassState& state) {
    const pdf_syntax::Bytes packet(state.packet.data(), state.packet.size());
    // The XMP specification allows UTF-16 and UTF-32 besides UTF-8, and
    // PDF/A-1 files use them: such a packet is read as its transcoded text.
    // Part 4 requires UTF-8 (a UTF-8 byte-order mark is UTF-8).
    const auto encoding = check::xmp_packet_encoding(packet);
    if (!encoding) {
        if (state.part == 4) {
            error(state.issues, "6.7.2.1", NOT_UTF8_PART4);
        } else {
            error(state.issues, "6.7.3", "XMP metadata stream is not valid UTF-8");
            error(state.issues, "6.7.9", "XMP namespace prefixes cannot be validated: stream is not valid UTF-8");
        }
        state.ended = true;
        return;
    }
    if (state.part == 4 && *encoding != check::XmpEncoding::Utf8) error(state.issues, "6.7.2.1", NOT_UTF8_PART4);
    state.text = check::xmp_packet_text(packet).value_or(std::string());
    state.packet = {};
    const std::string_view text = state.text;

    if (check::xmp_has_mismatched_close_tags(text)) {
        error(state.issues, "6.7.9", "XMP serialization is not valid XML: mismatched element close tag");
        state.ended = true;
        return;
    }
    if (xmp_scan::find(text, "<rdf:RDF") == std::string_view::npos) {
        error(state.issues, "6.7.3", "XMP metadata stream is missing required <rdf:RDF> element");
    }
    if (xmp_scan::find(text, "<x:xmpmeta") != std::string_view::npos &&
        xmp_scan::find(text, "</x:xmpmeta>") == std::string_view::npos) {
        error(state.issues, state.part == 4 ? "6.5.2" : "6.7.9.1",
              "XMP packet is missing closing </x:xmpmeta> tag (malformed XMP serialization)");
        if (state.part1())
            error(state.issues, "6.7.3", "XMP metadata stream is non-conformant (malformed XMP serialization)");
        error(state.issues, "6.7.11",
              "XMP is malformed (6.7.9.1 violation) \u2014 PDF/A identification cannot be verified");
    }
    check_rdf_namespace(state);
    check_packet_header(state);
}

}  // namespace pdf_compliance::xmp
