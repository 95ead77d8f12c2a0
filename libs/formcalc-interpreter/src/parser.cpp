#include "formcalc_interpreter/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <folivane_support/num.hpp>
#include <initializer_list>
#include <optional>
#include <utility>

#include "children.hpp"
#include "formcalc_interpreter/budget.hpp"

namespace formcalc_interpreter::parser {

using ast::BinaryOp;
using ast::Expr;
using ast::ExprList;
using ast::Node;
using error::FormCalcError;
using lexer::Token;
using lexer::TokenTag;

namespace {

constexpr std::size_t NESTING_LIMIT = 64;
// Scripts above this size get a lexical pass of their own before the parse.
constexpr std::size_t PREVALIDATE_ABOVE = 64 * 1024;

template <class T>
using Result = std::expected<T, FormCalcError>;

// A node with the height of its tree.
struct Built {
    Expr expr;
    std::size_t height = 1;
};

// A list with the greatest height among its elements (0 when empty).
struct BuiltList {
    ExprList list;
    std::size_t height = 0;
};

// The tokens the parser looks at: a whole list, or a lexer read on demand
// with only the tokens from the oldest one still needed kept.
class TokenCursor {
public:
    explicit TokenCursor(std::vector<Token> tokens) : buf_(std::move(tokens)) {}
    explicit TokenCursor(lexer::Lexer& lexer) : lexer_(&lexer) { buf_.reserve(512); }

    Token& at(std::size_t index) {
        if (index - base_ < buf_.size()) [[likely]]
            return buf_[index - base_];
        return at_slow(index);
    }

    [[gnu::noinline]] Token& at_slow(std::size_t index) {
        while (index - base_ >= buf_.size() && lexer_ && !lexer_done_) pull();
        if (index - base_ < buf_.size()) return buf_[index - base_];
        if (lexer_ && !buf_.empty()) return buf_.back();  // the lexer's Eof
        past_end_ = Token{lexer::TokenKind{TokenTag::Eof, 0.0, {}}, 0, 0};
        return past_end_;
    }

    // Tokens before `index` are no longer needed, unless a mark holds them.
    void release_before(std::size_t index) {
        if (!lexer_ || marks_ != 0) return;
        const std::size_t drop = std::min(index - base_, buf_.size());
        if (drop < 256 || drop * 2 < buf_.size()) return;
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += drop;
    }
    void mark() { ++marks_; }
    void unmark() { --marks_; }
    // While a mark holds the tokens, a backtrack may read them again.
    bool marked() const { return marks_ != 0; }

    std::optional<FormCalcError>& lex_error() { return lex_error_; }

private:
    void pull() {
        auto token = lexer_->next();
        if (!token) {
            // The first pass saw the whole text without error, so this cannot
            // happen; should it, the parse still ends with the lexer's error.
            lex_error_ = std::move(token.error());
            lexer_done_ = true;
            buf_.push_back(Token{lexer::TokenKind{TokenTag::Eof, 0.0, {}}, 0, 0});
            return;
        }
        lexer_done_ = token->kind.tag == TokenTag::Eof;
        buf_.push_back(std::move(*token));
    }

    std::vector<Token> buf_;
    std::size_t base_ = 0;  // index of buf_[0]
    lexer::Lexer* lexer_ = nullptr;
    bool lexer_done_ = false;
    std::size_t marks_ = 0;
    Token past_end_;
    std::optional<FormCalcError> lex_error_;
};

struct OpAt {
    BinaryOp op;
    int level;  // 0 (or) to 5 (multiplicative), lowest precedence first
};

std::optional<OpAt> binary_op(TokenTag tag) {
    switch (tag) {
        case TokenTag::Or:
            return OpAt{BinaryOp::Or, 0};
        case TokenTag::And:
        case TokenTag::Amp:
            return OpAt{BinaryOp::And, 1};
        case TokenTag::Eq:
            return OpAt{BinaryOp::Eq, 2};
        case TokenTag::Ne:
            return OpAt{BinaryOp::Ne, 2};
        case TokenTag::Lt:
            return OpAt{BinaryOp::Lt, 3};
        case TokenTag::Le:
            return OpAt{BinaryOp::Le, 3};
        case TokenTag::Gt:
            return OpAt{BinaryOp::Gt, 3};
        case TokenTag::Ge:
            return OpAt{BinaryOp::Ge, 3};
        case TokenTag::Plus:
            return OpAt{BinaryOp::Add, 4};
        case TokenTag::Minus:
            return OpAt{BinaryOp::Sub, 4};
        case TokenTag::Star:
            return OpAt{BinaryOp::Mul, 5};
        case TokenTag::Slash:
            return OpAt{BinaryOp::Div, 5};
        default:
            return std::nullopt;
    }
}

class Parser {
public:
    Parser(TokenCursor& cursor, std::uintptr_t stack_base, std::size_t stack_budget)
        : cursor_(cursor), stack_base_(stack_base), stack_budget_(stack_budget) {}

    Result<ExprList> run() {
        ExprList statements;
        skip_newlines();
        while (tag() != TokenTag::Eof) {
            auto statement = parse_expr();
            if (!statement) return fail(std::move(statement.error()), statements);
            statements.push_back(std::move(statement->expr));
            skip_newlines();
        }
        if (cursor_.lex_error()) return fail(std::move(*cursor_.lex_error()), statements);
        if (deepest(statements) > NESTING_LIMIT)
            return fail(FormCalcError::expression_depth(NESTING_LIMIT), statements);
        return statements;
    }

private:
    // A depth-guarded region: entered only below the limit, left on every exit.
    class DepthGuard {
    public:
        explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
        ~DepthGuard() { --depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        std::size_t& depth_;
    };

    static Result<ExprList> fail(FormCalcError error, ExprList& built) {
        ast::release_flat(std::move(built));
        return std::unexpected(std::move(error));
    }

    // The greatest depth of the list, top-level statements at 1, walked
    // without recursion.
    static std::size_t deepest(const ExprList& list) {
        std::vector<std::pair<const Expr*, std::size_t>> work;
        for (const Expr& e : list) work.emplace_back(&e, 1);
        std::size_t deepest = 0;
        while (!work.empty()) {
            const auto [e, depth] = work.back();
            work.pop_back();
            deepest = std::max(deepest, depth);
            formcalc_interpreter::detail::visit_children(
                *e, [&](const Node& child) { work.emplace_back(child.get(), depth + 1); },
                [&](const ExprList& children) {
                    for (const Expr& c : children) work.emplace_back(&c, depth + 1);
                });
        }
        return deepest;
    }

    Token& cur() { return cursor_.at(pos_); }
    TokenTag tag() { return cur().kind.tag; }
    TokenTag tag_at(std::size_t ahead) { return cursor_.at(pos_ + ahead).kind.tag; }
    void advance() {
        ++pos_;
        cursor_.release_before(pos_);
    }
    void skip_newlines() {
        while (tag() == TokenTag::Newline) advance();
    }
    // The current token's text; moved out unless a backtrack may read it again.
    std::string take_text() {
        std::string& text = cur().kind.text;
        return cursor_.marked() ? text : std::move(text);
    }

    FormCalcError error(std::string message) {
        const Token& t = cur();
        return FormCalcError::parse(std::move(message), t.line, t.col);
    }
    std::unexpected<FormCalcError> fail_here(std::string message) { return std::unexpected(error(std::move(message))); }
    Result<void> expect(TokenTag wanted) {
        if (tag() == wanted) {
            advance();
            return {};
        }
        return fail_here(fmt::format("expected {}, got {}", lexer::tag_name(wanted), lexer::to_string(cur().kind)));
    }

    // A completed node one higher than its highest child.
    static Result<Built> finish(Expr&& expr, std::size_t child_height) {
        const std::size_t height = child_height + 1;
        if (height > NESTING_LIMIT) return std::unexpected(FormCalcError::expression_depth(NESTING_LIMIT));
        return Built{std::move(expr), height};
    }

    std::optional<FormCalcError> enter_statement() {
        if (budget::stack_used_since(stack_base_) > stack_budget_) return FormCalcError::stack_budget(stack_budget_);
        if (depth_ >= NESTING_LIMIT) return FormCalcError::expression_depth(NESTING_LIMIT);
        return std::nullopt;
    }

    Result<Built> parse_expr() {
        if (auto refused = enter_statement()) return std::unexpected(std::move(*refused));
        DepthGuard guard(depth_);
        skip_newlines();
        switch (tag()) {
            case TokenTag::Break:
                advance();
                return Built{ast::Break{}, 1};
            case TokenTag::Continue:
                advance();
                return Built{ast::Continue{}, 1};
            case TokenTag::Var:
                return parse_var();
            case TokenTag::Return:
                return parse_return();
            case TokenTag::While:
                return parse_while();
            case TokenTag::For:
                return parse_for();
            case TokenTag::Foreach:
                return parse_foreach();
            case TokenTag::Func:
                return parse_func();
            case TokenTag::If:
                return parse_if_or_conditional();
            default:
                break;
        }
        auto first = parse_or();
        if (!first || tag() != TokenTag::Assign) return first;
        advance();
        auto value = parse_or();
        if (!value) return value;
        return finish(ast::Assign{Node(std::move(first->expr)), Node(std::move(value->expr))},
                      std::max(first->height, value->height));
    }

    Result<Built> parse_var() {
        advance();
        if (tag() != TokenTag::Ident) return fail_here("expected variable name");
        ast::VarDecl decl{take_text(), std::nullopt};
        advance();
        if (tag() != TokenTag::Assign) return Built{std::move(decl), 1};
        advance();
        auto init = parse_or();
        if (!init) return init;
        decl.init = Node(std::move(init->expr));
        return finish(std::move(decl), init->height);
    }

    Result<Built> parse_return() {
        advance();
        switch (tag()) {
            case TokenTag::Else:
            case TokenTag::ElseIf:
            case TokenTag::End:
            case TokenTag::EndFor:
            case TokenTag::EndFunc:
            case TokenTag::EndIf:
            case TokenTag::EndWhile:
            case TokenTag::Eof:
            case TokenTag::Newline:
                return Built{ast::Return{}, 1};
            default:
                break;
        }
        auto value = parse_or();
        if (!value) return value;
        return finish(ast::Return{Node(std::move(value->expr))}, value->height);
    }

    // «( expression )» when a parenthesis follows, else an expression.
    Result<Built> parse_condition() {
        if (tag() != TokenTag::LParen) return parse_or();
        advance();
        auto cond = parse_or();
        if (!cond) return cond;
        skip_newlines();
        if (auto ok = expect(TokenTag::RParen); !ok) return std::unexpected(std::move(ok.error()));
        return cond;
    }

    Result<BuiltList> parse_sequence(std::initializer_list<TokenTag> terminators) {
        const auto at_end = [&] { return std::ranges::find(terminators, tag()) != terminators.end(); };
        BuiltList out;
        skip_newlines();
        if (at_end()) return out;
        for (;;) {
            auto statement = parse_expr();
            if (!statement) return std::unexpected(std::move(statement.error()));
            out.height = std::max(out.height, statement->height);
            out.list.push_back(std::move(statement->expr));
            skip_newlines();
            if (at_end() || tag() == TokenTag::Eof) return out;
        }
    }

    Result<BuiltList> child(TokenTag terminator) { return parse_sequence({terminator}); }

    Result<Built> parse_while() {
        advance();
        skip_newlines();
        auto cond = parse_condition();
        if (!cond) return cond;
        skip_newlines();
        if (auto ok = expect(TokenTag::Do); !ok) return std::unexpected(std::move(ok.error()));
        auto body = child(TokenTag::EndWhile);
        if (!body) return std::unexpected(std::move(body.error()));
        if (auto ok = expect(TokenTag::EndWhile); !ok) return std::unexpected(std::move(ok.error()));
        return finish(ast::While{Node(std::move(cond->expr)), std::move(body->list)},
                      std::max(cond->height, body->height));
    }

    Result<Built> parse_for() {
        advance();
        skip_newlines();
        if (tag() == TokenTag::Var) {
            advance();
            skip_newlines();
        }
        if (tag() != TokenTag::Ident) return fail_here("expected variable name in for loop");
        ast::For loop;
        loop.var = take_text();
        advance();
        if (auto ok = expect(TokenTag::Assign); !ok) return std::unexpected(std::move(ok.error()));
        auto start = parse_or();
        if (!start) return start;
        if (tag() == TokenTag::Upto || tag() == TokenTag::Downto) {
            loop.upto = tag() == TokenTag::Upto;
            advance();
        } else {
            return fail_here("expected 'upto' or 'downto' in for loop");
        }
        auto end = parse_or();
        if (!end) return end;
        std::size_t height = std::max(start->height, end->height);
        loop.start = Node(std::move(start->expr));
        loop.end = Node(std::move(end->expr));
        if (tag() == TokenTag::Step) {
            advance();
            auto step = parse_or();
            if (!step) return step;
            height = std::max(height, step->height);
            loop.step = Node(std::move(step->expr));
        }
        skip_newlines();
        if (auto ok = expect(TokenTag::Do); !ok) return std::unexpected(std::move(ok.error()));
        auto body = child(TokenTag::EndFor);
        if (!body) return std::unexpected(std::move(body.error()));
        if (auto ok = expect(TokenTag::EndFor); !ok) return std::unexpected(std::move(ok.error()));
        loop.body = std::move(body->list);
        return finish(std::move(loop), std::max(height, body->height));
    }

    Result<Built> parse_foreach() {
        advance();
        skip_newlines();
        if (tag() != TokenTag::Ident) return fail_here("expected variable name in foreach");
        ast::Foreach loop;
        loop.var = take_text();
        advance();
        if (auto ok = expect(TokenTag::In); !ok) return std::unexpected(std::move(ok.error()));
        Result<Built> list = [&]() -> Result<Built> {
            if (tag() != TokenTag::LParen) return parse_or();
            auto items = parse_arguments();
            if (!items) return std::unexpected(std::move(items.error()));
            return finish(ast::FuncCall{"__foreach_list", std::move(items->list)}, items->height);
        }();
        if (!list) return list;
        skip_newlines();
        if (auto ok = expect(TokenTag::Do); !ok) return std::unexpected(std::move(ok.error()));
        auto body = child(TokenTag::EndFor);
        if (!body) return std::unexpected(std::move(body.error()));
        if (auto ok = expect(TokenTag::EndFor); !ok) return std::unexpected(std::move(ok.error()));
        loop.list = Node(std::move(list->expr));
        loop.body = std::move(body->list);
        return finish(std::move(loop), std::max(list->height, body->height));
    }

    Result<Built> parse_func() {
        advance();
        if (tag() != TokenTag::Ident) return fail_here("expected function name");
        ast::FuncDecl decl;
        decl.name = take_text();
        advance();
        if (auto ok = expect(TokenTag::LParen); !ok) return std::unexpected(std::move(ok.error()));
        if (tag() != TokenTag::RParen) {
            for (;;) {
                if (tag() != TokenTag::Ident) return fail_here("expected parameter name");
                decl.params.push_back(take_text());
                advance();
                if (tag() != TokenTag::Comma) break;
                advance();
            }
        }
        if (auto ok = expect(TokenTag::RParen); !ok) return std::unexpected(std::move(ok.error()));
        if (tag() == TokenTag::Do) advance();
        auto body = child(TokenTag::EndFunc);
        if (!body) return std::unexpected(std::move(body.error()));
        if (auto ok = expect(TokenTag::EndFunc); !ok) return std::unexpected(std::move(ok.error()));
        decl.body = std::move(body->list);
        return finish(std::move(decl), body->height);
    }

    // The built-in conditional «if (a, b, ...)» with two or more arguments,
    // else the if statement read again from `if`.
    Result<Built> parse_if_or_conditional() {
        if (tag_at(1) == TokenTag::LParen) {
            const std::size_t mark = pos_;
            const std::size_t depth = depth_;
            cursor_.mark();
            advance();
            const bool line_end_after_paren = tag_at(1) == TokenTag::Newline;
            auto args = parse_arguments();
            cursor_.unmark();
            if (args && args->list.size() >= 2) return finish(ast::FuncCall{"If", std::move(args->list)}, args->height);
            // «if (c) then»: the one argument read is the condition the
            // statement would read again from `(` (unless a line end follows
            // `(`, where the two rules differ), so it is kept.
            if (args && args->list.size() == 1 && !line_end_after_paren)
                return parse_if(Built{std::move(args->list.front()), args->height});
            pos_ = mark;
            depth_ = depth;
        }
        return parse_if();
    }

    // From `if`, or with `condition` already read, from after its `)`.
    Result<Built> parse_if(std::optional<Built> condition = std::nullopt) {
        Result<Built> cond = [&]() -> Result<Built> {
            if (condition) return std::move(*condition);
            advance();  // if
            skip_newlines();
            return parse_condition();
        }();
        if (!cond) return cond;
        skip_newlines();
        if (auto ok = expect(TokenTag::Then); !ok) return std::unexpected(std::move(ok.error()));
        auto then = parse_sequence({TokenTag::ElseIf, TokenTag::Else, TokenTag::EndIf});
        if (!then) return std::unexpected(std::move(then.error()));
        std::size_t height = std::max(cond->height, then->height);
        ast::If node{Node(std::move(cond->expr)), std::move(then->list), {}, std::nullopt};
        while (tag() == TokenTag::ElseIf) {
            advance();
            skip_newlines();
            auto branch_cond = parse_condition();
            if (!branch_cond) return branch_cond;
            skip_newlines();
            if (auto ok = expect(TokenTag::Then); !ok) return std::unexpected(std::move(ok.error()));
            auto body = parse_sequence({TokenTag::ElseIf, TokenTag::Else, TokenTag::EndIf});
            if (!body) return std::unexpected(std::move(body.error()));
            height = std::max({height, branch_cond->height, body->height});
            node.elseifs.push_back(ast::ElseIf{Node(std::move(branch_cond->expr)), std::move(body->list)});
        }
        if (tag() == TokenTag::Else) {
            advance();
            if (tag() == TokenTag::If) {
                // «else if ...»: a whole nested statement with its own endif.
                // It is guarded like a statement: a long chain of them would
                // otherwise recurse without bound before any height is known.
                if (auto refused = enter_statement()) return std::unexpected(std::move(*refused));
                DepthGuard guard(depth_);
                auto nested = parse_if();
                if (!nested) return nested;
                height = std::max(height, nested->height);
                node.else_body.emplace();
                node.else_body->push_back(std::move(nested->expr));
            } else {
                auto body = child(TokenTag::EndIf);
                if (!body) return std::unexpected(std::move(body.error()));
                height = std::max(height, body->height);
                node.else_body = std::move(body->list);
            }
        }
        skip_newlines();
        if (auto ok = expect(TokenTag::EndIf); !ok) return std::unexpected(std::move(ok.error()));
        return finish(std::move(node), height);
    }

    // From `(`: expressions separated by commas up to `)`, none for `()`.
    // Line ends may follow `(` and each comma, not stand before `)`.
    Result<BuiltList> parse_arguments() {
        advance();  // (
        BuiltList out;
        if (tag() == TokenTag::RParen) {
            advance();
            return out;
        }
        for (;;) {
            skip_newlines();
            auto arg = parse_or();
            if (!arg) return std::unexpected(std::move(arg.error()));
            out.height = std::max(out.height, arg->height);
            out.list.push_back(std::move(arg->expr));
            if (tag() != TokenTag::Comma) break;
            advance();
        }
        if (auto ok = expect(TokenTag::RParen); !ok) return std::unexpected(std::move(ok.error()));
        return out;
    }

    // The six binary levels (or, and, equality, relational, additive,
    // multiplicative), each left-associative, by precedence climbing: the
    // same trees as one rule per level, with fewer frames per operand.
    Result<Built> parse_or() { return parse_binary(0); }

    Result<Built> parse_binary(int min_level) {
        auto left = parse_operand();
        if (!left) return left;
        for (;;) {
            const auto op = binary_op(tag());
            if (!op || op->level < min_level) return left;
            advance();
            skip_newlines();
            auto right = parse_binary(op->level + 1);
            if (!right) return right;
            left = finish(ast::Binary{op->op, Node(std::move(left->expr)), Node(std::move(right->expr))},
                          std::max(left->height, right->height));
            if (!left) return left;
        }
    }

    // A multiplicative operand or the operand of a prefix operator.
    Result<Built> parse_operand() {
        if (depth_ >= NESTING_LIMIT) return std::unexpected(FormCalcError::expression_depth(NESTING_LIMIT));
        DepthGuard guard(depth_);
        return parse_unary_inner();
    }

    Result<Built> parse_unary_inner() {
        switch (tag()) {
            case TokenTag::Plus:
            case TokenTag::Minus:
            case TokenTag::Not: {
                const TokenTag op = tag();
                advance();
                auto operand = parse_operand();
                if (!operand) return operand;
                Node inner(std::move(operand->expr));
                if (op == TokenTag::Plus) return finish(ast::Positive{std::move(inner)}, operand->height);
                if (op == TokenTag::Minus) return finish(ast::Negate{std::move(inner)}, operand->height);
                return finish(ast::Not{std::move(inner)}, operand->height);
            }
            case TokenTag::NumberLit: {
                const double value = cur().kind.number;
                advance();
                return Built{ast::Number{value}, 1};
            }
            case TokenTag::StringLit: {
                ast::String s{take_text()};
                advance();
                return Built{std::move(s), 1};
            }
            case TokenTag::Null:
                advance();
                if (tag() == TokenTag::LParen && tag_at(1) == TokenTag::RParen) {
                    advance();
                    advance();
                }
                return Built{ast::Null{}, 1};
            case TokenTag::Ident: {
                std::string name = take_text();
                if (tag_at(1) == TokenTag::LParen) {
                    advance();
                    auto args = parse_arguments();
                    if (!args) return std::unexpected(std::move(args.error()));
                    return finish(ast::FuncCall{std::move(name), std::move(args->list)}, args->height);
                }
                advance();
                return parse_accessor_tail(Built{ast::Ident{std::move(name)}, 1});
            }
            case TokenTag::LParen: {
                advance();
                skip_newlines();
                auto inner = parse_or();
                if (!inner) return inner;
                skip_newlines();
                if (auto ok = expect(TokenTag::RParen); !ok) return std::unexpected(std::move(ok.error()));
                return inner;
            }
            default:
                return fail_here(fmt::format("unexpected token: {}", lexer::to_string(cur().kind)));
        }
    }

    Result<Built> parse_accessor_tail(Built node) {
        for (;;) {
            const TokenTag t = tag();
            if (t == TokenTag::DotDot && tag_at(1) == TokenTag::Ident) {
                advance();
                std::string name = take_text();
                advance();
                auto next = finish(ast::RecursiveDescent{Node(std::move(node.expr)), std::move(name)}, node.height);
                if (!next) return next;
                node = std::move(*next);
            } else if (t == TokenTag::LBracket) {
                advance();
                ast::IndexSpec index = ast::IndexSpec::at(0);
                if (tag() == TokenTag::NumberLit && tag_at(1) == TokenTag::RBracket) {
                    index = ast::IndexSpec::at(folivane_support::num::saturating_cast<std::int64_t>(cur().kind.number));
                    advance();
                } else if (tag() == TokenTag::Star) {
                    index = ast::IndexSpec::all();
                    advance();
                } else {
                    // Any other selector is read and dropped: position 0.
                    auto dropped = parse_or();
                    if (!dropped) return dropped;
                }
                if (auto ok = expect(TokenTag::RBracket); !ok) return std::unexpected(std::move(ok.error()));
                auto next = finish(ast::IndexAccess{Node(std::move(node.expr)), index}, node.height);
                if (!next) return next;
                node = std::move(*next);
            } else if (t == TokenTag::Dot && tag_at(1) == TokenTag::Ident && tag_at(2) == TokenTag::LParen) {
                // A method call, named by the chain so far; the chain itself goes.
                advance();
                std::string name = expr_to_som_path(node.expr) + "." + take_text();
                advance();
                auto args = parse_arguments();
                if (!args) return std::unexpected(std::move(args.error()));
                return finish(ast::FuncCall{std::move(name), std::move(args->list)}, args->height);
            } else if (t == TokenTag::Dot && tag_at(1) == TokenTag::Ident) {
                advance();
                std::string name = take_text();
                advance();
                auto next = finish(ast::MemberAccess{Node(std::move(node.expr)), std::move(name)}, node.height);
                if (!next) return next;
                node = std::move(*next);
            } else if (t == TokenTag::Dot && tag_at(1) == TokenTag::Hash && tag_at(2) == TokenTag::Ident) {
                advance();
                advance();
                std::string name = "#" + take_text();
                advance();
                auto next = finish(ast::MemberAccess{Node(std::move(node.expr)), std::move(name)}, node.height);
                if (!next) return next;
                node = std::move(*next);
            } else {
                return node;
            }
        }
    }

    TokenCursor& cursor_;
    std::size_t pos_ = 0;
    std::uintptr_t stack_base_;
    std::size_t stack_budget_;
    std::size_t depth_ = 0;
};

ParseResult run_parser(TokenCursor& cursor, std::size_t stack_budget) {
    const std::uintptr_t base = budget::stack_position();
    if (auto refused = budget::check_entry_stack(base)) return std::unexpected(std::move(*refused));
    Parser parser(cursor, base, stack_budget);
    return parser.run();
}

void append_som_path(std::string& out, const Expr& expr) {
    if (const auto* ident = expr.as<ast::Ident>()) {
        out += ident->name;
    } else if (const auto* member = expr.as<ast::MemberAccess>()) {
        append_som_path(out, *member->object);
        out.push_back('.');
        out += member->name;
    } else if (const auto* index = expr.as<ast::IndexAccess>()) {
        append_som_path(out, *index->object);
        if (index->index.kind == ast::IndexSpec::Kind::All)
            out += "[*]";
        else
            out += fmt::format("[{}]", index->index.position);
    } else if (const auto* descent = expr.as<ast::RecursiveDescent>()) {
        append_som_path(out, *descent->object);
        out += "..";
        out += descent->name;
    } else {
        out += "<expr>";
    }
}

}  // namespace

ParseResult parse(std::vector<Token> tokens) {
    return detail::parse_with_stack_budget(std::move(tokens), budget::STACK_BUDGET);
}

ParseResult parse_script(std::string_view text) {
    // A large script is first read for lexical errors alone, so that one
    // with an error near its end costs no tree, and then streamed to the
    // parser, so that one failing early costs no token list.
    if (text.size() <= PREVALIDATE_ABOVE) {
        // Small scripts, the usual kind, are read whole: their token list is
        // small, and a list is quicker to parse from than a lexer.
        auto tokens = lexer::tokenize(text);
        if (!tokens) return std::unexpected(std::move(tokens.error()));
        TokenCursor cursor(std::move(*tokens));
        return run_parser(cursor, budget::STACK_BUDGET);
    }
    {
        lexer::Lexer check(text, false);
        for (;;) {
            auto token = check.next();
            if (!token) return std::unexpected(std::move(token.error()));
            if (token->kind.tag == TokenTag::Eof) break;
        }
    }
    lexer::Lexer lexer(text);
    TokenCursor cursor(lexer);
    auto result = run_parser(cursor, budget::STACK_BUDGET);
    return result;
}

std::string expr_to_som_path(const Expr& expr) {
    std::string out;
    append_som_path(out, expr);
    return out;
}

namespace detail {
ParseResult parse_with_stack_budget(std::vector<Token> tokens, std::size_t stack_budget) {
    TokenCursor cursor(std::move(tokens));
    return run_parser(cursor, stack_budget);
}
}  // namespace detail

}  // namespace formcalc_interpreter::parser
