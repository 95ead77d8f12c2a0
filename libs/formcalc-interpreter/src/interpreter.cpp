/*
 * Runs a parsed script by walking its syntax tree. Each statement yields a Signal: a plain value,
 * or a Break, Continue or Return that travels up through blocks until a loop or exec takes it.
 * Operands and conditions go through eval, which pays a budget step and strips the signal down to
 * its value. Variables live in one stack of scopes that called functions share, while dotted and
 * indexed paths go to the resolver when one is set. Failures come back as error results, so each
 * result is tested before its value is used.
 */
#include "formcalc_interpreter/interpreter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "decimal.hpp"
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::interpreter {

using error::FormCalcError;
using value::to_bool;
using value::to_number;

namespace {

Value truth(bool b) { return Value::number(b ? 1.0 : 0.0); }

// Meant for Break and Continue alone: a kind other than Break is worded as "continue".
FormCalcError stray_signal(Signal::Kind kind) {
    return FormCalcError::runtime(
        fmt::format("{} outside of loop", kind == Signal::Kind::Break ? "break" : "continue"));
}

// The aggregates take every value an accessor argument selects.
bool is_aggregate(std::string_view name) {
    for (std::string_view key : {"sum", "avg", "max", "min", "count"})
        if (detail::equals_ascii_lower(name, key)) return true;
    return false;
}

FormCalcError loop_limit(std::string_view keyword) {
    return FormCalcError::runtime(fmt::format("{} loop iteration limit exceeded", keyword));
}

// Null equals only Null, two texts compare as texts, and a mixed pair compares as numbers. The
// texts "1.0" and "1" are therefore unequal, although each may equal the number 1.
bool values_eq(const Value& l, const Value& r) {
    if (l.is_null()) return r.is_null();
    if (l.is_string() && r.is_string()) return l.text() == r.text();
    if (r.is_null()) return false;
    return to_number(l) == to_number(r);
}

// A pushed scope, popped on every way out.
class ScopeGuard {
public:
    // Holds the Env by reference, so the Env must outlive the guard. Copying is deleted because a
    // copy would pop a second scope.
    explicit ScopeGuard(Env& env) : env_(env) { env_.push(); }
    ~ScopeGuard() { env_.pop(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Env& env_;
};

}  // namespace

// Writes to the innermost scope alone: a variable of the same name further out is hidden, not
// changed, and a second declaration in the same scope replaces the first. At least one scope must
// exist.
void Env::declare(std::string_view name, Value value) {
    scopes_.back().insert_or_assign(std::string(name), std::move(value));
}

// Lookups walk the scopes innermost first. Deep recursion leaves many
// scopes empty, which are skipped, and the name is hashed once for all the
// others (every scope hashes alike).
void Env::set(std::string_view name, Value value) {
    const absl::string_view key(name.data(), name.size());
    std::optional<std::size_t> hash;
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        if (it->empty()) continue;
        if (!hash) hash = it->hash_function()(key);
        if (auto found = it->find(key, *hash); found != it->end()) {
            found->second = std::move(value);
            return;
        }
    }
    // A name found in no scope is created in the innermost one and vanishes when that scope is
    // popped. A name first assigned inside a for body is therefore gone after the loop.
    scopes_.back().emplace(std::string(name), std::move(value));
}

// The pointer leads to the value inside its scope, so it must not be kept across a declare, set or
// pop. The callers here copy the value at once or only test for null.
const Value* Env::find(std::string_view name) const {
    const absl::string_view key(name.data(), name.size());
    std::optional<std::size_t> hash;
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
        if (it->empty()) continue;
        if (!hash) hash = it->hash_function()(key);
        if (auto found = it->find(key, *hash); found != it->end()) return &found->second;
    }
    return nullptr;
}

// Runs a whole script or a function body and gives the value of its last statement, Null for an
// empty list. A Return ends its journey here and becomes a plain value, which is why a return
// inside a function does not also end its caller.
Result<Value> Interpreter::exec(const ast::ExprList& statements) {
    // Both counters are zero only at the outermost entry, so the stack is checked once per run and
    // not again for each function body.
    if (budget_.depth() == 0 && budget_.call_depth == 0) {
        if (auto refused = budget::check_entry_stack(budget::stack_position())) return std::unexpected(*refused);
    }
    Value last;
    for (const ast::Expr& statement : statements) {
        auto signal = run_counted_statement(statement);
        if (!signal) return std::unexpected(std::move(signal.error()));
        switch (signal->kind) {
            case Signal::Kind::Normal:
                last = std::move(signal->value);
                break;
            case Signal::Kind::Return:
                return std::move(signal->value);
            default:
                return std::unexpected(stray_signal(signal->kind));
        }
    }
    return last;
}

// Counts one nesting level around the evaluation. The level is given back before anyone looks at
// the result, so a failing statement leaves the depth balanced too; when enter refuses, leave is
// not called.
Result<Signal> Interpreter::run_statement(const ast::Expr& statement) {
    if (auto refused = budget_.enter()) return std::unexpected(std::move(*refused));
    auto signal = eval_signal_inner(statement);
    budget_.leave();
    return signal;
}

Result<Signal> Interpreter::run_counted_statement(const ast::Expr& statement) {
    // A statement that evaluates nothing below it (a name, a literal, a path,
    // a declaration, a call without arguments) would cost no step, and a
    // loop over a long line of them would do millions of evaluations within
    // the step limit; such a statement pays one step of its own. Statements
    // that pay for their parts cost what they cost.
    const std::uint64_t before = budget_.steps();
    auto signal = run_statement(statement);
    // With the count at 5, a bare name leaves it at 5 and pays one step here, while a sum of two
    // names has already paid two through eval and pays nothing more. A failed statement goes back
    // without this charge.
    if (signal && budget_.steps() == before)
        if (auto refused = budget_.tick()) return std::unexpected(std::move(*refused));
    return signal;
}

// Evaluates an expression whose value is needed, for one step plus a charge for the length of a
// text result. Break and Continue have no meaning in this position and become errors; a Return is
// not passed on, its value simply becomes the value of the expression.
Result<Value> Interpreter::eval(const ast::Expr& expr) {
    if (auto refused = budget_.tick()) return std::unexpected(std::move(*refused));
    auto signal = run_statement(expr);
    if (!signal) return std::unexpected(std::move(signal.error()));
    if (signal->kind == Signal::Kind::Break || signal->kind == Signal::Kind::Continue)
        return std::unexpected(stray_signal(signal->kind));
    if (signal->value.is_string())
        if (auto refused = budget_.charge_text(signal->value.text().size()))
            return std::unexpected(std::move(*refused));
    return std::move(signal->value);
}

// Opens no scope, so names assigned in an if or while body belong to the surrounding scope. The
// first signal that is not Normal skips the remaining statements and goes to the caller unchanged.
Result<Signal> Interpreter::exec_block(const ast::ExprList& statements) {
    // An empty block counts as a normal Null, so a loop that ran an empty body gives Null, while a
    // loop that never ran gives 0.
    Signal last = Signal::normal(Value());
    for (const ast::Expr& statement : statements) {
        auto signal = run_counted_statement(statement);
        if (!signal) return signal;
        if (signal->kind != Signal::Kind::Normal) return signal;
        last = std::move(*signal);
    }
    return last;
}

// A script variable hides a resolver path of the same name. A name known to neither, or one on
// which the resolver fails, reads as Null instead of stopping the script.
Value Interpreter::eval_ident(const std::string& name) {
    if (const Value* v = scopes_.find(name)) return *v;
    if (resolver) {
        auto found = resolver->resolve_path(name);
        if (found && *found) return std::move(**found);
    }
    return Value();
}

// Unlike for a bare name, the resolver has the only say here when it is set, and variables are not
// consulted.
Value Interpreter::read_path(const std::string& path) {
    if (resolver) {
        auto found = resolver->resolve_path(path);
        if (found && *found) return std::move(**found);
        return Value();
    }
    // Without a resolver the flattened path serves as an ordinary variable name. Reads and writes
    // must flatten a path to the same spelling, or a stored value would not be found again.
    if (const Value* v = scopes_.find(path)) return *v;
    return Value();
}

// A resolver failure is reported here, whereas read_path turns one into Null.
Result<void> Interpreter::write_path(const std::string& path, Value value) {
    if (resolver) {
        auto taken = resolver->assign_path(path, std::move(value));
        if (!taken) return std::unexpected(std::move(taken.error()));
        return {};
    }
    scopes_.set(path, std::move(value));
    return {};
}

Result<Signal> Interpreter::eval_signal_inner(const ast::Expr& expr) {
    using namespace ast;
    // The case numbers are the positions of the alternatives in the node variant. Reordering the
    // variant means renumbering here, since std::get throws when the held type is a different one.
    switch (expr.node.index()) {
        case 0:
            return Signal::normal(Value::number(std::get<Number>(expr.node).value));
        case 1:
            return Signal::normal(Value::shared(std::get<String>(expr.node).value));
        case 2:
            return Signal::normal(Value());
        case 3:
            return Signal::normal(eval_ident(std::get<Ident>(expr.node).name));
        case 4:
        case 5:
        case 6:
            return eval_accessor(expr);
        case 7:
        case 8:
        case 9:
            return eval_unary(expr);
        case 10:
            return eval_binary(std::get<Binary>(expr.node));
        case 11:
            return eval_concat(std::get<Concat>(expr.node));
        case 12:
            return eval_assign(std::get<Assign>(expr.node));
        case 13:
            return eval_func_call(std::get<FuncCall>(expr.node));
        case 14:
            return eval_if(std::get<If>(expr.node));
        case 15:
            return eval_while(std::get<While>(expr.node));
        case 16:
            return eval_for(std::get<For>(expr.node));
        case 17:
            return eval_foreach(std::get<Foreach>(expr.node));
        case 18:
            return eval_func_decl(std::get<FuncDecl>(expr.node));
        case 19:
            return eval_var_decl(std::get<VarDecl>(expr.node));
        case 20:
            return eval_return(std::get<Return>(expr.node));
        case 21:
            return Signal{Signal::Kind::Break, Value()};
        default:
            // Takes every position from 22 up, so an alternative added at the end of the variant
            // would run as Continue until it gets a case of its own.
            return Signal{Signal::Kind::Continue, Value()};
    }
}

// The evaluation of each kind has a function of its own, so that the
// dispatch above, which every nesting level passes through, keeps a small
// frame: nesting is bounded by levels, but the native stack by bytes.
Result<Signal> Interpreter::eval_accessor(const ast::Expr& expr) {
    // The object to the left is not evaluated as a value: the whole accessor is flattened to a
    // path text, which is then read in one piece.
    if (const auto* n = expr.as<ast::MemberAccess>())
        return Signal::normal(read_path(som_bridge::flatten_som_path(*n->object, n->name)));
    if (const auto* n = expr.as<ast::IndexAccess>())
        return Signal::normal(read_path(som_bridge::flatten_index_path(*n->object, n->index)));
    const auto& n = std::get<ast::RecursiveDescent>(expr.node);
    return Signal::normal(read_path(som_bridge::flatten_descent_path(*n.object, n.name)));
}

// A function becomes known when its declaration runs. The functions are kept apart from the
// scopes, so one declared inside a loop or another function outlives that scope, and a later
// declaration of the same name replaces it.
Result<Signal> Interpreter::eval_func_decl(const ast::FuncDecl& n) {
    // The body is copied once, at the declaration; calls share it.
    functions_.insert_or_assign(n.name, std::make_shared<const UserFunction>(UserFunction{n.params, n.body}));
    return Signal::normal(Value());
}

Result<Signal> Interpreter::eval_var_decl(const ast::VarDecl& n) {
    Value v;
    if (n.init) {
        auto init = eval(**n.init);
        if (!init) return std::unexpected(std::move(init.error()));
        v = std::move(*init);
    }
    // Declared only after the initial value is computed, so "var x = x + 1" still reads an outer x
    // on its right side. The value is copied in because it is also the result of the statement.
    scopes_.declare(n.name, v);
    return Signal::normal(std::move(v));
}

// A return without a value carries Null. The signal passes through blocks and loops until exec
// turns it into a value.
Result<Signal> Interpreter::eval_return(const ast::Return& n) {
    Value v;
    if (n.value) {
        auto value = eval(**n.value);
        if (!value) return std::unexpected(std::move(value.error()));
        v = std::move(*value);
    }
    return Signal{Signal::Kind::Return, std::move(v)};
}

// Must be called with one of the three unary kinds only: for another kind the operand pointer
// stays null and is dereferenced below.
Result<Signal> Interpreter::eval_unary(const ast::Expr& expr) {
    const ast::Node* operand = nullptr;
    if (const auto* n = expr.as<ast::Negate>()) operand = &n->operand;
    if (const auto* n = expr.as<ast::Positive>()) operand = &n->operand;
    if (const auto* n = expr.as<ast::Not>()) operand = &n->operand;
    auto v = eval(**operand);
    if (!v) return std::unexpected(std::move(v.error()));
    // Decided before the Null test, so the negation of Null is a truth value of 1 or 0, whereas
    // minus Null and plus Null stay Null.
    if (expr.is<ast::Not>()) return Signal::normal(truth(!to_bool(*v)));
    if (v->is_null()) return Signal::normal(Value());
    const double x = to_number(*v);
    return Signal::normal(Value::number(expr.is<ast::Negate>() ? -x : x));
}

// Both operands are evaluated before the operator is looked at, for And and Or as well. There is
// no short cut: a function call on the right runs whatever the left side gives.
Result<Signal> Interpreter::eval_binary(const ast::Binary& node) {
    auto left = eval(*node.left);
    if (!left) return std::unexpected(std::move(left.error()));
    auto right = eval(*node.right);
    if (!right) return std::unexpected(std::move(right.error()));
    const Value& l = *left;
    const Value& r = *right;
    const bool both_null = l.is_null() && r.is_null();
    using ast::BinaryOp;
    switch (node.op) {
        case BinaryOp::Add:
        case BinaryOp::Sub:
        case BinaryOp::Mul: {
            // Null comes out only when both sides are Null; a single Null is converted by
            // to_number and takes part in the arithmetic.
            if (both_null) return Signal::normal(Value());
            const double a = to_number(l);
            const double b = to_number(r);
            const double x = node.op == BinaryOp::Add ? a + b : node.op == BinaryOp::Sub ? a - b : a * b;
            return Signal::normal(Value::number(x));
        }
        case BinaryOp::Div: {
            // Tested before the divisor, so Null divided by Null gives Null and not a division
            // error.
            if (both_null) return Signal::normal(Value());
            const double b = to_number(r);
            if (b == 0.0) return std::unexpected(FormCalcError::division_by_zero());
            return Signal::normal(Value::number(to_number(l) / b));
        }
        case BinaryOp::Eq:
            return Signal::normal(truth(values_eq(l, r)));
        case BinaryOp::Ne:
            return Signal::normal(truth(!values_eq(l, r)));
        case BinaryOp::Lt:
        case BinaryOp::Le:
        case BinaryOp::Gt:
        case BinaryOp::Ge: {
            // Null has no order against a value: all four comparisons give 0 if one side is Null.
            // Of two Nulls, only "less or equal" and "greater or equal" hold.
            if (l.is_null() || r.is_null())
                return Signal::normal(truth(both_null && (node.op == BinaryOp::Le || node.op == BinaryOp::Ge)));
            int order = 0;  // -1, 0, 1; 2 for unordered (NaN)
            // One number is enough to make the comparison numeric. As two texts, "10" is less than
            // "9" because '1' sorts before '9'; the number 10 against the text "9" is compared by
            // value and is not less.
            if (l.is_number() || r.is_number()) {
                const double a = to_number(l);
                const double b = to_number(r);
                order = a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
            } else {
                const int c = l.text().compare(r.text());
                order = c < 0 ? -1 : c > 0 ? 1 : 0;
            }
            // NaN makes every ordering false. Let through, the 2 would count as greater and make
            // Gt and Ge true.
            if (order == 2) return Signal::normal(truth(false));
            bool result = false;
            switch (node.op) {
                case BinaryOp::Lt:
                    result = order < 0;
                    break;
                case BinaryOp::Le:
                    result = order <= 0;
                    break;
                case BinaryOp::Gt:
                    result = order > 0;
                    break;
                default:
                    result = order >= 0;
                    break;
            }
            return Signal::normal(truth(result));
        }
        case BinaryOp::And:
        case BinaryOp::Or: {
            // As in arithmetic, two Nulls give Null, and a single Null is judged by to_bool.
            if (both_null) return Signal::normal(Value());
            const bool a = to_bool(l);
            const bool b = to_bool(r);
            return Signal::normal(truth(node.op == BinaryOp::And ? (a && b) : (a || b)));
        }
    }
    return Signal::normal(Value());
}

Result<Signal> Interpreter::eval_concat(const ast::Concat& node) {
    auto left = eval(*node.left);
    if (!left) return std::unexpected(std::move(left.error()));
    auto right = eval(*node.right);
    if (!right) return std::unexpected(std::move(right.error()));
    // Texts are read in place and the length is checked before the new text
    // is built, so a refused join costs nothing.
    std::string left_number;
    std::string right_number;
    // The view points either into the operand or into the given string. Each side needs a string
    // of its own that lives until the join is done, since a shared one would be overwritten by the
    // second number.
    const auto view = [](const Value& v, std::string& number) -> std::string_view {
        if (v.is_string()) return v.text();
        number = value::to_string_val(v);
        return number;
    };
    const std::string_view a = view(*left, left_number);
    const std::string_view b = view(*right, right_number);
    if (auto refused = budget_.check_text(a.size() + b.size())) return std::unexpected(std::move(*refused));
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    auto text = budget_.make_text(std::move(joined));
    if (!text) return std::unexpected(std::move(text.error()));
    return Signal::normal(Value::shared(std::move(*text)));
}

// The right side is evaluated before the target is examined, so its effects happen even if the
// target then turns out to be invalid. The assigned value is also the result, which is why it is
// copied into its place and moved out last.
Result<Signal> Interpreter::eval_assign(const ast::Assign& node) {
    auto value = eval(*node.value);
    if (!value) return std::unexpected(std::move(value.error()));
    const ast::Expr& target = *node.target;
    if (const auto* ident = target.as<ast::Ident>()) {
        // An existing variable takes the assignment without asking the resolver. An unknown name
        // is offered to the resolver first, and only if that declines does a new variable come
        // into being in the innermost scope.
        if (scopes_.find(ident->name) == nullptr && resolver) {
            auto taken = resolver->assign_path(ident->name, *value);
            if (!taken) return std::unexpected(std::move(taken.error()));
            if (*taken) return Signal::normal(std::move(*value));
        }
        scopes_.set(ident->name, *value);
        return Signal::normal(std::move(*value));
    }
    std::string path;
    if (const auto* member = target.as<ast::MemberAccess>())
        path = som_bridge::flatten_som_path(*member->object, member->name);
    else if (const auto* index = target.as<ast::IndexAccess>())
        path = som_bridge::flatten_index_path(*index->object, index->index);
    else
        return std::unexpected(FormCalcError::runtime("invalid assignment target"));
    if (auto written = write_path(path, *value); !written) return std::unexpected(std::move(written.error()));
    return Signal::normal(std::move(*value));
}

// Conditions are evaluated in order up to the first true one; those after it do not run. A Break,
// Continue or Return from the chosen branch goes on to the enclosing loop or exec.
Result<Signal> Interpreter::eval_if(const ast::If& node) {
    auto cond = eval(*node.cond);
    if (!cond) return std::unexpected(std::move(cond.error()));
    if (to_bool(*cond)) return exec_block(node.then);
    for (const ast::ElseIf& branch : node.elseifs) {
        auto c = eval(*branch.cond);
        if (!c) return std::unexpected(std::move(c.error()));
        if (to_bool(*c)) return exec_block(branch.body);
    }
    if (node.else_body) return exec_block(*node.else_body);
    // With no branch taken the result is the number 0, not Null.
    return Signal::normal(Value::number(0));
}

// Gives the value of the last body run that ended normally, or 0 if there was none. A round ended
// by Break or Continue leaves the earlier value in place.
Result<Signal> Interpreter::eval_while(const ast::While& node) {
    Value last = Value::number(0);
    std::size_t remaining = budget::LOOP_LIMIT;
    for (;;) {
        // Evaluating the condition pays a step in every round, so this loop needs no tick of its
        // own, unlike the for and foreach loops.
        auto cond = eval(*node.cond);
        if (!cond) return std::unexpected(std::move(cond.error()));
        if (!to_bool(*cond)) break;
        auto signal = exec_block(node.body);
        if (!signal) return signal;
        if (signal->kind == Signal::Kind::Break) break;
        if (signal->kind == Signal::Kind::Return) return signal;
        if (signal->kind == Signal::Kind::Normal) last = std::move(signal->value);
        // Counted after the round, before the condition is tested again. With a limit of 3, the
        // third completed round is already the error, whatever the condition would say next;
        // rounds cut short by Continue count too.
        if (--remaining == 0) return std::unexpected(loop_limit("while"));
    }
    return Signal::normal(std::move(last));
}

// Start, end and step are evaluated once, outside the scope of the loop variable. Changing the
// bounds in the body therefore has no effect on the number of rounds.
Result<Signal> Interpreter::eval_for(const ast::For& node) {
    auto start = eval(*node.start);
    if (!start) return std::unexpected(std::move(start.error()));
    auto end_value = eval(*node.end);
    if (!end_value) return std::unexpected(std::move(end_value.error()));
    double step = 1.0;
    if (node.step) {
        auto s = eval(**node.step);
        if (!s) return std::unexpected(std::move(s.error()));
        step = to_number(*s);
    }
    const double end = to_number(*end_value);
    double current = to_number(*start);
    // One scope serves all rounds: names declared in the body last from round to round and
    // disappear with the loop variable afterwards.
    ScopeGuard scope(scopes_);
    // A downward loop is given a positive step. From 5 down to 1 with step 2, the step becomes -2,
    // the body runs for 5, 3 and 1, and -1 ends the loop.
    if (!node.upto) step = -step;
    Value last = Value::number(0);
    std::size_t remaining = budget::LOOP_LIMIT;
    for (;;) {
        // The end is inclusive. A comparison with NaN cannot end the loop, so a NaN bound, like a
        // step of 0, keeps it running until a Break, a Return, an error or the iteration limit.
        if (!std::isnan(current) && !std::isnan(end) && !(node.upto ? current <= end : current >= end)) break;
        // Every round is a step: loops nested in loops over empty bodies
        // would otherwise run 10^8 rounds and more for free.
        if (auto refused = budget_.tick()) return std::unexpected(std::move(*refused));
        // The count is kept in current and written afresh every round, so an assignment to the
        // loop variable in the body lasts for that round only.
        scopes_.declare(node.var, Value::number(current));
        auto signal = exec_block(node.body);
        if (!signal) return signal;
        if (signal->kind == Signal::Kind::Break) break;
        if (signal->kind == Signal::Kind::Return) return signal;
        if (signal->kind == Signal::Kind::Normal) last = std::move(signal->value);
        // The steps are added up in binary floating point. From 0 to 0.3 by 0.1, the fourth value
        // is 0.30000000000000004, which is past the end, so the body runs three times.
        current += step;
        if (--remaining == 0) return std::unexpected(loop_limit("for"));
    }
    return Signal::normal(std::move(last));
}

// All items are collected before the first round, so the body cannot change what the loop visits.
Result<Signal> Interpreter::eval_foreach(const ast::Foreach& node) {
    std::vector<Value> items;
    const auto* list = node.list->as<ast::FuncCall>();
    // This name marks a written-out list: its arguments are the items, evaluated one by one, and
    // no function is called. Any other expression is turned into text and split; "a,b,c" pays two
    // steps for its commas before the split.
    if (list && list->name == "__foreach_list") {
        for (const ast::Expr& item : list->args) {
            auto v = eval(item);
            if (!v) return std::unexpected(std::move(v.error()));
            items.push_back(std::move(*v));
        }
    } else {
        auto v = eval(*node.list);
        if (!v) return std::unexpected(std::move(v.error()));
        const std::string text = value::to_string_val(*v);
        // One step per item before any is made: a long list of commas would
        // otherwise become millions of values at once.
        if (auto refused = budget_.charge(static_cast<std::uint64_t>(std::ranges::count(text, ','))))
            return std::unexpected(std::move(*refused));
        items = value::text_list_values(text);
    }
    // Opened only after the list is evaluated, so the list expression still sees an outer variable
    // with the loop variable's name.
    ScopeGuard scope(scopes_);
    Value last = Value::number(0);
    for (Value& item : items) {
        if (auto refused = budget_.tick()) return std::unexpected(std::move(*refused));
        scopes_.declare(node.var, std::move(item));
        auto signal = exec_block(node.body);
        if (!signal) return signal;
        if (signal->kind == Signal::Kind::Break) break;
        if (signal->kind == Signal::Kind::Return) return signal;
        if (signal->kind == Signal::Kind::Normal) last = std::move(signal->value);
    }
    return Signal::normal(std::move(last));
}

// Answers exists and hasvalue from the path itself, before the argument is evaluated, since a
// value alone cannot tell a missing node from an empty one. An empty optional means the call is
// not such a case and goes the ordinary way; an error inside it is a real failure.
std::optional<Result<Value>> Interpreter::accessor_predicate(const ast::FuncCall& node) {
    if (node.args.size() != 1) return std::nullopt;
    const bool exists = detail::equals_ascii_lower(node.name, "exists");
    if (!exists && !detail::equals_ascii_lower(node.name, "hasvalue")) return std::nullopt;
    const auto path = som_bridge::expr_to_accessor_path(node.args.front());
    if (!path) return std::nullopt;
    // A script variable hides a path of the same name here as it does in eval_ident.
    const bool variable = scopes_.find(*path) != nullptr;
    const auto evaluated_blank_test = [&]() -> Result<Value> {
        auto v = eval(node.args.front());
        if (!v) return std::unexpected(std::move(v.error()));
        return truth(!value::is_blankish(*v));
    };
    if (exists) {
        // exists asks about resolver paths only, so a script variable answers 0.
        if (variable || !resolver) return Result<Value>(truth(false));
        auto found = resolver->exists_path(*path);
        if (!found) return std::unexpected(std::move(found.error()));
        return Result<Value>(truth(*found));
    }
    if (variable || !resolver) return evaluated_blank_test();
    // A resolver failure is reported here, whereas an ordinary read gives Null. A path that
    // resolves to nothing answers 0.
    auto found = resolver->resolve_path(*path);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return Result<Value>(truth(false));
    return Result<Value>(truth(!value::is_blankish(**found)));
}

Result<Signal> Interpreter::eval_func_call(const ast::FuncCall& node) {
    if (auto answered = accessor_predicate(node)) {
        if (!*answered) return std::unexpected(std::move(answered->error()));
        return Signal::normal(std::move(**answered));
    }
    std::vector<Value> values;
    values.reserve(node.args.size());
    // Without a resolver there is nothing to spread, and an accessor argument is evaluated to a
    // single value like any other.
    const bool aggregate = resolver != nullptr && is_aggregate(node.name);
    // The values keep the order of the arguments: if an accessor selects 2 and 4 and a literal 3
    // follows, the aggregate receives 2, 4, 3.
    for (const ast::Expr& arg : node.args) {
        if (aggregate &&
            (arg.is<ast::MemberAccess>() || arg.is<ast::IndexAccess>() || arg.is<ast::RecursiveDescent>())) {
            if (auto spread = spread_accessor(arg, values); !spread) return std::unexpected(std::move(spread.error()));
            continue;
        }
        auto v = eval(arg);
        if (!v) return std::unexpected(std::move(v.error()));
        values.push_back(std::move(*v));
    }
    return invoke(node.name, std::move(values));
}

// Appends the values an accessor selects to those of the earlier arguments. The resolver must be
// set, which the aggregate test in eval_func_call ensures.
Result<void> Interpreter::spread_accessor(const ast::Expr& arg, std::vector<Value>& values) {
    if (auto refused = budget_.tick()) return std::unexpected(std::move(*refused));
    std::string path;
    if (const auto* n = arg.as<ast::MemberAccess>())
        path = som_bridge::flatten_som_path(*n->object, n->name);
    else if (const auto* n = arg.as<ast::IndexAccess>())
        path = som_bridge::flatten_index_path(*n->object, n->index);
    else
        path = som_bridge::flatten_descent_path(*arg.as<ast::RecursiveDescent>()->object,
                                                arg.as<ast::RecursiveDescent>()->name);
    // One step per value, so that a path over very many nodes meets the step
    // budget instead of collecting without bound.
    std::optional<FormCalcError> refused;
    // Marks where this argument's values begin, so that a failed walk can be cut back without
    // losing those of earlier arguments.
    const std::size_t before = values.size();
    // The callback can only say whether to go on, so a budget refusal is kept in the outer
    // variable and the walk is stopped with false.
    auto visited = resolver->visit_values(path, [&](Value v) {
        if ((refused = budget_.tick())) return false;
        if (v.is_string() && (refused = budget_.charge_text(v.text().size()))) return false;
        values.push_back(std::move(v));
        return true;
    });
    // Must come before the test of the walk's own result: a spent budget has to stop the script
    // and not pass for a failed read that gives Null.
    if (refused) return std::unexpected(std::move(*refused));
    // As in every read, a resolver that fails answers Null; so does a path
    // that selects nothing.
    if (!visited) values.resize(before);
    if (values.size() == before) values.emplace_back();
    return {};
}

// The order of lookup decides who owns a name: resolver builtins, general builtins, then declared
// functions. A declared function whose name a builtin answers to is therefore not reached.
Result<Signal> Interpreter::invoke(const std::string& name, std::vector<Value> values) {
    std::optional<Result<Value>> builtin;
    if (resolver) builtin = som_bridge::call_som_builtin(*resolver, name, values);
    if (!builtin) builtin = builtins::call_builtin(name, values, budget_);
    if (builtin) {
        if (!*builtin) return std::unexpected(std::move(builtin->error()));
        return Signal::normal(std::move(**builtin));
    }
    if (auto found = functions_.find(name); found != functions_.end()) {
        // The shared body stays alive even if the call redeclares the function.
        const std::shared_ptr<const UserFunction> function = found->second;
        return call_user_function(name, *function, std::move(values));
    }
    // An unknown name with a dot gives Null, one without is an error: "a.b(1)" yields Null where
    // "ab(1)" fails. The arguments have been evaluated in both cases.
    if (name.find('.') != std::string::npos) return Signal::normal(Value());
    return std::unexpected(FormCalcError::unknown_function(name));
}

Result<Signal> Interpreter::call_user_function(const std::string& name, const UserFunction& function,
                                               std::vector<Value> values) {
    // The number of arguments must match exactly. This check and the depth check come before the
    // scope is pushed, so a refused call changes nothing.
    if (values.size() != function.params.size())
        return std::unexpected(FormCalcError::arity(name, std::to_string(function.params.size()), values.size()));
    if (budget_.call_depth >= budget::MAX_CALL_DEPTH)
        return std::unexpected(FormCalcError::call_depth(budget::MAX_CALL_DEPTH));
    // The new scope lies on top of the caller's, and lookups go on through those below. The body
    // can thus read and assign the caller's variables unless a parameter hides them.
    ScopeGuard scope(scopes_);
    for (std::size_t i = 0; i < values.size(); ++i) scopes_.declare(function.params[i], std::move(values[i]));
    // Raised around exec, which takes a count above zero as a sign that it is not the outermost
    // entry. It is lowered again before the result is tested, so a failed body leaves it balanced.
    ++budget_.call_depth;
    // exec ends a Return here and makes a stray Break or Continue an error, so a function body
    // cannot break out of a loop in its caller.
    auto result = exec(function.body);
    --budget_.call_depth;
    if (!result) return std::unexpected(std::move(result.error()));
    return Signal::normal(std::move(*result));
}

}  // namespace formcalc_interpreter::interpreter
