// The FormCalc evaluator: runs a parsed script on its syntax tree under the
// budgets of budget.hpp. Variables live in a stack of scopes (the global one,
// and one per for, foreach and user-function call, searched innermost
// first, so user functions see their callers' variables); form objects are
// reached only through the optional resolver.
//
// One interpreter serves one script run. The calling thread needs at least
// 2 MiB of stack; with less than 1 MiB left below the call, exec refuses
// with StackBudget (see budget.hpp).
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formcalc_interpreter/ast.hpp"
#include "formcalc_interpreter/budget.hpp"
#include "formcalc_interpreter/error.hpp"
#include "formcalc_interpreter/som_bridge.hpp"
#include "formcalc_interpreter/value.hpp"

namespace formcalc_interpreter::interpreter {

using value::Value;

template <class T>
using Result = std::expected<T, error::FormCalcError>;

// How evaluating one node completed.
struct Signal {
    enum class Kind : std::uint8_t { Normal, Return, Break, Continue };
    Kind kind = Kind::Normal;
    Value value;

    static Signal normal(Value v) { return {Kind::Normal, std::move(v)}; }
};

class Env {
public:
    Env() { scopes_.emplace_back(); }

    // Binds the name in the innermost scope, replacing a binding there only.
    void declare(std::string_view name, Value value);
    // Replaces the binding of the innermost scope that has the name; without
    // one, binds it in the innermost scope.
    void set(std::string_view name, Value value);
    // The value of the innermost binding of the name, none without one.
    const Value* find(std::string_view name) const;

    void push() { scopes_.emplace_back(); }
    void pop() { scopes_.pop_back(); }
    std::size_t depth() const { return scopes_.size(); }

private:
    std::vector<absl::flat_hash_map<std::string, Value>> scopes_;
};

class Interpreter {
public:
    Interpreter() = default;

    // Form access for the run; none makes accessor paths act as variables.
    som_bridge::SomResolver* resolver = nullptr;

    // Runs a script: the value of its last statement (Null when empty), or
    // the value of a top-level return, or the first error.
    Result<Value> exec(const ast::ExprList& statements);
    // One expression as a sub-evaluation: a step, a level, its value.
    Result<Value> eval(const ast::Expr& expr);
    // The statements of a construct; return, break and continue are handed on.
    Result<Signal> exec_block(const ast::ExprList& statements);

    Env& scopes() { return scopes_; }
    budget::Budget& budget() { return budget_; }

private:
    struct UserFunction {
        std::vector<std::string> params;
        ast::ExprList body;
    };

    Result<Signal> eval_signal_inner(const ast::Expr& expr);
    Result<Signal> run_statement(const ast::Expr& statement);
    // A statement of a script or a block: at least one step.
    Result<Signal> run_counted_statement(const ast::Expr& statement);
    Value eval_ident(const std::string& name);
    Value read_path(const std::string& path);
    Result<void> write_path(const std::string& path, Value value);
    [[gnu::noinline]] Result<Signal> eval_accessor(const ast::Expr& expr);
    [[gnu::noinline]] Result<Signal> eval_func_decl(const ast::FuncDecl& node);
    [[gnu::noinline]] Result<Signal> eval_var_decl(const ast::VarDecl& node);
    [[gnu::noinline]] Result<Signal> eval_return(const ast::Return& node);
    Result<Signal> eval_unary(const ast::Expr& expr);
    Result<Signal> eval_binary(const ast::Binary& node);
    [[gnu::noinline]] Result<Signal> eval_concat(const ast::Concat& node);
    [[gnu::noinline]] Result<Signal> eval_assign(const ast::Assign& node);
    [[gnu::noinline]] Result<Signal> eval_if(const ast::If& node);
    [[gnu::noinline]] Result<Signal> eval_while(const ast::While& node);
    [[gnu::noinline]] Result<Signal> eval_for(const ast::For& node);
    [[gnu::noinline]] Result<Signal> eval_foreach(const ast::Foreach& node);
    [[gnu::noinline]] Result<Signal> eval_func_call(const ast::FuncCall& node);
    std::optional<Result<Value>> accessor_predicate(const ast::FuncCall& node);
    // An aggregate's accessor argument: every value the resolver has for its
    // path, appended to `values` (Null when none).
    Result<void> spread_accessor(const ast::Expr& arg, std::vector<Value>& values);
    Result<Signal> invoke(const std::string& name, std::vector<Value> values);
    Result<Signal> call_user_function(const std::string& name, const UserFunction& function, std::vector<Value> values);

    budget::Budget budget_;
    Env scopes_;
    absl::flat_hash_map<std::string, std::shared_ptr<const UserFunction>> functions_;
};

}  // namespace formcalc_interpreter::interpreter
