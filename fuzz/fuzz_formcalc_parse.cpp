// Bytes as a FormCalc script: the token list and the parse from it, against
// the streamed parse, which must reach the same tree or the same error; the
// text forms of every token and tree, accessor paths, copies and release.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formcalc_interpreter/ast.hpp"
#include "formcalc_interpreter/lexer.hpp"
#include "formcalc_interpreter/parser.hpp"

namespace fc = formcalc_interpreter;

namespace {

std::string outcome(const fc::parser::ParseResult& r) {
    return r ? fc::ast::to_text(*r) : "error: " + r.error().display();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tokens = fc::lexer::tokenize(text);
    fc::parser::ParseResult whole = tokens ? fc::parser::parse(*tokens) : std::unexpected(tokens.error());
    if (tokens) {
        for (const fc::lexer::Token& t : *tokens) (void)to_string(t.kind);
    }
    const fc::parser::ParseResult streamed = fc::parser::parse_script(text);
    if (outcome(whole) != outcome(streamed)) std::abort();
    if (streamed) {
        fc::ast::ExprList copy = *streamed;
        for (const fc::ast::Expr& e : copy) (void)fc::parser::expr_to_som_path(e);
        fc::ast::release_flat(std::move(copy));
    }
    return 0;
}
