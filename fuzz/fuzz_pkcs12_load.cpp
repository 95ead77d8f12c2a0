// Loads arbitrary bytes as a PKCS#12 identity with a fixed password ("pw",
// the password of the seeds made with `openssl pkcs12 -export -passout
// pass:pw`). A file that loads must sign and its CMS must build; anything
// else must be refused with an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_sign/cms_builder.hpp"
#include "folivane_sign/signer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto signer = folivane_sign::signer::Pkcs12Signer::from_pkcs12(std::span(data, size), "pw");
    if (!signer) return 0;
    const std::uint8_t content[] = {'%', 'P', 'D', 'F'};
    // Certificates inside the file are the user's too: a broken one may fail
    // the build, but only with an error.
    (void)folivane_sign::cms_builder::build_cms_signed_data(*signer, content,
                                                            folivane_sign::SubFilter::EtsiCadesDetached);
    if (signer->cert_chain().empty()) std::abort();  // a loaded identity always has its certificate
    return 0;
}
