// A signature dictionary of the read side, and the entries validation reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_sign/types.hpp"
#include "pdf_syntax/object/dict.hpp"

namespace folivane_sign::sig_dict {

// The bytes of a hexadecimal string "<…>" as written in a file: white space
// passed over, an odd last digit as its high half; none when `text` is not
// one such string.
std::optional<std::vector<std::uint8_t>> decode_hex_string(std::span<const std::uint8_t> text);

// The /SubFilter name's variant; none for any other name (compared with
// case) or a value that is not a name.
std::optional<SubFilter> sub_filter_from_name(std::string_view name);

class SigDict {
public:
    explicit SigDict(pdf_syntax::object::dict::Dict dict) : dict_(std::move(dict)) {}

    // The four /ByteRange values: exactly four non-negative integers.
    std::optional<std::array<std::uint64_t, 4>> byte_range() const;
    std::optional<SubFilter> sub_filter() const;
    // The bytes of the /Contents string.
    std::optional<std::vector<std::uint8_t>> contents_raw() const;
    // /M decoded as a text string, as written.
    std::optional<std::string> signing_time() const;
    // Where the /Contents string lies in `file`: from its "<" to just after
    // its ">". None when the dictionary is not read straight from that file
    // (an object stream) or the value is not a hexadecimal string.
    std::optional<std::pair<std::size_t, std::size_t>> contents_span(std::span<const std::uint8_t> file) const;
    // The /Contents bytes as `file` holds them: the hexadecimal string at
    // `contents_span` decoded (never decrypted, as a signature's /Contents
    // is stored in clear), else `contents_raw`.
    std::optional<std::vector<std::uint8_t>> contents(std::span<const std::uint8_t> file) const;

    const pdf_syntax::object::dict::Dict& dict() const { return dict_; }

private:
    pdf_syntax::object::dict::Dict dict_;
};

}  // namespace folivane_sign::sig_dict

namespace folivane_sign {
using sig_dict::SigDict;
}
