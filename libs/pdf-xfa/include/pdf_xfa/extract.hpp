// The XFA packets of a document: found under the catalog's /AcroForm /XFA
// (one stream holding a whole XDP document, or an array of name and stream
// pairs), or, in a damaged file, by scanning every stream for an XDP
// document; split into named texts.
//
// Packets are UTF-8. A packet stored in another encoding that XML parsers
// know (UTF-16 with a byte-order mark, ISO-8859-1, US-ASCII) is transcoded
// and marked with that encoding, so that nothing writes UTF-8 back into it.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"
#include "pdf_xfa/error.hpp"

namespace pdf_xfa::extract {

using error::XfaError;

struct XfaPacket {
    // The local part of the packet element's name ("xfa:datasets" gives
    // "datasets"), or the name of an array pair.
    std::string name;
    // The element's whole text, start and end tags included, byte for byte;
    // or the whole text of an array pair's string or stream.
    std::string content;
    // The encoding the packet is stored in when it is not UTF-8 ("ISO-8859-1",
    // "UTF-16LE"); the content is then a transcoded copy.
    std::optional<std::string> stored_encoding;
};

struct XfaPackets {
    // In document order; names need not be unique.
    std::vector<XfaPacket> packets;
    // The whole XDP text the packets were split from; none for an array.
    std::optional<std::string> full_xml;

    // The packet every reader takes for a name: the first "template", the
    // first "form", and for "datasets" the longest (the later one of two
    // equally long).
    const XfaPacket* template_packet() const { return first("template"); }
    const XfaPacket* form_packet() const { return first("form"); }
    const XfaPacket* datasets_packet() const;
    XfaPacket* datasets_packet() { return const_cast<XfaPacket*>(std::as_const(*this).datasets_packet()); }
    const XfaPacket* first(std::string_view name) const;
};

// A stream's data as text.
struct DecodedText {
    std::string text;
    // As `XfaPacket::stored_encoding`.
    std::optional<std::string> stored_encoding;
};

// What an extraction keeps besides the packets.
struct ExtractOptions {
    // The whole XDP text as `full_xml`. Without it the largest packet takes
    // over the text's storage, trimmed in place, so a large packet (a
    // template with a big inline image) is not held twice.
    bool keep_full_xml = true;
};

// Opens PDF bytes with the password, or the empty one when none is given;
// a document that does not open is `LoadFailed` as below.
std::expected<pdf_syntax::pdf::Pdf, XfaError> open_pdf(pdf_syntax::SharedBytes bytes,
                                                       std::optional<std::string_view> password = std::nullopt);

// Opens PDF bytes (with the password, or the empty one when none is given)
// and extracts their packets. A document that does not open is `LoadFailed`
// with the open error's debug form ("Invalid", "Decryption(PasswordProtected)",
// "TooLarge(500001, 0)").
std::expected<XfaPackets, XfaError> extract_xfa_from_bytes(pdf_syntax::SharedBytes bytes,
                                                           std::optional<std::string_view> password = std::nullopt,
                                                           ExtractOptions options = {});
std::expected<XfaPackets, XfaError> extract_xfa_from_bytes(std::vector<std::uint8_t> bytes,
                                                           std::optional<std::string_view> password = std::nullopt,
                                                           ExtractOptions options = {});

// The packets of an opened document: the /XFA entry, else the scan of every
// stream for an XDP document when the catalog cannot be read or the /XFA
// stream cannot be decoded; then a stand-alone datasets stream is added when
// the embedded datasets packet is missing or under 200 bytes.
std::expected<XfaPackets, XfaError> extract_xfa(const pdf_syntax::pdf::Pdf& pdf, ExtractOptions options = {});

// Only the /XFA entry; every miss gives none.
std::optional<XfaPackets> extract_xfa_from_acroform(const pdf_syntax::pdf::Pdf& pdf);

// A stream's data with every filter undone, as UTF-8 text (transcoded from
// the encodings above); none when it does not decode or is not valid text.
std::optional<DecodedText> decode_stream(const pdf_syntax::object::Stream& stream);

// Splits a whole XDP text into its packets; never fails (the split is
// textual: broken XML gives whatever packets can be delimited).
XfaPackets parse_xfa_xml(std::string_view text);
// The same, keeping the given text as `full_xml` instead of a copy of it
// (or, without `keep_full_xml`, handing its storage to the largest packet).
XfaPackets split_xfa_xml(std::string whole, ExtractOptions options = {});
template <class S>
requires std::same_as<S, std::string> XfaPackets parse_xfa_xml(S&& text) { return split_xfa_xml(std::move(text)); }

// Name and content pairs of an /XFA array; never fails.
XfaPackets extract_from_array(const pdf_syntax::object::Array& array);

// Whether new UTF-8 text may be written into the packet's storage:
// `WritebackFailed` "XFA packet is not UTF-8" for a transcoded packet.
std::expected<void, XfaError> check_utf8_storage(const XfaPacket& packet);

}  // namespace pdf_xfa::extract
