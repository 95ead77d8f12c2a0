// How FormCalc reaches a form: six operations on SOM path texts, which the
// XFA runtime implements over the form tree. The library itself knows
// nothing of forms; without a resolver, paths act as variables named by
// their text.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formcalc_interpreter/ast.hpp"
#include "formcalc_interpreter/error.hpp"
#include "formcalc_interpreter/value.hpp"

namespace formcalc_interpreter::som_bridge {

template <class T>
using Result = std::expected<T, error::FormCalcError>;

class SomResolver {
public:
    virtual ~SomResolver() = default;
    // The value of the node the path names, nothing when none answers.
    virtual Result<std::optional<value::Value>> resolve_path(std::string_view path) = 0;
    // Whether a node was found and took the value.
    virtual Result<bool> assign_path(std::string_view path, value::Value value) = 0;
    virtual Result<std::size_t> count_path_matches(std::string_view path) = 0;
    virtual Result<bool> exists_path(std::string_view path) = 0;
    // Whether the parent was found and the node added.
    virtual Result<bool> add_node(std::string_view parent_path, std::string_view name, value::Value initial) = 0;
    // Whether a node was removed.
    virtual Result<bool> remove_node(std::string_view path) = 0;

    // Every value the path selects, in form order, handed to `take` until it
    // answers false: the aggregates (Sum, Avg, Max, Min, Count) total all
    // rows of "item[*].amount", not the first one only. By default the one
    // value resolve_path answers.
    virtual Result<void> visit_values(std::string_view path, const std::function<bool(value::Value)>& take);
};

// The path parts of an expression: names, "[n]" or "[*]" joined to the last
// part, "a..b" for a descent, "<expr>" for anything that is no accessor.
void collect_path_parts(const ast::Expr& expr, std::vector<std::string>& parts);
// The parts of the object and the member, joined with ".".
std::string flatten_som_path(const ast::Expr& object, std::string_view member);
// The path of a pure accessor expression; none for anything else.
std::optional<std::string> expr_to_accessor_path(const ast::Expr& expr);
// The accessor path of the object ("<expr>" when it has none) and "[n]" or "[*]".
std::string flatten_index_path(const ast::Expr& object, const ast::IndexSpec& index);
// The accessor path of the object ("<expr>" when it has none), ".." and the name.
std::string flatten_descent_path(const ast::Expr& object, std::string_view name);

// The form-aware built-ins Get, Set, Nodes, Exists, AddNode and RemoveNode
// (any ASCII case), answered through the resolver when the first argument's
// text looks like a SOM path; none otherwise, so that the general built-in
// table answers.
std::optional<Result<value::Value>> call_som_builtin(SomResolver& resolver, std::string_view name,
                                                     std::span<const value::Value> args);
// The first argument's text is no URL and begins with "$" or "!", is "this",
// or holds a "." or "[".
bool first_arg_looks_like_som_path(std::span<const value::Value> args);
// Set(path, value) through the resolver's assignment.
Result<value::Value> som_set(SomResolver& resolver, std::span<const value::Value> args);

}  // namespace formcalc_interpreter::som_bridge
