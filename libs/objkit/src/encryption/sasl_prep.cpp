// SASLprep (RFC 4013) of revision 5 and 6 passwords through ICU's stringprep
// profile.
#include <unicode/parseerr.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <limits>
#include <string>
#include <vector>

#include "encryption/primitives.hpp"
#include "folivane_objkit/encryption/algorithms.hpp"

namespace folivane_objkit::encryption::algorithms {

namespace {

using Kind = DecryptionError::Kind;

// True for empty text too. SASLprep leaves the characters from 0x20 to 0x7E as they are, so such
// passwords can skip ICU.
bool printable_ascii(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

// Null when ICU cannot open the profile. That result is kept as well, so later calls do not try
// again.
const UStringPrepProfile* saslprep_profile() {
    // Opened once; a profile is immutable and may be used from any thread.
    static const UStringPrepProfile* profile = [] {
        UErrorCode status = U_ZERO_ERROR;
        UStringPrepProfile* p = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
        return U_SUCCESS(status) ? p : nullptr;
    }();
    return profile;
}

// A UTF-16 buffer that is wiped when it goes away.
struct WipedUnits {
    std::vector<UChar> units;
    // Covers every way out of the function, the early error returns included.
    ~WipedUnits() { detail::cleanse(units); }
};

// Builds the error for one character. U+FFFD stands in where no particular character can be named.
DecryptionError prohibited(char32_t c) {
    return DecryptionError::from_string_prep({StringPrepError::Kind::ProhibitedCharacter, c});
}

}  // namespace

std::expected<SecretBytes, DecryptionError> PasswordAlgorithm::sanitize_password_r6(std::string_view password) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    // This path needs no profile, so ASCII passwords work even where ICU's data cannot be opened.
    if (printable_ascii(password)) return SecretBytes(bytes);
    // ICU counts in 32-bit signed integers; the casts of password.size() below depend on this
    // bound.
    if (password.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
        return std::unexpected(prohibited(U'\uFFFD'));
    }
    const UStringPrepProfile* profile = saslprep_profile();
    if (profile == nullptr) return std::unexpected(Kind::UnsupportedEncryption);

    // Bytes that are not UTF-8 become U+FFFD, which the profile prohibits.
    UErrorCode status = U_ZERO_ERROR;
    WipedUnits source;
    // UTF-8 never needs more UTF-16 units than it has bytes: two bytes of "é" give one unit, a
    // four-byte character gives two. One more unit leaves room for the terminating zero.
    source.units.resize(password.size() + 1);
    std::int32_t source_length = 0;
    u_strFromUTF8WithSub(source.units.data(), static_cast<std::int32_t>(source.units.size()), &source_length,
                         password.data(), static_cast<std::int32_t>(password.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::unexpected(prohibited(U'\uFFFD'));

    // Mapping and NFKC can lengthen the text; grow once if ICU asks for more.
    WipedUnits prepared;
    // A first guess: 10 source units give room for 56.
    prepared.units.resize(static_cast<std::size_t>(source_length) * 4 + 16);
    UParseError where{};
    std::int32_t length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU functions return at once when the status already holds a failure, so it must be
        // reset for each attempt.
        status = U_ZERO_ERROR;
        // USPREP_DEFAULT refuses code points that are unassigned in the profile's Unicode version;
        // they arrive as U_STRINGPREP_UNASSIGNED_ERROR. On overflow the return value is the length
        // needed.
        length = usprep_prepare(profile, source.units.data(), source_length, prepared.units.data(),
                                static_cast<std::int32_t>(prepared.units.size()), USPREP_DEFAULT, &where, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        // Wiped first, because assign may move to a new buffer and free this one with password
        // text in it.
        detail::cleanse(prepared.units);
        prepared.units.assign(static_cast<std::size_t>(length) + 1, 0);
    }
    if (status == U_STRINGPREP_CHECK_BIDI_ERROR) {
        return std::unexpected(
            DecryptionError::from_string_prep({StringPrepError::Kind::ProhibitedBidirectionalText, 0}));
    }
    if (status == U_STRINGPREP_PROHIBITED_ERROR || status == U_STRINGPREP_UNASSIGNED_ERROR) {
        // ICU reports the text that follows the offending character, starting with it.
        char32_t c = 0xFFFD;
        const UChar* post = where.postContext;
        // A zero here means ICU gave no context, and U+FFFD stays as the reported character.
        if (post[0] != 0) {
            // Characters above U+FFFF take two units: DB40 DC01 is joined to U+E0001.
            if (U16_IS_LEAD(post[0]) && U16_IS_TRAIL(post[1])) {
                c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(post[0], post[1]));
            } else {
                c = post[0];
            }
        }
        return std::unexpected(prohibited(c));
    }
    // Also catches a buffer that was still too small on the second attempt.
    if (U_FAILURE(status)) return std::unexpected(prohibited(U'\uFFFD'));

    status = U_ZERO_ERROR;
    std::int32_t utf8_length = 0;
    // Measures only: with no destination, ICU reports an overflow and sets the length. Text whose
    // characters were all mapped to nothing gives length 0 and no failure.
    u_strToUTF8(nullptr, 0, &utf8_length, prepared.units.data(), length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::unexpected(prohibited(U'\uFFFD'));
    SecretBytes out(static_cast<std::size_t>(utf8_length));
    status = U_ZERO_ERROR;
    u_strToUTF8(reinterpret_cast<char*>(out.mutable_span().data()), utf8_length, nullptr, prepared.units.data(), length,
                &status);
    // The buffer is exactly as long as the text, so there is no room for a terminating zero. ICU
    // answers that with a warning, and the bytes are complete.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        return std::unexpected(prohibited(U'\uFFFD'));
    }
    return out;
}

}  // namespace folivane_objkit::encryption::algorithms
