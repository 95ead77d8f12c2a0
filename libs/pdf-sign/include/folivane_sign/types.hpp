// Enumerations shared by signing and signature validation.
#pragma once

#include <cstdint>

namespace folivane_sign::types {

// The digest a CMS signature names; `Unknown` for any OID not listed.
enum class DigestAlgorithm : std::uint8_t { Sha1, Sha256, Sha384, Sha512, Unknown };

// The /SubFilter of a signature dictionary.
enum class SubFilter : std::uint8_t {
    AdbePkcs7Detached,
    AdbePkcs7Sha1,
    AdbeX509RsaSha1,
    EtsiCadesDetached,
    EtsiRfc3161,
};

}  // namespace folivane_sign::types

namespace folivane_sign {
using types::DigestAlgorithm;
using types::SubFilter;
}  // namespace folivane_sign
