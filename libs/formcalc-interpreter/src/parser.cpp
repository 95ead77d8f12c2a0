/*
 * Turns FormCalc text or a ready token list into a list of statement trees, or into one error. A
 * TokenCursor hands out tokens by absolute index, and the recursive-descent Parser fills the slot
 * its caller passes and answers the height of the tree. Two counts keep the work bounded: the
 * nesting open at the moment in `depth_`, and the finished height checked in `finish`; the stack
 * is measured as well at each statement. A failure sets `error_` and travels up as 0 or false, and
 * only the trial read of `if (` carries on after one.
 */
#include "formcalc_interpreter/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <folivane_support/num.hpp>
#include <forward_list>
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
using lexer::detail::TokenView;

namespace {

// The limit bounds two things: how many statements and operands may be open at once, checked on
// the way in, and how high a finished tree may be, checked on the way out. Neither covers the
// other: parentheses nest without adding height, and `a + a + a` gains height in a loop without
// nesting.
constexpr std::size_t NESTING_LIMIT = 64;
// Scripts above this size get a lexical pass of their own before the parse.
constexpr std::size_t PREVALIDATE_ABOVE = 64 * 1024;

// The tokens the parser looks at: a whole list, or a lexer read on demand
// with only the tokens from the oldest one still needed kept.
class TokenCursor {
public:
    explicit TokenCursor(std::vector<TokenView> tokens) : buf_(std::move(tokens)) {}
    explicit TokenCursor(lexer::Lexer& lexer) : lexer_(&lexer) { buf_.reserve(512); }

    // The reference points into `buf_`, and a later look ahead or advance may grow or trim that
    // vector, so copy what is needed before moving on. An `index` below `base_` must not be asked
    // for: the unsigned difference would wrap round to a huge number.
    [[gnu::always_inline]] const TokenView& at(std::size_t index) {
        if (index - base_ < buf_.size()) [[likely]]
            return buf_[index - base_];
        return at_slow(index);
    }

    [[gnu::noinline]] const TokenView& at_slow(std::size_t index) {
        while (index - base_ >= buf_.size() && lexer_ && !lexer_done_) pull();
        if (index - base_ < buf_.size()) return buf_[index - base_];
        if (lexer_ && !buf_.empty()) return buf_.back();  // the lexer's Eof
        past_end_ = TokenView{TokenTag::Eof, 0.0, {}, 0, 0};
        return past_end_;
    }

    // Tokens before `index` are no longer needed, unless a mark holds them.
    [[gnu::always_inline]] void release_before(std::size_t index) {
        if (!lexer_ || marks_ != 0) return;
        release_streamed(index);
    }
    void release_streamed(std::size_t index) {
        if (!lexer_ || marks_ != 0) return;
        // `index` can lie one past the tokens read so far, because the parser advances before the
        // next token is pulled, so the drop is capped at the size of the buffer.
        const std::size_t drop = std::min(index - base_, buf_.size());
        // Erasing shifts all tokens that stay, so it waits until at least 256 tokens and at least
        // half of the buffer can go. With 600 buffered, 256 is not enough (512 < 600), while 300
        // passes, and `base_` then rises by 300 so that indexes keep their meaning.
        if (drop < 256 || drop * 2 < buf_.size()) return;
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ += drop;
    }
    // While the count is above 0 nothing is released, so the parser may go back to the position it
    // had when it marked. Each mark needs its unmark, or the rest of a streamed script would pile
    // up in the buffer.
    void mark() { ++marks_; }
    void unmark() { --marks_; }

    std::optional<FormCalcError>& lex_error() { return lex_error_; }

private:
    void pull() {
        TokenView token;
        if (auto failed = lexer_->next_view(token)) {
            // The first pass saw the whole text without error, so this cannot
            // happen; should it, the parse still ends with the lexer's error.
            lex_error_ = std::move(*failed);
            lexer_done_ = true;
            buf_.push_back(TokenView{TokenTag::Eof, 0.0, {}, 0, 0});
            return;
        }
        // The Eof token is stored too, so it stays readable, but the lexer is not called again
        // after it.
        lexer_done_ = token.tag == TokenTag::Eof;
        buf_.push_back(token);
    }

    std::vector<TokenView> buf_;
    std::size_t base_ = 0;  // index of buf_[0]
    // Null for a whole token list, which turns off both pulling and releasing. The lexer is
    // borrowed and must outlive the cursor.
    lexer::Lexer* lexer_ = nullptr;
    bool lexer_done_ = false;
    std::size_t marks_ = 0;
    TokenView past_end_;
    std::optional<FormCalcError> lex_error_;
};

struct OpAt {
    BinaryOp op;
    int level;  // 0 (or) to 5 (multiplicative), lowest precedence first
};

// Operators of equal precedence must carry the same number, as parse_binary compares nothing else.
// And and Amp give the same operator. Assign has no entry, so an expression stops in front of it
// and parse_expr can take it.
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

// A set of token kinds (there are fewer than 64), for the words that end a
// statement list.
using TagSet = std::uint64_t;
// Bit n stands for the tag with value n, so parse_sequence tests membership with one shift and one
// mask.
constexpr TagSet tag_set(std::initializer_list<TokenTag> tags) {
    TagSet set = 0;
    for (const TokenTag t : tags) set |= TagSet{1} << static_cast<unsigned>(t);
    return set;
}
// A shift by 64 or more would be undefined. The check speaks for all tags only while Newline has
// the highest value in the enum.
static_assert(static_cast<unsigned>(TokenTag::Newline) < 64);
// A branch body stops at whichever of these comes first, and parse_if then looks at the unread
// word to choose what follows.
constexpr TagSet IF_BRANCH_END = tag_set({TokenTag::ElseIf, TokenTag::Else, TokenTag::EndIf});

// Every parse_* function builds its node in the place it is given and
// answers the height of the node's tree, or 0 after an error (kept in
// error_): nodes are made where they stay, and no result is moved through
// a wrapper on the way up.
class Parser {
public:
    Parser(TokenCursor& cursor, std::uintptr_t stack_base, std::size_t stack_budget)
        : cursor_(cursor), stack_base_(stack_base), stack_budget_(stack_budget) {}

    // Line ends between statements are skipped but not demanded, so two statements on one line
    // become two list entries. Eof alone ends the loop: a stray `endif` at the top level is read
    // as the start of a statement and fails in parse_unary_inner.
    ParseResult run() {
        ExprList statements;
        skip_newlines();
        while (tag() != TokenTag::Eof) {
            if (parse_expr(statements.emplace_back()) == 0) return fail(statements);
            skip_newlines();
        }
        // The cursor answers a lexer failure with an Eof, which ends the loop like a real one.
        // Without this check a script cut short between two statements would pass as complete.
        if (cursor_.lex_error()) {
            error_ = std::move(*cursor_.lex_error());
            return fail(statements);
        }
        // Every node is at most 64 high (finish), so the list is at most 64 deep.
        assert(deepest(statements) <= NESTING_LIMIT);
        return statements;
    }

private:
    // A depth-guarded region: entered only below the limit, left on every exit.
    class DepthGuard {
    public:
        explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
        ~DepthGuard() { --depth_; }
        // A copy would lower the count a second time without having raised it.
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        std::size_t& depth_;
    };

    // The last entry of `built` may be a half-made statement. The error is moved out, so the
    // parser is spent after this call.
    ParseResult fail(ExprList& built) {
        ast::release_flat(std::move(built));
        return std::unexpected(std::move(error_));
    }

    // The greatest depth of the list, top-level statements at 1, walked
    // without recursion.
    [[maybe_unused]] static std::size_t deepest(const ExprList& list) {
        // Pairs of node and depth wait on this explicit stack. With NDEBUG defined the assert in
        // run vanishes and nothing calls the function, hence the maybe_unused.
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

    // The node already owns an Expr, so it can be dereferenced at once and handed to a parse
    // function as the place to fill.
    static Node fresh() { return Node(Expr()); }

    [[gnu::always_inline]] const TokenView& cur() { return cursor_.at(pos_); }
    [[gnu::always_inline]] TokenTag tag() { return cur().tag; }
    [[gnu::always_inline]] TokenTag tag_at(std::size_t ahead) { return cursor_.at(pos_ + ahead).tag; }
    [[gnu::always_inline]] void advance() {
        ++pos_;
        cursor_.release_before(pos_);
    }
    void skip_newlines() {
        while (tag() == TokenTag::Newline) advance();
    }
    // Call this before advance, which makes the next token the current one. The copy stays good
    // after the token is released.
    std::string take_text() { return std::string(cur().text); }
    std::string cur_text() {
        const TokenView& t = cur();
        return lexer::detail::token_text(t.tag, t.number, t.text);
    }

    // Reports the position of the current token and answers 0, so that a caller can return the
    // call itself.
    std::size_t fail_here(std::string message) {
        const TokenView& t = cur();
        error_ = FormCalcError::parse(std::move(message), t.line, t.col);
        return 0;
    }
    // Moves on only when the token matches. On a mismatch the token stays unread and the error is
    // already set, so the caller just passes the failure up.
    bool expect(TokenTag wanted) {
        if (tag() == wanted) {
            advance();
            return true;
        }
        fail_here(fmt::format("expected {}, got {}", lexer::tag_name(wanted), cur_text()));
        return false;
    }

    // The height of a completed node one higher than its highest child.
    std::size_t finish(std::size_t child_height) {
        // Leaves answer 1 without coming here. A child of height 63 gives 64 and passes; a child
        // of 64 gives 65 and fails. As each operator of a chain wraps the tree so far, `a + a +
        // ...` may have 64 operands but not 65.
        const std::size_t height = child_height + 1;
        if (height > NESTING_LIMIT) {
            error_ = FormCalcError::expression_depth(NESTING_LIMIT);
            return 0;
        }
        return height;
    }

    // This only checks: the caller must open its DepthGuard right after, so that the count stays
    // raised for as long as the caller's frame lives. The test is >= because it runs before the
    // increment. Operands do not measure the stack, they go by the depth count alone.
    bool enter_statement() {
        if (budget::stack_used_since(stack_base_) > stack_budget_) {
            error_ = FormCalcError::stack_budget(stack_budget_);
            return false;
        }
        if (depth_ >= NESTING_LIMIT) {
            error_ = FormCalcError::expression_depth(NESTING_LIMIT);
            return false;
        }
        return true;
    }

    std::size_t parse_expr(Expr& out) {
        if (!enter_statement()) return 0;
        DepthGuard guard(depth_);
        skip_newlines();
        switch (tag()) {
            case TokenTag::Break:
                advance();
                out.node.emplace<ast::Break>();
                return 1;
            case TokenTag::Continue:
                advance();
                out.node.emplace<ast::Continue>();
                return 1;
            case TokenTag::Var:
                return parse_var(out);
            case TokenTag::Return:
                return parse_return(out);
            case TokenTag::While:
                return parse_while(out);
            case TokenTag::For:
                return parse_for(out);
            case TokenTag::Foreach:
                return parse_foreach(out);
            case TokenTag::Func:
                return parse_func(out);
            case TokenTag::If:
                return parse_if_or_conditional(out);
            default:
                break;
        }
        // No check is made here on what kind of expression the target is. The value is an
        // expression and not another assignment, so in `a = b = c` the second `=` is left over and
        // fails as the start of the next statement.
        const std::size_t first = parse_or(out);
        if (first == 0 || tag() != TokenTag::Assign) return first;
        advance();
        // The finished left side moves into a node of its own first, because the emplace destroys
        // what `out` holds. The same step wraps the tree in parse_binary and parse_accessor_tail.
        Node target(std::move(out));
        auto& assign = out.node.emplace<ast::Assign>(ast::Assign{std::move(target), fresh()});
        const std::size_t value = parse_or(*assign.value);
        if (value == 0) return 0;
        return finish(std::max(first, value));
    }

    std::size_t parse_var(Expr& out) {
        advance();
        if (tag() != TokenTag::Ident) return fail_here("expected variable name");
        auto& decl = out.node.emplace<ast::VarDecl>(ast::VarDecl{take_text(), std::nullopt});
        advance();
        // The name alone gives height 1 and leaves `init` empty. The `=` has to stand on the same
        // line, since a line end is a token of its own and is not skipped here.
        if (tag() != TokenTag::Assign) return 1;
        advance();
        decl.init.emplace(Expr());
        const std::size_t init = parse_or(**decl.init);
        if (init == 0) return 0;
        return finish(init);
    }

    std::size_t parse_return(Expr& out) {
        advance();
        auto& ret = out.node.emplace<ast::Return>();
        // A value is read unless a closing word, a line end or Eof comes next. So `if a then
        // return endif` holds a bare return, and `return` with `x` on the next line gives two
        // statements.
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
                return 1;
            default:
                break;
        }
        ret.value.emplace(Expr());
        const std::size_t value = parse_or(**ret.value);
        if (value == 0) return 0;
        return finish(value);
    }

    // «( expression )» when a parenthesis follows, else an expression.
    std::size_t parse_condition(Expr& out) {
        // A condition that opens with `(` ends at the matching `)`: the callers look for `do` or
        // `then` straight after it, line ends aside. The parentheses add no height.
        if (tag() != TokenTag::LParen) return parse_or(out);
        advance();
        const std::size_t cond = parse_or(out);
        if (cond == 0) return 0;
        skip_newlines();
        if (!expect(TokenTag::RParen)) return 0;
        return cond;
    }

    // Statements up to one of `terminators` (or Eof) into `out`, with the
    // greatest height among them in `height`.
    bool parse_sequence(ExprList& out, std::size_t& height, TagSet terminators) {
        // The end word is left unread for the caller. An empty body gives true with height 0. Eof
        // after a statement also gives true, and the caller's `expect` then reports which end word
        // is wanted.
        const auto at_end = [&] { return ((terminators >> static_cast<unsigned>(tag())) & 1U) != 0; };
        height = 0;
        skip_newlines();
        if (at_end()) return true;
        for (;;) {
            // The new entry is filled through a reference, so `out` must not grow until parse_expr
            // returns. Nested statements keep to this by going into lists of their own.
            const std::size_t statement = parse_expr(out.emplace_back());
            if (statement == 0) return false;
            height = std::max(height, statement);
            skip_newlines();
            if (at_end() || tag() == TokenTag::Eof) return true;
        }
    }

    std::size_t parse_while(Expr& out) {
        advance();
        skip_newlines();
        auto& loop = out.node.emplace<ast::While>();
        loop.cond = fresh();
        const std::size_t cond = parse_condition(*loop.cond);
        if (cond == 0) return 0;
        skip_newlines();
        if (!expect(TokenTag::Do)) return 0;
        std::size_t body = 0;
        if (!parse_sequence(loop.body, body, tag_set({TokenTag::EndWhile}))) return 0;
        if (!expect(TokenTag::EndWhile)) return 0;
        // An empty body counts 0, so `while a do endwhile` has height max(1, 0) + 1 = 2.
        return finish(std::max(cond, body));
    }

    std::size_t parse_for(Expr& out) {
        advance();
        skip_newlines();
        // The word `var` is optional and leaves no trace in the tree.
        if (tag() == TokenTag::Var) {
            advance();
            skip_newlines();
        }
        if (tag() != TokenTag::Ident) return fail_here("expected variable name in for loop");
        auto& loop = out.node.emplace<ast::For>();
        loop.var = take_text();
        advance();
        if (!expect(TokenTag::Assign)) return 0;
        loop.start = fresh();
        const std::size_t start = parse_or(*loop.start);
        if (start == 0) return 0;
        if (tag() == TokenTag::Upto || tag() == TokenTag::Downto) {
            // The direction has to be taken before the advance, while its token is still the
            // current one.
            loop.upto = tag() == TokenTag::Upto;
            advance();
        } else {
            return fail_here("expected 'upto' or 'downto' in for loop");
        }
        loop.end = fresh();
        const std::size_t end = parse_or(*loop.end);
        if (end == 0) return 0;
        std::size_t height = std::max(start, end);
        // The parser picks no default: without `step` the field stays empty.
        if (tag() == TokenTag::Step) {
            advance();
            loop.step.emplace(Expr());
            const std::size_t step = parse_or(**loop.step);
            if (step == 0) return 0;
            height = std::max(height, step);
        }
        skip_newlines();
        if (!expect(TokenTag::Do)) return 0;
        std::size_t body = 0;
        if (!parse_sequence(loop.body, body, tag_set({TokenTag::EndFor}))) return 0;
        if (!expect(TokenTag::EndFor)) return 0;
        return finish(std::max(height, body));
    }

    std::size_t parse_foreach(Expr& out) {
        advance();
        skip_newlines();
        if (tag() != TokenTag::Ident) return fail_here("expected variable name in foreach");
        auto& loop = out.node.emplace<ast::Foreach>();
        loop.var = take_text();
        advance();
        if (!expect(TokenTag::In)) return 0;
        loop.list = fresh();
        std::size_t list = 0;
        if (tag() != TokenTag::LParen) {
            list = parse_or(*loop.list);
        } else {
            // A list in parentheses becomes a call under this fixed name, with the items as its
            // arguments. `in ()` gives height 1 and `in (a)` gives 2, so `list` is 0 only after an
            // error, which the test below relies on.
            auto& items = loop.list->node.emplace<ast::FuncCall>();
            items.name = "__foreach_list";
            std::size_t height = 0;
            if (parse_arguments(items.args, height)) list = finish(height);
        }
        if (list == 0) return 0;
        skip_newlines();
        if (!expect(TokenTag::Do)) return 0;
        std::size_t body = 0;
        if (!parse_sequence(loop.body, body, tag_set({TokenTag::EndFor}))) return 0;
        if (!expect(TokenTag::EndFor)) return 0;
        return finish(std::max(list, body));
    }

    std::size_t parse_func(Expr& out) {
        advance();
        if (tag() != TokenTag::Ident) return fail_here("expected function name");
        auto& decl = out.node.emplace<ast::FuncDecl>();
        decl.name = take_text();
        advance();
        if (!expect(TokenTag::LParen)) return 0;
        if (tag() != TokenTag::RParen) {
            for (;;) {
                // This is tested again after each comma, so `(a, )` is refused. Line ends are not
                // skipped inside the parameter list.
                if (tag() != TokenTag::Ident) return fail_here("expected parameter name");
                decl.params.push_back(take_text());
                advance();
                if (tag() != TokenTag::Comma) break;
                advance();
            }
        }
        if (!expect(TokenTag::RParen)) return 0;
        // `do` is optional, but has to follow `)` on the same line: after a line end it would be
        // read as the start of a statement and fail.
        if (tag() == TokenTag::Do) advance();
        std::size_t body = 0;
        if (!parse_sequence(decl.body, body, tag_set({TokenTag::EndFunc}))) return 0;
        if (!expect(TokenTag::EndFunc)) return 0;
        return finish(body);
    }

    // The built-in conditional «if (a, b, ...)» with two or more arguments,
    // else the if statement read again from `if`.
    std::size_t parse_if_or_conditional(Expr& out) {
        // Both forms open with `if (`, and only a comma shows which one it is, so the arguments
        // are read on trial and the position is set back if they do not settle it. An `if` cannot
        // start an operand, so trials never nest and a condition is read at most twice.
        if (tag_at(1) == TokenTag::LParen) {
            const std::size_t mark = pos_;
            const std::size_t depth = depth_;
            cursor_.mark();
            advance();
            // `pos_` is on `(` by now, so this looks at the token right after it.
            const bool line_end_after_paren = tag_at(1) == TokenTag::Newline;
            ExprList args;
            std::size_t height = 0;
            const bool read = parse_arguments(args, height);
            cursor_.unmark();
            // `if ()` gives no argument, and a failed list makes `read` false. Both go to the
            // rewind below, where the statement rules decide. A line end before `)`, as in `if (a`
            // and then `) then`, fails as an argument list but passes as a condition.
            if (read && args.size() >= 2) {
                auto& call = out.node.emplace<ast::FuncCall>();
                call.name = "If";
                call.args = std::move(args);
                return finish(height);
            }
            // «if (c) then»: the one argument read is the condition the
            // statement would read again from `(` (unless a line end follows
            // `(`, where the two rules differ), so it is kept.
            if (read && args.size() == 1 && !line_end_after_paren) return parse_if(out, &args.front(), height);
            // The tokens from `mark` on are still buffered although the mark is gone, because
            // release happens only in advance and none has run since.
            pos_ = mark;
            depth_ = depth;
        }
        return parse_if(out, nullptr, 0);
    }

    // From `if`, or with `condition` (of height `condition_height`) already
    // read, from after its `)`.
    std::size_t parse_if(Expr& out, Expr* condition, std::size_t condition_height) {
        auto& node = out.node.emplace<ast::If>();
        std::size_t cond = condition_height;
        if (condition != nullptr) {
            node.cond = Node(std::move(*condition));
        } else {
            advance();  // if
            skip_newlines();
            node.cond = fresh();
            cond = parse_condition(*node.cond);
            if (cond == 0) return 0;
        }
        skip_newlines();
        if (!expect(TokenTag::Then)) return 0;
        std::size_t then = 0;
        if (!parse_sequence(node.then, then, IF_BRANCH_END)) return 0;
        std::size_t height = std::max(cond, then);
        while (tag() == TokenTag::ElseIf) {
            advance();
            skip_newlines();
            // `branch` stays valid while its body is read: an `if` inside the body adds to its own
            // node, not to this list.
            auto& branch = node.elseifs.emplace_back();
            branch.cond = fresh();
            const std::size_t branch_cond = parse_condition(*branch.cond);
            if (branch_cond == 0) return 0;
            skip_newlines();
            if (!expect(TokenTag::Then)) return 0;
            std::size_t body = 0;
            if (!parse_sequence(branch.body, body, IF_BRANCH_END)) return 0;
            height = std::max({height, branch_cond, body});
        }
        if (tag() == TokenTag::Else) {
            advance();
            // Only an `if` directly after `else` comes this way; after a line end it is read as an
            // ordinary statement in the other branch. The nested statement uses up one `endif` and
            // the outer one needs its own, so `if a then else if b then endif endif` ends with
            // two.
            if (tag() == TokenTag::If) {
                // «else if ...»: a whole nested statement with its own endif.
                // It is guarded like a statement: a long chain of them would
                // otherwise recurse without bound before any height is known.
                if (!enter_statement()) return 0;
                DepthGuard guard(depth_);
                node.else_body.emplace();
                const std::size_t nested = parse_if(node.else_body->emplace_back(), nullptr, 0);
                if (nested == 0) return 0;
                height = std::max(height, nested);
            } else {
                // Set even when the branch is empty, so `else endif` differs in the tree from
                // having no `else`.
                node.else_body.emplace();
                std::size_t body = 0;
                if (!parse_sequence(*node.else_body, body, tag_set({TokenTag::EndIf}))) return 0;
                height = std::max(height, body);
            }
        }
        skip_newlines();
        if (!expect(TokenTag::EndIf)) return 0;
        return finish(height);
    }

    // From `(`: expressions separated by commas up to `)`, none for `()`,
    // into `out`, with the greatest height among them in `height`. Line ends
    // may follow `(` and each comma, not stand before `)`.
    bool parse_arguments(ExprList& out, std::size_t& height) {
        // The caller must have seen the `(`, as it is skipped without a test.
        advance();  // (
        height = 0;
        if (tag() == TokenTag::RParen) {
            advance();
            return true;
        }
        for (;;) {
            // Another expression must follow each comma, so `(a, )` fails in parse_or on the `)`.
            skip_newlines();
            const std::size_t arg = parse_or(out.emplace_back());
            if (arg == 0) return false;
            height = std::max(height, arg);
            if (tag() != TokenTag::Comma) break;
            advance();
        }
        return expect(TokenTag::RParen);
    }

    // The six binary levels (or, and, equality, relational, additive,
    // multiplicative), each left-associative, by precedence climbing: the
    // same trees as one rule per level, with fewer frames per operand.
    std::size_t parse_or(Expr& out) { return parse_binary(0, out); }

    // Reads one operand, then takes operators of at least `min_level`. In `a - b * c` the right
    // side of `-` is read from level 5 up and takes all of `b * c` (height 2), so the whole has
    // height 3. In `a - b - c` the right side is also read from level 5, stops at the second `-`,
    // and the loop wraps `a - b` as the new left side.
    std::size_t parse_binary(int min_level, Expr& out) {
        std::size_t height = parse_operand(out);
        if (height == 0) return 0;
        for (;;) {
            const auto op = binary_op(tag());
            // A line end is no operator, so it ends the expression here, while line ends after an
            // operator are skipped below.
            if (!op || op->level < min_level) return height;
            advance();
            skip_newlines();
            Node left(std::move(out));
            auto& binary = out.node.emplace<ast::Binary>(ast::Binary{op->op, std::move(left), fresh()});
            const std::size_t right = parse_binary(op->level + 1, *binary.right);
            if (right == 0) return 0;
            height = finish(std::max(height, right));
            if (height == 0) return 0;
        }
    }

    // A multiplicative operand or the operand of a prefix operator.
    std::size_t parse_operand(Expr& out) {
        // Parentheses, prefix signs, arguments and index selectors all recurse through this
        // function, so one test bounds them together. The statement itself takes the first of the
        // 64 places, leaving 63 for operands: 62 pairs of parentheses around a name in a top-level
        // statement pass, and 63 pairs fail.
        if (depth_ >= NESTING_LIMIT) {
            error_ = FormCalcError::expression_depth(NESTING_LIMIT);
            return 0;
        }
        DepthGuard guard(depth_);
        return parse_unary_inner(out);
    }

    std::size_t parse_unary_inner(Expr& out) {
        switch (tag()) {
            case TokenTag::Plus:
            case TokenTag::Minus:
            case TokenTag::Not: {
                // The operand is a single one, so a prefix binds tighter than any binary operator:
                // `-a * b` is `(-a) * b`, while `-a.b` negates the whole path. `-5` is kept as a
                // Negate around the number, of height 2.
                const TokenTag op = tag();
                advance();
                Node inner = fresh();
                const std::size_t operand = parse_operand(*inner);
                if (operand == 0) return 0;
                if (op == TokenTag::Plus)
                    out.node.emplace<ast::Positive>(ast::Positive{std::move(inner)});
                else if (op == TokenTag::Minus)
                    out.node.emplace<ast::Negate>(ast::Negate{std::move(inner)});
                else
                    out.node.emplace<ast::Not>(ast::Not{std::move(inner)});
                return finish(operand);
            }
            case TokenTag::NumberLit: {
                const double value = cur().number;
                advance();
                out.node.emplace<ast::Number>(ast::Number{value});
                return 1;
            }
            case TokenTag::StringLit:
                out.node.emplace<ast::String>(take_text());
                advance();
                return 1;
            case TokenTag::Null:
                advance();
                // `null()` builds the same node as `null`. Both tokens are tested before either is
                // read, so a `(` with something inside stays unread.
                if (tag() == TokenTag::LParen && tag_at(1) == TokenTag::RParen) {
                    advance();
                    advance();
                }
                out.node.emplace<ast::Null>();
                return 1;
            case TokenTag::Ident: {
                // A call ends at its `)`; accessors are read only after a plain name. A call
                // without arguments has height 1.
                if (tag_at(1) == TokenTag::LParen) {
                    auto& call = out.node.emplace<ast::FuncCall>();
                    call.name = take_text();
                    advance();
                    std::size_t args = 0;
                    if (!parse_arguments(call.args, args)) return 0;
                    return finish(args);
                }
                out.node.emplace<ast::Ident>().name.assign(cur().text);
                advance();
                return parse_accessor_tail(out, 1);
            }
            case TokenTag::LParen: {
                advance();
                skip_newlines();
                // The inner expression goes straight into `out` with its own height, so `(a)` and
                // `a` give the same tree.
                const std::size_t inner = parse_or(out);
                if (inner == 0) return 0;
                skip_newlines();
                if (!expect(TokenTag::RParen)) return 0;
                return inner;
            }
            default:
                return fail_here(fmt::format("unexpected token: {}", cur_text()));
        }
    }

    // The accessors after a name, each wrapping `node` (of `height`) in place.
    std::size_t parse_accessor_tail(Expr& node, std::size_t height) {
        // Each round wraps the chain so far, which puts the last accessor outermost: `a.b[2].c`
        // starts at height 1 for `a` and ends at 4. Tokens that fit no branch, such as a `.`
        // without a name, are left unread for the caller.
        for (;;) {
            const TokenTag t = tag();
            if (t == TokenTag::DotDot && tag_at(1) == TokenTag::Ident) {
                advance();
                std::string name = take_text();
                advance();
                Node object(std::move(node));
                node.node.emplace<ast::RecursiveDescent>(ast::RecursiveDescent{std::move(object), std::move(name)});
                height = finish(height);
                if (height == 0) return 0;
            } else if (t == TokenTag::LBracket) {
                advance();
                ast::IndexSpec index = ast::IndexSpec::at(0);
                // The `]` is tested together with the number, so that `[1 + 1]` goes to the last
                // branch instead of failing at its `+`.
                if (tag() == TokenTag::NumberLit && tag_at(1) == TokenTag::RBracket) {
                    // The literal is a double, and a plain cast to an integer is undefined in C++
                    // when the value is out of range.
                    index = ast::IndexSpec::at(folivane_support::num::saturating_cast<std::int64_t>(cur().number));
                    advance();
                } else if (tag() == TokenTag::Star) {
                    index = ast::IndexSpec::all();
                    advance();
                } else {
                    // Any other selector is read and dropped: position 0.
                    Expr dropped;
                    // The selector still has to parse, and an error inside it fails the whole
                    // expression, but its height is not counted.
                    if (parse_or(dropped) == 0) return 0;
                }
                if (!expect(TokenTag::RBracket)) return 0;
                Node object(std::move(node));
                node.node.emplace<ast::IndexAccess>(ast::IndexAccess{std::move(object), index});
                height = finish(height);
                if (height == 0) return 0;
            } else if (t == TokenTag::Dot && tag_at(1) == TokenTag::Ident && tag_at(2) == TokenTag::LParen) {
                // A method call, named by the chain so far; the chain itself goes.
                advance();
                // The path is taken while `node` still holds the chain, which the emplace below
                // destroys. `a.b[2].f(x)` becomes a call named `a.b[2].f`, whose height counts
                // from its arguments alone. This case must be tested before the plain member,
                // which begins with the same two tokens.
                std::string name = expr_to_som_path(node) + "." + take_text();
                advance();
                auto& call = node.node.emplace<ast::FuncCall>();
                call.name = std::move(name);
                std::size_t args = 0;
                if (!parse_arguments(call.args, args)) return 0;
                return finish(args);
            } else if (t == TokenTag::Dot && tag_at(1) == TokenTag::Ident) {
                advance();
                // The view stays valid past the token: it reads the script or the store.
                const std::string_view name = cur().text;
                advance();
                Node object(std::move(node));
                auto& member = node.node.emplace<ast::MemberAccess>();
                member.object = std::move(object);
                member.name.assign(name);
                height = finish(height);
                if (height == 0) return 0;
            } else if (t == TokenTag::Dot && tag_at(1) == TokenTag::Hash && tag_at(2) == TokenTag::Ident) {
                advance();
                advance();
                // The `#` becomes part of the member name, so expr_to_som_path writes `a.#b` back
                // unchanged.
                std::string name = "#" + take_text();
                advance();
                Node object(std::move(node));
                node.node.emplace<ast::MemberAccess>(ast::MemberAccess{std::move(object), std::move(name)});
                height = finish(height);
                if (height == 0) return 0;
            } else {
                return height;
            }
        }
    }

    TokenCursor& cursor_;
    // Absolute token index. It moves forward except in parse_if_or_conditional, which may set it
    // back to a marked position.
    std::size_t pos_ = 0;
    std::uintptr_t stack_base_;
    std::size_t stack_budget_;
    // Statements and operands open at the moment; the checks made before each DepthGuard keep it
    // at 64 or less.
    std::size_t depth_ = 0;
    // Meaningful only after a parse function has answered 0 or false: a failed trial read of `if
    // (` can leave an error here in a parse that goes on to succeed.
    FormCalcError error_;
};

ParseResult run_parser(TokenCursor& cursor, std::size_t stack_budget) {
    // The position is taken before the Parser exists and serves as its zero point, so stack
    // already in use by the callers does not count against `stack_budget`. A refused entry returns
    // before any token is read.
    const std::uintptr_t base = budget::stack_position();
    if (auto refused = budget::check_entry_stack(base)) return std::unexpected(std::move(*refused));
    Parser parser(cursor, base, stack_budget);
    return parser.run();
}

// Follows the chain down to its innermost object first, so the parts come out in source order:
// `a.b[2]..c` is rebuilt as the same text.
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
        // Chains built by parse_accessor_tail start from a name, so the method names made there
        // never contain this text.
        out += "<expr>";
    }
}

}  // namespace

// The list is taken by value because the parse reads its texts in place; hand it over with
// std::move to avoid a copy.
ParseResult parse(std::vector<Token> tokens) {
    return detail::parse_with_stack_budget(std::move(tokens), budget::STACK_BUDGET);
}

// Names and string literals are copied into the tree by take_text and assign, so neither `text`
// nor `store` has to outlive the result.
ParseResult parse_script(std::string_view text) {
    // Decoded string literals live here for as long as the parse.
    std::forward_list<std::string> store;
    // A large script is first read for lexical errors alone, so that one
    // with an error near its end costs no tree, and then streamed to the
    // parser, so that one failing early costs no token list.
    if (text.size() <= PREVALIDATE_ABOVE) {
        // Small scripts, the usual kind, are read whole: their token list is
        // small, and a list is quicker to parse from than a lexer.
        std::vector<TokenView> tokens;
        // Tokens may view strings in `store`. A forward_list does not move its elements as it
        // grows, so earlier views stay valid while later literals are added. A text of exactly
        // 65536 bytes still takes this path.
        if (auto failed = lexer::detail::tokenize_views(text, tokens, store))
            return std::unexpected(std::move(*failed));
        TokenCursor cursor(std::move(tokens));
        return run_parser(cursor, budget::STACK_BUDGET);
    }
    {
        lexer::Lexer check(text, false);
        for (;;) {
            TokenView token;
            if (auto failed = check.next_view(token)) return std::unexpected(std::move(*failed));
            if (token.tag == TokenTag::Eof) break;
        }
    }
    // A new lexer starts again from the beginning, as `check` has run to Eof and its tokens were
    // not kept.
    lexer::Lexer lexer(text, store);
    TokenCursor cursor(lexer);
    return run_parser(cursor, budget::STACK_BUDGET);
}

std::string expr_to_som_path(const Expr& expr) {
    std::string out;
    append_som_path(out, expr);
    return out;
}

namespace detail {
ParseResult parse_with_stack_budget(std::vector<Token> tokens, std::size_t stack_budget) {
    // The views read the texts of `tokens`, which outlive the parse.
    std::vector<TokenView> views;
    views.reserve(tokens.size());
    // The tag, number and position are copied but the text is only viewed, so `tokens` must stay
    // unchanged until run_parser returns.
    for (const Token& t : tokens) views.push_back(TokenView{t.kind.tag, t.kind.number, t.kind.text, t.line, t.col});
    TokenCursor cursor(std::move(views));
    return run_parser(cursor, stack_budget);
}
}  // namespace detail

}  // namespace formcalc_interpreter::parser
