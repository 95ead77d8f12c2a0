/*
 * Decides whether the bytes a PDF signature claims to cover still match the digest in its CMS. The
 * range is checked against the file size first, then the gap between its two parts against the
 * signature's /Contents, and the covered parts are hashed last, so the offsets are known to be in
 * bounds before they are used. The result is a match, a mismatch, a failure with its reason or,
 * for a CMS with nothing to compare, the computed digest for the caller.
 */
#include "folivane_sign/byte_range.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "folivane_sign/cms.hpp"
#include "folivane_sign/crypto.hpp"

namespace folivane_sign::byte_range {

ByteRangeOutcome verify_byte_range_digest(std::span<const std::uint8_t> file, const std::array<std::uint64_t, 4>& range,
                                          const SigDict& sig) {
    const auto [start1, length1, start2, length2] = range;
    const std::uint64_t size = file.size();
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    // The limit is tested by subtraction because the sum could wrap: start 2^64-1 with length 2
    // would add up to 1 and look in range.
    if (length1 > MAX - start1 || start1 + length1 > size || length2 > MAX - start2 || start2 + length2 > size)
        return ByteRangeOutcome::failed("byte range exceeds PDF size");
    if (start1 != 0) return ByteRangeOutcome::failed("byte range does not start at offset 0");
    if (start2 < start1 + length1) return ByteRangeOutcome::failed("overlapping byte ranges");

    const auto contents = sig.contents(file);
    if (!contents) return ByteRangeOutcome::failed("cannot parse CMS SignedData");
    // The uncovered gap must be this dictionary's /Contents and nothing more:
    // its place in the file when the dictionary was read there, else a hex
    // string holding the same bytes.
    const auto gap = file.subspan(length1, start2 - length1);
    bool covers = false;
    if (const auto span = sig.contents_span(file))
        covers = span->first == length1 && span->second == start2;
    else
        covers = sig_dict::decode_hex_string(gap) == contents;
    if (!covers) return ByteRangeOutcome::failed("byte range does not cover the document");

    const auto cms = cms::CmsSignedData::from_der(*contents);
    if (!cms) return ByteRangeOutcome::failed("cannot parse CMS SignedData");
    const std::vector<std::uint8_t>* expected =
        cms->message_digest ? &*cms->message_digest : (cms->encap_content ? &*cms->encap_content : nullptr);
    // Only a CMS without signed attributes may lack an expected value; its signature then applies
    // to the covered bytes directly, and the digest returned below is the input
    // verify_digest_signature takes.
    const bool unsigned_content = !expected && !cms->signed_attrs_der;
    if (!expected && !unsigned_content) return ByteRangeOutcome::failed("no message digest in CMS");
    if (cms->digest_algorithm == DigestAlgorithm::Unknown) return ByteRangeOutcome::failed("unknown digest algorithm");
    const auto digest =
        crypto::digest_two(cms->digest_algorithm, file.subspan(0, length1), file.subspan(start2, length2));
    if (digest && unsigned_content) return {ByteRangeOutcome::Kind::Unsigned, {}, *digest};
    if (digest && expected && std::ranges::equal(*digest, *expected)) return ByteRangeOutcome::match();
    return ByteRangeOutcome::mismatch();
}

}  // namespace folivane_sign::byte_range
