// Bytes as a FormCalc script: the token list and the parse from it, against
// the streamed parse, which must reach the same tree or the same error; the
// text forms of every token and tree, accessor paths, copies and release;
// then the script runs twice, built-ins included, once with a form that
// answers every path with one value (three for the aggregates) and once
// without a form, under the interpreter's own budgets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formcalc_interpreter/ast.hpp"
#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/lexer.hpp"
#include "formcalc_interpreter/parser.hpp"

namespace fc = formcalc_interpreter;

namespace {

// Every path exists and holds the same text; writes are taken.
class FixedForm final : public fc::som_bridge::SomResolver {
public:
    fc::som_bridge::Result<std::optional<fc::value::Value>> resolve_path(std::string_view) override {
        return std::optional<fc::value::Value>(fc::value::Value::string("12.5"));
    }
    fc::som_bridge::Result<bool> assign_path(std::string_view, fc::value::Value) override { return true; }
    fc::som_bridge::Result<std::size_t> count_path_matches(std::string_view) override { return 1; }
    fc::som_bridge::Result<bool> exists_path(std::string_view) override { return true; }
    fc::som_bridge::Result<bool> add_node(std::string_view, std::string_view, fc::value::Value) override {
        return true;
    }
    fc::som_bridge::Result<bool> remove_node(std::string_view) override { return true; }
    // Aggregates over a path see three nodes.
    fc::som_bridge::Result<void> visit_values(std::string_view,
                                              const std::function<bool(fc::value::Value)>& take) override {
        for (int i = 0; i < 3 && take(fc::value::Value::number(i)); ++i) {
        }
        return {};
    }
};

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
        FixedForm form;
        fc::interpreter::Interpreter with_form;
        with_form.resolver = &form;
        if (auto v = with_form.exec(*streamed)) (void)fc::value::to_string_val(*v);
        fc::interpreter::Interpreter bare;
        if (auto v = bare.exec(*streamed)) (void)fc::value::to_string_val(*v);
    }
    return 0;
}
