// The signature readers and validation on untrusted bytes. The first byte
// selects: 0 a CMS SignedData, 1 an X.509 certificate (and a Name from its
// bytes), 2 a whole file opened and every signature in it validated
// (without trust anchors, so no file is read).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "folivane_sign/cms.hpp"
#include "folivane_sign/validate_signatures.hpp"
#include "folivane_sign/x509.hpp"
#include "pdf_syntax/pdf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            if (auto cms = folivane_sign::cms::CmsSignedData::from_der(input)) {
                // The signer found is one of the certificates read.
                if (cms->signer_index && *cms->signer_index >= cms->certificates.size()) std::abort();
            }
            break;
        case 1:
            (void)folivane_sign::x509::X509Certificate::from_der(input);
            (void)folivane_sign::x509::parse_name(input);
            break;
        default: {
            auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(input));
            if (!pdf) break;
            folivane_sign::ValidationOptions options;
            options.trust_anchor_dirs.clear();
            options.now = 1767225600;
            (void)folivane_sign::validate_signatures(*pdf, options);
            break;
        }
    }
    return 0;
}
