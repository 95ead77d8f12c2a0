// The XMP packet as plain text, and the text functions every metadata rule
// finds its values with. No XML parser is used: a property is found by a
// byte-wise, case-sensitive substring search for its literal tags (the
// first occurrence is the one at the lowest position), its value trimmed of
// Unicode white space and, where said, its five predefined entities
// decoded. Each function is pure: nothing is recorded, nothing is kept.
//
// Rules read the packet through `xmp_packet_text`, never its stored bytes:
// the XMP specification allows UTF-16 and UTF-32 of either byte order, with
// or without a byte-order mark, and such a packet is read as the same text
// as its UTF-8 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The packet bytes of the document: the catalog's /Metadata stream decoded
// through its filters; its stored bytes when decoding fails or gives
// nothing; and when /Metadata is not a stream at all (a dangling
// reference, say) but the catalog has the key, the first
// "<?xpacket" ... "<?xpacket end" ...  "?>" of the file. None without a
// catalog, without the key, or when nothing is found.
std::optional<std::vector<std::uint8_t>> get_xmp_metadata(const pdf_syntax::pdf::Pdf& pdf);

// The packet as UTF-8 text: UTF-8 as stored (a leading EF BB BF dropped);
// UTF-16 or UTF-32, big- or little-endian, told by the byte-order mark or,
// without one, by the zero bytes around the first "<" (00 3C, 3C 00,
// 00 00 00 3C, 3C 00 00 00, at the place of a code unit counted from the
// packet's first byte), transcoded with unpaired surrogates and
// values beyond Unicode as U+FFFD and a cut-off last unit dropped. None
// when the bytes are none of these (not valid UTF-8, no zero bytes to tell
// a wider form).
std::optional<std::string> xmp_packet_text(pdf_syntax::Bytes packet);

// How the packet was written, as `xmp_packet_text` tells it.
enum class XmpEncoding : std::uint8_t { Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le };
std::optional<XmpEncoding> xmp_packet_encoding(pdf_syntax::Bytes packet);

// The value of the element form "<name>value</name>", trimmed and
// entity-decoded; an opening tag with attributes does not match.
std::optional<std::string> extract_xmp_value(std::string_view text, std::string_view name);

// The value of the attribute form name="value" (else name='value'),
// trimmed and entity-decoded. The name is matched as a plain substring, so
// "pdfaid:part" also matches the tail of "xpdfaid:part=".
std::optional<std::string> extract_xmp_attr(std::string_view text, std::string_view name);

// The first item of a language alternative: inside the first
// "<property>" ... "</property>", the text of the first rdf:li, whatever its
// xml:lang, trimmed and entity-decoded. The closing tag is searched from the
// start of the text.
std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view property);

// Every stretch between an `open` pattern and the next `close` pattern,
// untrimmed, found one at a time as the caller asks: a caller that stops
// after the first stretch has searched only up to it.
class XmlElementValues {
public:
    XmlElementValues(std::string_view text, std::string_view open, std::string_view close)
        : text_(text), open_(open), close_(close) {}

    // The next stretch; none once either pattern is not found.
    std::optional<std::string_view> next();
    // Where the next search starts.
    std::size_t position() const { return pos_; }

    class iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(XmlElementValues* owner) : owner_(owner) { advance(); }
        std::string_view operator*() const { return current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.owner_ == nullptr; }

    private:
        void advance() {
            if (auto next = owner_->next()) {
                current_ = *next;
            } else {
                owner_ = nullptr;
            }
        }
        XmlElementValues* owner_ = nullptr;
        std::string_view current_;
    };
    // A single pass: iterating moves this object's position.
    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() const { return {}; }

private:
    std::string_view text_;
    std::string_view open_;
    std::string_view close_;
    std::size_t pos_ = 0;
    bool done_ = false;
};

inline XmlElementValues find_xml_element_values(std::string_view text, std::string_view open, std::string_view close) {
    return XmlElementValues(text, open, close);
}

// "&amp;", "&lt;", "&gt;", "&apos;" and "&quot;" replaced in one left-to-right
// pass (so "&amp;lt;" gives "&lt;"); numeric references and any other "&"
// stay as written.
std::string decode_xml_entities(std::string_view text);

// A PDF text string for the language values of the structure rules: valid
// UTF-8 as it stands; otherwise, after FE FF, strict UTF-16BE (none for an
// unpaired surrogate); otherwise none.
std::optional<std::string> decode_pdf_string(pdf_syntax::Bytes bytes);

// A document-information string: after FE FF, strict UTF-16BE (none for an
// unpaired surrogate); otherwise valid UTF-8 as it stands; otherwise
// PDFDocEncoding, none when a byte is a code the encoding leaves undefined.
std::optional<std::string> decode_pdf_info_string(pdf_syntax::Bytes bytes);

// The identification claim: pdfaid:part as a number (element form, else
// attribute form) and pdfaid:conformance as written, absent when missing.
struct PdfaIdentification {
    std::uint8_t part = 0;
    std::optional<std::string> conformance;
    friend bool operator==(const PdfaIdentification&, const PdfaIdentification&) = default;
};

// The claim of a packet, read before any rule runs: none when the packet is
// not text (`xmp_packet_text`), has a closing tag without an opening one,
// or has no pdfaid:part that reads as an unsigned 8-bit decimal (an
// optional "+", digits alone, 0 to 255). The part is not compared with the
// known parts here.
std::optional<PdfaIdentification> parse_xmp_pdfa_lenient(pdf_syntax::Bytes packet);

// Whether some closing tag "</name>" (name trimmed; empty names and those
// starting with "?" or "!" skipped; the walk ends at a "</" without a ">")
// has no opening tag anywhere: "<name>", or the first "<name" followed by a
// space, tab, line feed or carriage return. Neither order nor nesting is
// checked. The opening tags are indexed in one pass over the text, so a
// packet of megabytes with many closing tags is answered in linear time.
bool xmp_has_mismatched_close_tags(std::string_view text);

}  // namespace pdf_compliance::check
