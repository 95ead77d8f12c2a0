// The FormCalc parser: tokens to the statement list of ast.hpp.
//
// Recursive descent without error recovery: the first error ends the parse.
// Four guards bound what a hostile script can make it do: every statement's
// tree is at most 64 high, at most 64 statement, operand and prefix parses
// are active at once, the finished list is at most 64 deep, and one parse
// uses at most 524,288 bytes of native stack. The calling thread needs at
// least 2 MiB of stack; with less than 1 MiB left below the call the parse
// refuses with StackBudget (see budget.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formcalc_interpreter/ast.hpp"
#include "formcalc_interpreter/error.hpp"
#include "formcalc_interpreter/lexer.hpp"

namespace formcalc_interpreter::parser {

using ParseResult = std::expected<ast::ExprList, error::FormCalcError>;

// The top-level statements in source order, or the first error. The token
// list should end in Eof (reading past its end reads Eof at line 0, col 0).
ParseResult parse(std::vector<lexer::Token> tokens);

// Tokenises and parses a script with the same result as tokenize followed by
// parse. A script above 64 KiB is read twice instead: a first pass finds any
// lexical error, a second feeds the parser token by token, keeping only the
// few tokens it looks at, so a large hostile script that fails early in the
// parse costs no token list.
ParseResult parse_script(std::string_view text);

// The text form of an accessor chain: «a.b[2]..c.#d», «a[*]»; "<expr>" for a
// node that is no chain.
std::string expr_to_som_path(const ast::Expr& expr);

namespace detail {
// parse with another stack budget, so that the budget check can be tested
// without a 512 KiB deep recursion.
ParseResult parse_with_stack_budget(std::vector<lexer::Token> tokens, std::size_t stack_budget);
}  // namespace detail

}  // namespace formcalc_interpreter::parser
