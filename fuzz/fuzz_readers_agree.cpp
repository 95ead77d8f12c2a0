// Opens arbitrary bytes with both readers. Whatever the read side opens with
// a catalog and pages, the writable model must load with a catalog and the
// same number of pages, and its full save must read back with them all:
// otherwise an edit and a save would lose them. A disagreement stops the run, unless FOLIVANE_DISAGREEMENTS names a
// file: then each one is appended there (size, pages on both sides, what failed) and the run goes on, so that one run
// lists them all. When FOLIVANE_DISAGREEMENT_INPUTS names a folder, each disagreeing input is also written there as
// <hash>.pdf, to be looked at afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/writer.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

constexpr std::size_t LIMIT = 1 << 20;

void disagree(const std::uint8_t* data, std::size_t size, std::size_t engine_pages, const std::string& what) {
    const char* log = std::getenv("FOLIVANE_DISAGREEMENTS");
    if (log == nullptr) std::abort();
    std::FILE* out = std::fopen(log, "a");
    if (out == nullptr) std::abort();
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    std::fprintf(out, "%016llx\t%zu\t%zu\t%s\n", static_cast<unsigned long long>(hash), size, engine_pages,
                 what.c_str());
    std::fclose(out);
    if (const char* folder = std::getenv("FOLIVANE_DISAGREEMENT_INPUTS")) {
        char name[32];
        std::snprintf(name, sizeof name, "/%016llx.pdf", static_cast<unsigned long long>(hash));
        if (std::FILE* kept = std::fopen((std::string(folder) + name).c_str(), "wb")) {
            std::fwrite(data, 1, size, kept);
            std::fclose(kept);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto engine = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(pdf_syntax::Bytes(data, size)));
    if (!engine || engine->is_encrypted() || !engine->xref().root_ref()) return 0;
    const std::size_t pages = engine->pages().len();
    if (pages == 0) return 0;

    folivane_objkit::load_options::LoadOptions options;
    options.max_decompressed_size = LIMIT;
    auto doc = folivane_objkit::document::Document::load_mem_with_options({data, size}, std::move(options));
    if (!doc) {
        disagree(data, size, pages, "not loaded: " + doc.error().message());
        return 0;
    }
    const folivane_objkit::object::Object* root = doc->trailer.find("Root");
    if (root == nullptr || !root->is_reference() || !doc->get_dictionary(*root->if_reference())) {
        disagree(data, size, pages, "no catalog");
        return 0;
    }
    const std::size_t loaded = doc->get_pages().size();
    if (loaded != pages) {
        disagree(data, size, pages, "pages " + std::to_string(loaded));
        return 0;
    }
    folivane_objkit::object::Bytes saved;
    folivane_objkit::writer::VecSink sink(saved);
    if (!doc->save_internal(sink)) return 0;
    auto again = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(pdf_syntax::Bytes(saved)));
    const std::size_t kept = again ? again->pages().len() : 0;
    if (kept < pages) disagree(data, size, pages, "saved with pages " + std::to_string(kept));
    return 0;
}
