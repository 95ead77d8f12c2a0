/*
 * Reads the entries of a PDF signature dictionary and finds where its /Contents string lies in the
 * file. The SigDict methods look their key up in the parsed dictionary and give nothing when the
 * entry is absent or unusable. /Contents has two routes: contents_span works on the file's own
 * bytes and checks them with decode_hex_string, while contents_raw takes the parsed string, and
 * contents picks between them.
 */
#include "folivane_sign/sig_dict.hpp"

#include <algorithm>

#include "folivane_sign/string_util.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/object/array.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/string.hpp"

namespace folivane_sign::sig_dict {

using pdf_syntax::object::array::Array;
using pdf_syntax::object::name::Name;
using pdf_syntax::object::string::String;

// The text must still carry its angle brackets, so "<>" gives an empty vector and a lone "<" gives
// nothing. Whitespace and null bytes between digits are skipped; any other character that is no
// hex digit rejects the whole string.
std::optional<std::vector<std::uint8_t>> decode_hex_string(std::span<const std::uint8_t> text) {
    if (text.size() < 2 || text.front() != '<' || text.back() != '>') return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    int high = -1;
    for (std::uint8_t c : text.subspan(1, text.size() - 2)) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) {
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0) continue;
            return std::nullopt;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>((high << 4) | v));
            high = -1;
        }
    }
    // An odd digit count reads as if a 0 followed, as PDF defines hex strings: "<41 5>" gives 0x41
    // 0x50.
    if (high >= 0) out.push_back(static_cast<std::uint8_t>(high << 4));
    return out;
}

std::optional<SubFilter> sub_filter_from_name(std::string_view name) {
    if (name == "adbe.pkcs7.detached") return SubFilter::AdbePkcs7Detached;
    if (name == "adbe.pkcs7.sha1") return SubFilter::AdbePkcs7Sha1;
    if (name == "adbe.x509.rsa_sha1") return SubFilter::AdbeX509RsaSha1;
    if (name == "ETSI.CAdES.detached") return SubFilter::EtsiCadesDetached;
    if (name == "ETSI.RFC3161") return SubFilter::EtsiRfc3161;
    return std::nullopt;
}

std::optional<std::array<std::uint64_t, 4>> SigDict::byte_range() const {
    const auto array = dict_.get<Array>("ByteRange");
    if (!array) return std::nullopt;
    std::array<std::uint64_t, 4> out{};
    std::size_t count = 0;
    auto it = array->iter<std::int64_t>();
    while (auto value = it.next()) {
        // Refuses a fifth number before it is stored, so out is not written past its end, and a
        // negative one before the unsigned cast could turn it into a huge offset.
        if (count == 4 || *value < 0) return std::nullopt;
        out[count++] = static_cast<std::uint64_t>(*value);
    }
    if (count != 4) return std::nullopt;
    return out;
}

std::optional<SubFilter> SigDict::sub_filter() const {
    const auto name = dict_.get<Name>("SubFilter");
    return name ? sub_filter_from_name(name->view()) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> SigDict::contents_raw() const {
    const auto value = dict_.get<String>("Contents");
    if (!value) return std::nullopt;
    const auto bytes = value->as_bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::string> SigDict::signing_time() const {
    const auto value = dict_.get<String>("M");
    if (!value) return std::nullopt;
    return string_util::pdf_string_to_string(value->view());
}

// The pair is a half-open range into file that includes both brackets: "<ABCD>" at offset 500
// gives {500, 506}.
std::optional<std::pair<std::size_t, std::size_t>> SigDict::contents_span(std::span<const std::uint8_t> file) const {
    const auto offset = dict_.offsets().find(std::string_view("Contents"));
    if (offset == dict_.offsets().end()) return std::nullopt;
    const auto source = dict_.data().bytes();
    const std::uint8_t* at = source.data() + offset->second;
    // Only a dictionary read in place from this very buffer has file offsets.
    if (offset->second >= source.size() || at < file.data() || at >= file.data() + file.size()) return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(at - file.data());
    if (file[start] != '<') return std::nullopt;
    const auto rest = file.subspan(start);
    const auto close = std::ranges::find(rest, std::uint8_t{'>'});
    if (close == rest.end()) return std::nullopt;
    const std::size_t end = start + static_cast<std::size_t>(close - rest.begin()) + 1;
    // Decoding here tests the digits, so a value that opens with "<<" fails at its second bracket.
    if (!decode_hex_string(file.subspan(start, end - start))) return std::nullopt;
    return std::pair{start, end};
}

std::optional<std::vector<std::uint8_t>> SigDict::contents(std::span<const std::uint8_t> file) const {
    const auto span = contents_span(file);
    // Without a span in file, the string the parser already decoded stands in.
    if (!span) return contents_raw();
    return decode_hex_string(file.subspan(span->first, span->second - span->first));
}

}  // namespace folivane_sign::sig_dict
