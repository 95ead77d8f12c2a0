// The byte-range check of a signature: where the ranges lie in the file and
// whether the digest of the bytes they cover is the one the CMS carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "folivane_sign/sig_dict.hpp"

namespace folivane_sign::byte_range {

struct ByteRangeOutcome {
    // Unsigned: the CMS has no signed attributes and no digest of its own;
    // its signature is over the covered bytes' digest itself, in `digest`.
    enum class Kind : std::uint8_t { Match, Mismatch, Failed, Unsigned };
    Kind kind = Kind::Failed;
    std::string message;               // for Failed
    std::vector<std::uint8_t> digest;  // for Unsigned

    static ByteRangeOutcome match() { return {Kind::Match, {}, {}}; }
    static ByteRangeOutcome mismatch() { return {Kind::Mismatch, {}, {}}; }
    static ByteRangeOutcome failed(std::string message) { return {Kind::Failed, std::move(message), {}}; }
    friend bool operator==(const ByteRangeOutcome&, const ByteRangeOutcome&) = default;
};

// In order: both ranges inside the file ("byte range exceeds PDF size"),
// the first from offset 0 ("byte range does not start at offset 0"), the
// second after the first ("overlapping byte ranges"), a /Contents string
// ("cannot parse CMS SignedData") that is exactly the gap between them
// ("byte range does not cover the document") and reads as a CMS (the same
// text otherwise), with a digest ("no message digest in CMS", unless the CMS has no signed
// attributes either: Unsigned) of a known algorithm ("unknown digest
// algorithm"); then the digest of the two covered slices, hashed in place,
// against the CMS's.
ByteRangeOutcome verify_byte_range_digest(std::span<const std::uint8_t> file, const std::array<std::uint64_t, 4>& range,
                                          const SigDict& sig);

}  // namespace folivane_sign::byte_range
