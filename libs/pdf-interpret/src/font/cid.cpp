#include "pdf_interpret/font/cid.hpp"

namespace pdf_interpret::font::cid {

std::optional<Font> load_type0(const pdf_syntax::object::Dict&, const interpret::InterpreterSettings&,
                               const cache::Cache&) {
    return std::nullopt;
}

}  // namespace pdf_interpret::font::cid
