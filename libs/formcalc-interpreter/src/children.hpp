// The children of a node, for the walks that must not recurse (depth checks,
// flat release): each child node and each list of the node, in source order.
#pragma once

#include <type_traits>

#include "formcalc_interpreter/ast.hpp"

namespace formcalc_interpreter::detail {

// on_node(Node&) for each single child (empty optional children skipped),
// on_list(ExprList&) for each list; E is Expr or const Expr.
template <class E, class OnNode, class OnList>
void visit_children(E& expr, OnNode&& on_node, OnList&& on_list) {
    using namespace ast;
    std::visit(
        [&](auto& n) {
            using T = std::remove_cvref_t<decltype(n)>;
            if constexpr (std::is_same_v<T, MemberAccess> || std::is_same_v<T, IndexAccess> ||
                          std::is_same_v<T, RecursiveDescent>) {
                on_node(n.object);
            } else if constexpr (std::is_same_v<T, Negate> || std::is_same_v<T, Positive> || std::is_same_v<T, Not>) {
                on_node(n.operand);
            } else if constexpr (std::is_same_v<T, Binary> || std::is_same_v<T, Concat>) {
                on_node(n.left);
                on_node(n.right);
            } else if constexpr (std::is_same_v<T, Assign>) {
                on_node(n.target);
                on_node(n.value);
            } else if constexpr (std::is_same_v<T, FuncCall>) {
                on_list(n.args);
            } else if constexpr (std::is_same_v<T, If>) {
                on_node(n.cond);
                on_list(n.then);
                for (auto& branch : n.elseifs) {
                    on_node(branch.cond);
                    on_list(branch.body);
                }
                if (n.else_body) on_list(*n.else_body);
            } else if constexpr (std::is_same_v<T, While>) {
                on_node(n.cond);
                on_list(n.body);
            } else if constexpr (std::is_same_v<T, For>) {
                on_node(n.start);
                on_node(n.end);
                if (n.step) on_node(*n.step);
                on_list(n.body);
            } else if constexpr (std::is_same_v<T, Foreach>) {
                on_node(n.list);
                on_list(n.body);
            } else if constexpr (std::is_same_v<T, FuncDecl>) {
                on_list(n.body);
            } else if constexpr (std::is_same_v<T, VarDecl>) {
                if (n.init) on_node(*n.init);
            } else if constexpr (std::is_same_v<T, Return>) {
                if (n.value) on_node(*n.value);
            }
        },
        expr.node);
}

}  // namespace formcalc_interpreter::detail
