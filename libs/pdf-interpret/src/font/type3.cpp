#include "pdf_interpret/font/type3.hpp"

namespace pdf_interpret::font::type3 {

std::optional<Font> load_type3(const pdf_syntax::object::Dict&, const interpret::InterpreterSettings&,
                               const cache::Cache&) {
    return std::nullopt;
}

}  // namespace pdf_interpret::font::type3
