/*
 * Parses short scripts and compares the text form of the tree, or of the error, with an expected
 * string. The helper tree chains tokenize, parse and to_text and reports a failure of either stage
 * in the same "error: " form, so the tables mix valid and invalid scripts. Most tables fix the
 * grammar, above all where a line end may stand, and one fixes the depth limit. The remaining
 * tests leave that path: they turn nodes into path text, compare parse_script with the token-list
 * route, copy and release trees, and call the parser with a cut-off token list or a tiny stack
 * budget.
 */
#include "formcalc_interpreter/parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formcalc_interpreter/budget.hpp"

namespace {

namespace fc = formcalc_interpreter;
using fc::ast::to_text;

// The tree's text form, or "error: " and the display text.
std::string tree(std::string_view text) {
    // The whole text is tokenized before parsing starts, so a lexer error anywhere in it hides a
    // parse error that stands earlier.
    auto tokens = fc::lexer::tokenize(text);
    if (!tokens) return "error: " + tokens.error().display();
    // The parser takes over the token list; tokens must not be read after this call.
    auto list = fc::parser::parse(std::move(*tokens));
    if (!list) return "error: " + list.error().display();
    return to_text(*list);
}

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The strings are owned, not viewed, because the rows of NestingLimits are built from temporaries
// that are gone once the table is initialised.
struct TreeCase {
    std::string text;
    std::string expected;
};

// Unlike parse errors, this message carries no position, so it is the same for each construct that
// nests too deeply.
const std::string DEPTH_ERROR = "error: expression nests deeper than 64 levels";

// Statements need no separator, and a line end finishes one unless a binary operator stands before
// it. So "a +\nb" is one sum, but in "a\n+ b" the second line starts anew with a unary plus. A
// line end straight after '=' or a unary minus is an error. Assignment does not chain. null takes
// a directly following "()" with it, but in "null (1)" the parentheses form a statement of their
// own.
TEST(Parser, StatementsAndNewlines) {
    const TreeCase cases[] = {
        {"", "[]"},
        {"; only a comment\n\n// another\n", "[]"},
        {"x = 1 y = 2", "[Assign(x, 1.0), Assign(y, 2.0)]"},
        {"x =\n1", "error: Parse error at line 1, col 4: unexpected token: Newline"},
        {"a\n+ b", "[a, Positive(b)]"},
        {"a +\nb", "[Add(a, b)]"},
        {"x = y = 1", "error: Parse error at line 1, col 7: unexpected token: Assign"},
        {"- \nx", "error: Parse error at line 1, col 3: unexpected token: Newline"},
        {"throw x", "error: Parse error at line 1, col 1: unexpected token: Throw"},
        {"end", "error: Parse error at line 1, col 1: unexpected token: End"},
        {"step", "error: Parse error at line 1, col 1: unexpected token: Step"},
        {"in", "error: Parse error at line 1, col 1: unexpected token: In"},
        {"x then", "error: Parse error at line 1, col 3: unexpected token: Then"},
        {"break continue return", "[Break, Continue, Return]"},
        {"func g() do func h() do endfunc endfunc", "[FuncDecl(g, (), [FuncDecl(h, (), [])])]"},
        {"var x", "[VarDecl(x)]"},
        {"var x = 1 + 2", "[VarDecl(x, Add(1.0, 2.0))]"},
        {"var 1", "error: Parse error at line 1, col 5: expected variable name"},
        {"var\nx", "error: Parse error at line 1, col 4: expected variable name"},
        {"\"text\" null null() null (1)", "[\"text\", Null, Null, Null, 1.0]"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(tree(c.text), c.expected) << "script: " << c.text;
}

// From loosest to tightest: or, and, equality, ordering, sums, products, unary operators. Binary
// operators group to the left, so "8 / 4 / 2" is (8 / 4) / 2. Symbols and words such as '<' and lt
// share a level. A single '=' is assignment and not comparison, which is why "not a = b" assigns
// to Not(a).
TEST(Parser, Precedence) {
    const TreeCase cases[] = {
        {"1 + 2 * 3", "[Add(1.0, Mul(2.0, 3.0))]"},
        {"a or b and c", "[Or(a, And(b, c))]"},
        {"a | b & c", "[Or(a, And(b, c))]"},
        {"a & b", "[And(a, b)]"},
        {"a < b == c", "[Eq(Lt(a, b), c)]"},
        {"a lt b ne c ge d", "[Ne(Lt(a, b), Ge(c, d))]"},
        {"8 / 4 / 2", "[Div(Div(8.0, 4.0), 2.0)]"},
        {"1 - 2 - 3", "[Sub(Sub(1.0, 2.0), 3.0)]"},
        {"-2 * 3", "[Mul(Negate(2.0), 3.0)]"},
        {"not a = b", "[Assign(Not(a), b)]"},
        {"- - x", "[Negate(Negate(x))]"},
        {"not not x", "[Not(Not(x))]"},
        {"(1 + 2) * 3", "[Mul(Add(1.0, 2.0), 3.0)]"},
        {"(\n1 + 2\n)", "[Add(1.0, 2.0)]"},
        {"a <= b > c >= d", "[Ge(Gt(Le(a, b), c), d)]"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(tree(c.text), c.expected) << "script: " << c.text;
}

// In an argument list a line end may follow '(' or ',' but not come before ')', and after one an
// argument must follow, so "f(\n)" fails. A name reached by single dots and indexes becomes one
// string when called, as in "a.b.c[1].d", whereas "a..b" is not callable and the "(1)" after it is
// a new statement. Neither a call nor a parenthesised expression takes a further accessor.
TEST(Parser, CallsAndAccessors) {
    // An index is fixed while parsing. A number literal is cut to an integer, 2.9 to 2, and one
    // too large stops at the 64-bit maximum; '*' is kept apart; i, -1 and 1+1 all give 0. When no
    // plain name follows a dot, the error points at the dot: "a.if" fails at column 2, not 3.
    const TreeCase cases[] = {
        {"f()", "[FuncCall(\"f\")]"},
        {"f(a,\nb)", "[FuncCall(\"f\", a, b)]"},
        {"f(\na)", "[FuncCall(\"f\", a)]"},
        {"f(a\n)", "error: Parse error at line 1, col 4: expected RParen, got Newline"},
        {"f(\n)", "error: Parse error at line 2, col 1: unexpected token: RParen"},
        {"f\n(1)", "[f, 1.0]"},
        {"f(a = 1)", "error: Parse error at line 1, col 5: expected RParen, got Assign"},
        {"f(a, b", "error: Parse error at line 1, col 7: expected RParen, got Eof"},
        {"f(a b)", "error: Parse error at line 1, col 5: expected RParen, got Ident(\"b\")"},
        {"a.b.c(1).d", "error: Parse error at line 1, col 9: unexpected token: Dot"},
        {"a.b.c(1)", "[FuncCall(\"a.b.c\", 1.0)]"},
        {"a.b(1)", "[FuncCall(\"a.b\", 1.0)]"},
        {"(a).b(1)", "error: Parse error at line 1, col 4: unexpected token: Dot"},
        {"f().x", "error: Parse error at line 1, col 4: unexpected token: Dot"},
        {"a[2.9]", "[IndexAccess(a, 2)]"},
        {"a[i]", "[IndexAccess(a, 0)]"},
        {"a[-1]", "[IndexAccess(a, 0)]"},
        {"a[1+1]", "[IndexAccess(a, 0)]"},
        {"a[*]", "[IndexAccess(a, *)]"},
        {"a[1e300]", "[IndexAccess(a, 9223372036854775807)]"},
        {"a[1", "error: Parse error at line 1, col 4: expected RBracket, got Eof"},
        {"a.b[2]..c.#d", "[MemberAccess(RecursiveDescent(IndexAccess(MemberAccess(a, b), 2), c), #d)]"},
        {"a[*].b", "[MemberAccess(IndexAccess(a, *), b)]"},
        {"a.b.c[1].d(x)", "[FuncCall(\"a.b.c[1].d\", x)]"},
        {"a..b(1)", "[RecursiveDescent(a, b), 1.0]"},
        {"a.", "error: Parse error at line 1, col 2: unexpected token: Dot"},
        {"a..", "error: Parse error at line 1, col 2: unexpected token: DotDot"},
        {"a.#", "error: Parse error at line 1, col 2: unexpected token: Dot"},
        {"a.if", "error: Parse error at line 1, col 2: unexpected token: Dot"},
        {"a\n.b", "error: Parse error at line 2, col 1: unexpected token: Dot"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(tree(c.text), c.expected) << "script: " << c.text;
}

// "if (" can open either the built-in conditional call or the statement, and what follows the
// parentheses settles it: "if (a) then" is a statement. With two arguments it is a call, so a
// later then is unexpected. In the statement a parenthesised condition is complete at ')', which
// is why "if (a) + 1 then" stops at the plus.
TEST(Parser, Conditionals) {
    // elseif continues the same statement and shares its endif. "else if" opens a nested statement
    // in the else branch that needs an endif of its own, so a chain with a single "else if" must
    // end in two.
    const TreeCase cases[] = {
        {"if (a, b, c)", "[FuncCall(\"If\", a, b, c)]"},
        {"IF (a,\n b)", "[FuncCall(\"If\", a, b)]"},
        {"if (a) then b endif", "[If(a, [b])]"},
        {"if (a, b) then c endif", "error: Parse error at line 1, col 11: unexpected token: Then"},
        {"if (a) then b else c endif", "[If(a, [b], Else[c])]"},
        {"if a then else endif", "[If(a, [], Else[])]"},
        {"if a then b elseif c then d elseif (e) then f else g endif",
         "[If(a, [b], ElseIf(c, [d]), ElseIf(e, [f]), Else[g])]"},
        {"if a then b else if c then d endif endif", "[If(a, [b], Else[If(c, [d])])]"},
        {"if a then b else if c then d endif", "error: Parse error at line 1, col 35: expected EndIf, got Eof"},
        {"if\n(a)\nthen\nb\nendif", "[If(a, [b])]"},
        {"if a\nthen b\nelse\nc\nendif", "[If(a, [b], Else[c])]"},
        {"if a then\n  x = 1\n  y = 2\nendif", "[If(a, [Assign(x, 1.0), Assign(y, 2.0)])]"},
        {"if a then return endif", "[If(a, [Return])]"},
        {"if a then return\nendif", "[If(a, [Return])]"},
        {"if (a) + 1 then b endif", "error: Parse error at line 1, col 8: expected Then, got Plus"},
        {"if a b endif", "error: Parse error at line 1, col 6: expected Then, got Ident(\"b\")"},
        {"if a then b", "error: Parse error at line 1, col 12: expected EndIf, got Eof"},
        {"if () then b endif", "error: Parse error at line 1, col 5: unexpected token: RParen"},
        // The statement's parenthesised condition takes no line end after
        // `(`, but one before `)`; the built-in conditional the reverse.
        {"if (\na) then b endif", "error: Parse error at line 1, col 5: unexpected token: Newline"},
        {"if (a\n) then b endif", "[If(a, [b])]"},
        {"if (\na, b)", "[FuncCall(\"If\", a, b)]"},
        {"x = if (a, b, c)", "error: Parse error at line 1, col 5: unexpected token: If"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(tree(c.text), c.expected) << "script: " << c.text;
}

// Line ends are allowed after while, for and var and before the do of a loop, but not after upto.
// A function's do may be left out; a line end after the parameter list already belongs to the
// body, so a do on the next line is an unexpected token there.
TEST(Parser, LoopsAndFunctions) {
    // A parenthesised foreach list is stored as a call to "__foreach_list" with the items as
    // arguments, none for "()"; any other source here is an accessor expression. The word to is no
    // keyword, so it lexes as a name and fails where upto or downto is due. A step appears in the
    // tree only when it was written.
    const TreeCase cases[] = {
        {"while (a) do endwhile", "[While(a, [])]"},
        {"while a do endwhile", "[While(a, [])]"},
        {"while\n(a\n)\ndo x endwhile", "[While(a, [x])]"},
        {"while a do x", "error: Parse error at line 1, col 13: expected EndWhile, got Eof"},
        {"for i = 1 upto 3 do endfor", "[For(i, 1.0, upto 3.0, [])]"},
        {"for var i = 3 downto 1 step 1 do endfor", "[For(i, 3.0, downto 1.0, step 1.0, [])]"},
        {"for\nvar\ni = 1 upto 3\ndo x endfor", "[For(i, 1.0, upto 3.0, [x])]"},
        {"for i = 1 to 3 do endfor", "error: Parse error at line 1, col 11: expected 'upto' or 'downto' in for loop"},
        {"for 1 = 1 upto 3 do endfor", "error: Parse error at line 1, col 5: expected variable name in for loop"},
        {"for i 1 upto 3 do endfor", "error: Parse error at line 1, col 7: expected Assign, got NumberLit(1.0)"},
        {"for i = 1 upto\n3 do endfor", "error: Parse error at line 1, col 15: unexpected token: Newline"},
        {"foreach v in (1, 2) do endfor", "[Foreach(v, FuncCall(\"__foreach_list\", 1.0, 2.0), [])]"},
        {"foreach v in () do endfor", "[Foreach(v, FuncCall(\"__foreach_list\"), [])]"},
        {"foreach v in a.b[*] do x endfor", "[Foreach(v, IndexAccess(MemberAccess(a, b), *), [x])]"},
        {"foreach 1 in (1) do endfor", "error: Parse error at line 1, col 9: expected variable name in foreach"},
        {"foreach v\nin (1) do endfor", "error: Parse error at line 1, col 10: expected In, got Newline"},
        {"func f(a, b) do return a + b endfunc", "[FuncDecl(f, (a, b), [Return(Add(a, b))])]"},
        {"func f(a, b) return a + b endfunc", "[FuncDecl(f, (a, b), [Return(Add(a, b))])]"},
        {"func f(a)\ndo endfunc", "error: Parse error at line 2, col 1: unexpected token: Do"},
        {"func (a) do endfunc", "error: Parse error at line 1, col 6: expected function name"},
        {"func f(a,) do endfunc", "error: Parse error at line 1, col 10: expected parameter name"},
        {"func f(1) do endfunc", "error: Parse error at line 1, col 8: expected parameter name"},
        {"func f a do endfunc", "error: Parse error at line 1, col 8: expected LParen, got Ident(\"a\")"},
        {"func f(a\n) do endfunc", "error: Parse error at line 1, col 9: expected RParen, got Newline"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(tree(c.text), c.expected) << "script: " << c.text;
}

// Each pair brackets the limit of 64 levels from both sides. With 62 parentheses or minus signs,
// the statement and the innermost operand make up the other two levels. Operator and accessor
// chains count as well, because they deepen the tree on the left: 63 additions above the first
// literal are 64 levels, and one more fails.
TEST(Parser, NestingLimits) {
    const TreeCase cases[] = {
        {repeated("(", 62) + "1" + repeated(")", 62), "[1.0]"},
        {repeated("(", 63) + "1" + repeated(")", 63), DEPTH_ERROR},
        {repeated("-", 62) + "1", "[" + repeated("Negate(", 62) + "1.0" + repeated(")", 62) + "]"},
        {repeated("-", 63) + "1", DEPTH_ERROR},
        {"1" + repeated(" + 1", 63), "[" + repeated("Add(", 63) + "1.0" + repeated(", 1.0)", 63) + "]"},
        {"1" + repeated(" + 1", 64), DEPTH_ERROR},
        {"a" + repeated(".b", 63), "[" + repeated("MemberAccess(", 63) + "a" + repeated(", b)", 63) + "]"},
        {"a" + repeated(".b", 64), DEPTH_ERROR},
        // Nested blocks: each statement inside a body is one level of descent
        // more, and the innermost name is an operand below its statement.
        {repeated("while a do ", 62) + "x" + repeated(" endwhile", 62),
         "[" + repeated("While(a, [", 62) + "x" + repeated("])", 62) + "]"},
        {repeated("while a do ", 63) + "x" + repeated(" endwhile", 63), DEPTH_ERROR},
        // «else if» chains are statements too.
        {"if a then" + repeated(" else if a then", 62) + repeated(" endif", 63),
         "[If(a, []" + repeated(", Else[If(a, []", 62) + repeated(")]", 62) + ")]"},
        {"if a then" + repeated(" else if a then", 63) + repeated(" endif", 64), DEPTH_ERROR},
    };
    // The scripts run to hundreds of characters, so a failure shows just the first 80.
    for (const TreeCase& c : cases) EXPECT_EQ(tree(c.text), c.expected) << "script: " << c.text.substr(0, 80);
}

// Names, members, indexes and descents are written back in source form, using the index stored in
// the tree and not the one typed, so 1e300 comes back as 9223372036854775807. A sum or a call has
// no path and gives "<expr>".
TEST(Parser, SomPathTexts) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a.b[2]..c.#d", "a.b[2]..c.#d"},       {"a[*].b", "a[*].b"}, {"x", "x"},
        {"a[1e300]", "a[9223372036854775807]"}, {"1 + 2", "<expr>"},  {"f(1)", "<expr>"},
    };
    for (const auto& [text, path] : cases) {
        auto list = fc::parser::parse_script(text);
        // Each script must hold exactly one statement, which also makes front() below valid.
        ASSERT_TRUE(list && list->size() == 1) << text;
        EXPECT_EQ(fc::parser::expr_to_som_path(list->front()), path) << text;
    }
    // A negative position prints with its sign.
    fc::ast::Expr node = fc::ast::IndexAccess{fc::ast::Node(fc::ast::Ident{"a"}), fc::ast::IndexSpec::at(-3)};
    // The node is built by hand because parsing "a[-1]" stores position 0.
    EXPECT_EQ(fc::parser::expr_to_som_path(node), "a[-3]");
}

// parse_script takes the text itself, while tree parses a finished token list; both must give the
// same tree or the same error. The rows include lexer errors after valid tokens, a parse error,
// and nesting beyond the depth limit.
TEST(Parser, StreamedParseAgreesWithTokenList) {
    const std::string scripts[] = {
        "x = 1 y = 2",
        "if (a, b) then c endif",
        "if (a) then b endif\n\"s\" & t",
        "x = 1 @",
        "(((1 +",
        repeated("(", 70) + "1",
        "foreach v in (1, 2\n, 3) do x = x + v endfor",
        "a.b.c(1, if (x, y)) ; comment",
        "\"unterminated",
        // The backtrack of the built-in conditional over many tokens: the
        // streamed parse must keep what it reads again.
        "if (" + repeated("a + ", 40) + "a) then " + repeated("x = \"long text to move\" ", 300) + "endif",
    };
    for (const std::string& s : scripts) {
        auto streamed = fc::parser::parse_script(s);
        const std::string whole = tree(s);
        // Error texts include the position where there is one, so this comparison also catches a
        // streamed parse that fails at a different place.
        EXPECT_EQ(streamed ? to_text(*streamed) : "error: " + streamed.error().display(), whole) << s.substr(0, 60);
    }
}

// Releasing the source must leave the copy whole, which would fail if the two lists shared nodes.
// The script mixes a function, both branches of a conditional, an index and a call so that several
// node types are copied.
TEST(Parser, TreesCopyDeeply) {
    auto list = fc::parser::parse_script("func f(a) do if a then x = a.b[1] else y = f(a - 1) endif endfunc");
    ASSERT_TRUE(list);
    fc::ast::ExprList copy = *list;
    EXPECT_EQ(to_text(copy), to_text(*list));
    // The original is given up here, so the last check compares the copy with a literal instead of
    // with *list.
    fc::ast::release_flat(std::move(*list));
    EXPECT_EQ(to_text(copy),
              "[FuncDecl(f, (a), [If(a, [Assign(x, IndexAccess(MemberAccess(a, b), 1))], "
              "Else[Assign(y, FuncCall(\"f\", Sub(a, 1.0)))])])]");
}

TEST(Parser, ReadingPastTheEndIsEof) {
    // A list without its Eof still ends cleanly, at position 0:0.
    auto tokens = fc::lexer::tokenize("f(");
    ASSERT_TRUE(tokens);
    // Drops the Eof and leaves the name and the open parenthesis. The parser then looks for an
    // argument past the end; real positions start at 1, so 0:0 marks an Eof that was not in the
    // list.
    tokens->pop_back();
    auto list = fc::parser::parse(std::move(*tokens));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().display(), "Parse error at line 0, col 0: unexpected token: Eof");
}

TEST(Parser, StackBudgetIsChecked) {
    // A budget smaller than one statement's frames trips at the next statement.
    auto tokens = fc::lexer::tokenize("if a then if b then c endif endif");
    ASSERT_TRUE(tokens);
    // The budget is passed in as 1 byte, so two nested conditionals are enough to exceed it, far
    // below the 64-level limit. The checks on kind and message make sure the stack limit was the
    // one that stopped the parse.
    auto list = fc::parser::detail::parse_with_stack_budget(std::move(*tokens), 1);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, fc::error::FormCalcError::Kind::StackBudget);
    EXPECT_EQ(list.error().display(), "evaluation needs more than 1 bytes of stack");
}

}  // namespace
