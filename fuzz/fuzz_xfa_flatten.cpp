// The XFA flattener over arbitrary input, a PDF or an XDP text as it comes
// (a last byte of 0x01 after an XDP asks for the scripts too). Every input
// ends in an error or in a static PDF that our reader loads again, with the
// page count the flatten reported, no /AcroForm and no /NeedsRendering.
//
// fontconfig loads its configuration once per process, on the first match,
// and keeps it for the process. Its patterns hold their element arrays as an
// offset from the pattern, not as a pointer, so LeakSanitizer counts the
// arrays of the configuration's own patterns as lost: 256 + 32 bytes from
// the <rejectfont><pattern> of Debian's 70-no-bitmaps.conf, reported at the
// first leak check of the run, whichever input triggers it. The
// configuration is therefore loaded, and one match made, before any input,
// with leak detection off while it is; every later match is checked in full.
// The reader's parallel loops start the pool's workers once per process too,
// which a leak check in the middle of a run must not count against its
// input: they are started in the same set-up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_XFA_FLATTEN_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define FUZZ_XFA_FLATTEN_LSAN 1
#endif
#endif
#if defined(FUZZ_XFA_FLATTEN_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

#include "folivane_objkit/document.hpp"
#include "folivane_support/parallel.hpp"
#include "fontconfig_leak.hpp"
#include "pdf_xfa/flatten.hpp"
#include "pdf_xfa/flatten_pdf.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#if defined(FUZZ_XFA_FLATTEN_LSAN)
    const __lsan::ScopedDisabler once_per_process_setup;
#endif
    (void)pdf_xfa::flatten::fontconfig_match(pdf_xfa::flatten::FontKey{"Helvetica", false, false});
    folivane_support::parallel::for_ranges(256, 1, [](std::size_t, std::size_t) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    pdf_xfa::flatten::FlattenOptions options;
    if (size > 1 && data[0] == '<' && data[size - 1] == 0x01) {
        options.scripts = pdf_xfa::flatten::ScriptMode::BestEffort;
        bytes = bytes.first(size - 1);
    }
    auto outcome = pdf_xfa::flatten::flatten_xfa_with_outcome(bytes, options);
    if (!outcome) {
        if (outcome.error().display().empty()) std::abort();
        return 0;
    }
    if (outcome->pages == 0 || outcome->pdf.size() < 8) std::abort();
    auto loaded = folivane_objkit::document::Document::load_mem(outcome->pdf);
    if (!loaded) std::abort();
    if (loaded->get_pages().size() != outcome->pages) std::abort();
    auto catalog = loaded->catalog();
    if (!catalog || (*catalog)->has("AcroForm") || (*catalog)->has("NeedsRendering")) std::abort();
    return 0;
}
