#include <algorithm>
#include <string_view>

#include "pdf_compliance/check/file_structure.hpp"

namespace pdf_compliance::check {

namespace {

// The bytes from a "trailer" keyword at `at` up to 2,000 bytes on, clamped
// to the file.
std::string_view trailer_window(std::string_view file, std::size_t at) {
    return file.substr(at, std::min<std::size_t>(2000, file.size() - at));
}

}  // namespace

bool is_encrypted_cached(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache) {
    const std::string_view file = pdf_syntax::as_text(pdf.data().bytes());
    if (const std::size_t last = file.rfind("trailer"); last != std::string_view::npos) {
        const std::string_view window = trailer_window(file, last);
        if (window.size() >= 8 && window.find("/Encrypt") != std::string_view::npos) return true;
    }
    return std::any_of(cache.begin(), cache.end(), [](const pdf_syntax::object::Object& object) {
        const auto* stream = object.as_stream();
        if (!stream) return false;
        const auto type = stream->dict().get<pdf_syntax::object::Name>("Type");
        return type && *type == std::string_view("XRef") && stream->dict().contains_key("Encrypt");
    });
}

}  // namespace pdf_compliance::check
