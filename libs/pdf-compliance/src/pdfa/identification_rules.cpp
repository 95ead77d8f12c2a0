#include "pdfa/identification_rules.hpp"

#include <fmt/format.h>

#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/xmp_text.hpp"

namespace pdf_compliance::pdfa::rules {

namespace {

std::optional<pdf_syntax::object::Dict> catalog_of(const pdf_syntax::pdf::Pdf& pdf) {
    const auto root = pdf.xref().root_ref();
    if (!root) return std::nullopt;
    return pdf.xref().get<pdf_syntax::object::Dict>(*root);
}

}  // namespace

std::string_view metadata_tag(std::uint8_t part) { return part == 1 ? "6.7.2" : part == 4 ? "6.5.2" : "6.6.2.1"; }

std::string_view identification_tag(std::uint8_t part) { return part == 1 ? "6.7.11" : part == 4 ? "6.5.2" : "6.6.4"; }

void metadata_stream_filter(Run& run) {
    const auto catalog = catalog_of(run.pdf);
    if (!catalog) return;
    const auto stream = catalog->get<pdf_syntax::object::Stream>("Metadata");
    if (stream && stream->dict().contains_key("Filter")) {
        check::error(run.issues, "6.7.2", "XMP metadata stream dictionary contains /Filter key (not permitted)");
    }
}

void identification_claim(Run& run) {
    const auto packet = check::get_xmp_metadata(run.pdf);
    if (!packet) {
        check::error(run.issues, metadata_tag(run.part), NO_XMP_METADATA);
        const auto catalog = catalog_of(run.pdf);
        if (catalog && catalog->contains_key("Metadata") &&
            pdf_syntax::as_text(run.pdf.data().bytes()).find("/Info") != std::string_view::npos) {
            check::error(run.issues, "6.7.3", "XMP Metadata stream pointer is corrupt (does not resolve to a stream)");
        }
        return;
    }
    const auto claim = check::parse_xmp_pdfa_lenient(*packet);
    const std::string_view tag = identification_tag(run.part);
    if (!claim) {
        check::error(run.issues, tag, "XMP metadata missing pdfaid:part");
        return;
    }
    if (claim->part != run.part) {
        check::error(run.issues, tag,
                     fmt::format("XMP pdfaid:part={} does not match expected {}", claim->part, run.part));
    }
    const std::string_view conformance = claim->conformance ? std::string_view(*claim->conformance) : "";
    if (conformance != run.letter) {
        check::error(run.issues, tag,
                     fmt::format("XMP pdfaid:conformance={} does not match expected {}", conformance, run.letter));
    }
}

void encryption(Run& run) {
    if (check::is_encrypted_cached(run.pdf, run.cache)) check::error(run.issues, ENCRYPTION_TAG, ENCRYPTED);
}

}  // namespace pdf_compliance::pdfa::rules
