// LZWDecode over the read side's code reader: this side keeps what was
// decoded before damage (lenient) or refuses it (strict).
#include "pdf_syntax/filter/lzw_flate/lzw.hpp"

#include "filters/decoders.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::object::detail {

// The size limit holds in both modes; strict decides only whether data that stops without its end
// code is refused or kept.
std::expected<Bytes, Error> decode_lzw(std::span<const std::uint8_t> input, const Dictionary* params, std::size_t limit,
                                       bool strict, DecodeNotes& notes) {
    namespace lzw = pdf_syntax::filter::lzw_flate::lzw;
    const std::int64_t* early_param = int_param(params, "EarlyChange");
    // An integer 0 turns early change off; a missing key, another integer or a value of another
    // kind leaves it on.
    lzw::Codes r = lzw::decode_codes(input, !(early_param && *early_param == 0), limit);
    if (r.end == lzw::CodesEnd::InvalidCode) {
        folivane_support::log::warn(TARGET, "invalid code {} in LZW data", r.code);
    } else if (r.end == lzw::CodesEnd::OverCap) {
        folivane_support::log::warn(TARGET, "decompression output exceeded limit");
    }
    // Tested before the end state, so output past the limit is an error even in lenient mode.
    if (r.bytes.size() > limit) return std::unexpected(limit_exceeded(limit));
    if (r.end != lzw::CodesEnd::EndOfData) {
        if (strict) {
            return std::unexpected(
                error::InvalidStream{"LZWDecode data is truncated, corrupt or lacks its end-of-data code"});
        }
        notes.lose("LZWDecode data is truncated, corrupt or lacks its end-of-data code");
    }
    // In lenient mode the predictor is reversed over whatever bytes were recovered.
    return decode_predictor(std::move(r.bytes), params, strict, notes);
}

}  // namespace folivane_objkit::object::detail
