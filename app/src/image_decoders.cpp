/*
 * Connects image decoders, generated appearances, the XFA flattener and the script runtime to the
 * libraries that use them. Each installer stands alone. Those with a once_flag do their work a
 * single time however often they are called, while the annotation installer passes each call on to
 * both libraries.
 */
#include "folivane_lib/image_decoders.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "folivane_ccitt/pdf_backend.hpp"
#include "folivane_forms/missing_appearance.hpp"
#include "folivane_jbig2/pdf_backend.hpp"
#include "folivane_jpeg2000/pdf_backend.hpp"
#include "pdf_annot/generated_appearance.hpp"
#include "pdf_engine/xfa.hpp"
#include "pdf_xfa/flatten_cache.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/session_runtime.hpp"

namespace folivane_lib {

void install_image_decoders() {
    static std::once_flag once;
    // A second thread calling during the installation waits here, so all three decoders are in
    // place when either call returns.
    std::call_once(once, [] {
        folivane_ccitt::install_pdf_backend();
        folivane_jbig2::install_pdf_backend();
        folivane_jpeg2000::install_pdf_backend();
    });
}

void install_annotation_appearances() {
    pdf_annot::generated_appearance::install();
    folivane_forms::missing_appearance::install();
}

void install_xfa_flattener() {
    static std::once_flag once;
    std::call_once(once, [] {
        pdf_engine::xfa::set_flattener(
            [](const pdf_syntax::SharedBytes& bytes,
               std::string_view password) -> std::expected<pdf_syntax::SharedBytes, std::string> {
                auto flat = pdf_xfa::flatten_cache::flatten_cached(bytes.bytes(), password);
                // The flattener's signature carries errors as plain text, so the cache's own error
                // is reduced to its display text.
                if (!flat) return std::unexpected(flat.error().display());
                // The cache's copy is shared, not copied: it lives as long as
                // the document opened on it.
                const std::span<const std::uint8_t> view(**flat);
                // Copying the shared_ptr adds an owner for the buffer that view points into; the
                // view alone would not keep it alive.
                return pdf_syntax::SharedBytes(std::shared_ptr<const void>(*flat), view);
            });
    });
}

void install_xfa_script_runtime() {
    static std::once_flag once;
    std::call_once(once, [] { pdf_xfa::js_runtime::sandbox_backend::install_sandboxed_interactive_runtime(); });
}

}  // namespace folivane_lib
