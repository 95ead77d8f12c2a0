/*
 * Recycles the memory of syntax-tree nodes per thread, renders trees as text and takes a statement
 * list apart without recursion. Expr's operator delete links a freed block into a thread-local
 * list, and operator new takes the most recent one back before asking the general allocator. Both
 * to_text forms start an empty string and pass it down through append_text and append_list, which
 * call each other as expressions and statement lists nest. release_flat moves nodes onto a
 * heap-held work list, so the depth of a tree costs no native stack there.
 */
#include "formcalc_interpreter/ast.hpp"

#include <fmt/format.h>

#include <array>

#include "children.hpp"
#include "formcalc_interpreter/lexer.hpp"

namespace formcalc_interpreter::ast {

namespace {

// Freed nodes of this thread, linked through their first bytes. The list is
// plain data so that it is usable at any time; its closer, made on the
// thread's first allocation, hands the blocks back when the thread ends and
// closes the list, so nodes freed after that go straight back too.
struct ExprFreeList {
    void* head;
    // Blocks now linked from head; operator delete compares it with the cap, so it must change
    // together with head.
    std::size_t count;
    // Set once the closer exists. A thread that frees nodes but has never allocated one keeps no
    // blocks, since nothing would hand them back at its end.
    bool armed;
    // Never reset: once the closer has run, a kept block would leak, and the closer must not be
    // made again.
    bool closed;
};
constinit thread_local ExprFreeList expr_free_list = {nullptr, 0, false, false};
// Enough for the trees of a large script; beyond it, blocks go back.
constexpr std::size_t EXPR_FREE_LIST_CAP = 16384;

struct ExprFreeListCloser {
    ExprFreeListCloser() = default;
    ExprFreeListCloser(const ExprFreeListCloser&) = delete;
    ExprFreeListCloser& operator=(const ExprFreeListCloser&) = delete;
    ~ExprFreeListCloser() {
        ExprFreeList& list = expr_free_list;
        while (list.head != nullptr) {
            // The link lies inside the block, so it is read before the block is released.
            void* next = *static_cast<void**>(list.head);
            ::operator delete(list.head);
            list.head = next;
        }
        list.count = 0;
        list.closed = true;
    }
};

// Under AddressSanitizer every node goes to the general allocator, which
// finds uses after release that recycled blocks would hide.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool EXPR_RECYCLING = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse its call, even
// behind a defined() on the same line.
constexpr bool EXPR_RECYCLING = false;
#else
constexpr bool EXPR_RECYCLING = true;
#endif
#else
constexpr bool EXPR_RECYCLING = true;
#endif

// Indexed by the numeric value of a BinaryOp, so order and count must follow that enum: value 2
// gives "Mul".
constexpr std::array<std::string_view, 12> OP_NAMES = {"Add", "Sub", "Mul", "Div", "Eq",  "Ne",
                                                       "Lt",  "Le",  "Gt",  "Ge",  "And", "Or"};

void append_text(std::string& out, const Expr& expr);

void append_list(std::string& out, const ExprList& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        append_text(out, list[i]);
    }
    out.push_back(']');
}

// Recurses once per tree level, so native stack use grows with the height of the tree. Child nodes
// are dereferenced unchecked and must be present; optional parts are tested first. An addition of
// 1 and the name a gives "Add(1.0, a)".
void append_text(std::string& out, const Expr& expr) {
    const auto unary = [&](std::string_view name, const Node& operand) {
        out += name;
        out.push_back('(');
        append_text(out, *operand);
        out.push_back(')');
    };
    const auto pair = [&](std::string_view name, const Node& a, const Node& b) {
        out += name;
        out.push_back('(');
        append_text(out, *a);
        out += ", ";
        append_text(out, *b);
        out.push_back(')');
    };
    const auto with_name = [&](std::string_view kind, const Node& object, std::string_view name) {
        out += kind;
        out.push_back('(');
        append_text(out, *object);
        out += ", ";
        out += name;
        out.push_back(')');
    };
    // The chain has no final else: a node type added without a branch here still compiles and
    // prints as nothing.
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, Number>) {
                out += lexer::number_text(n.value);
            } else if constexpr (std::is_same_v<T, String>) {
                out += lexer::quoted_text(n.text());
            } else if constexpr (std::is_same_v<T, Null>) {
                out += "Null";
            } else if constexpr (std::is_same_v<T, Ident>) {
                // Names go out bare while string literals are quoted, which keeps the name a apart
                // from the text "a".
                out += n.name;
            } else if constexpr (std::is_same_v<T, MemberAccess>) {
                with_name("MemberAccess", n.object, n.name);
            } else if constexpr (std::is_same_v<T, IndexAccess>) {
                // Both arms are std::string, and the temporary outlives the call that views it.
                // For the object a, the results are "IndexAccess(a, *)" and, at position 2,
                // "IndexAccess(a, 2)".
                with_name(
                    "IndexAccess", n.object,
                    n.index.kind == IndexSpec::Kind::All ? std::string("*") : fmt::format("{}", n.index.position));
            } else if constexpr (std::is_same_v<T, RecursiveDescent>) {
                with_name("RecursiveDescent", n.object, n.name);
            } else if constexpr (std::is_same_v<T, Negate>) {
                unary("Negate", n.operand);
            } else if constexpr (std::is_same_v<T, Positive>) {
                unary("Positive", n.operand);
            } else if constexpr (std::is_same_v<T, Not>) {
                unary("Not", n.operand);
            } else if constexpr (std::is_same_v<T, Binary>) {
                pair(op_name(n.op), n.left, n.right);
            } else if constexpr (std::is_same_v<T, Concat>) {
                pair("Concat", n.left, n.right);
            } else if constexpr (std::is_same_v<T, Assign>) {
                pair("Assign", n.target, n.value);
            } else if constexpr (std::is_same_v<T, FuncCall>) {
                out += "FuncCall(";
                out += lexer::quoted_text(n.name);
                for (const Expr& arg : n.args) {
                    out += ", ";
                    append_text(out, arg);
                }
                out.push_back(')');
            } else if constexpr (std::is_same_v<T, If>) {
                out += "If(";
                append_text(out, *n.cond);
                out += ", ";
                append_list(out, n.then);
                for (const ElseIf& branch : n.elseifs) {
                    out += ", ElseIf(";
                    append_text(out, *branch.cond);
                    out += ", ";
                    append_list(out, branch.body);
                    out.push_back(')');
                }
                // An else branch that is present but empty still prints "Else[]", unlike a missing
                // one.
                if (n.else_body) {
                    out += ", Else";
                    append_list(out, *n.else_body);
                }
                out.push_back(')');
            } else if constexpr (std::is_same_v<T, While>) {
                out += "While(";
                append_text(out, *n.cond);
                out += ", ";
                append_list(out, n.body);
                out.push_back(')');
            } else if constexpr (std::is_same_v<T, For>) {
                // Without a step none is printed, rather than a default. A loop over i from 1 up
                // to 3 by 2 with an empty body gives "For(i, 1.0, upto 3.0, step 2.0, [])".
                out += "For(";
                out += n.var;
                out += ", ";
                append_text(out, *n.start);
                out += n.upto ? ", upto " : ", downto ";
                append_text(out, *n.end);
                if (n.step) {
                    out += ", step ";
                    append_text(out, **n.step);
                }
                out += ", ";
                append_list(out, n.body);
                out.push_back(')');
            } else if constexpr (std::is_same_v<T, Foreach>) {
                out += "Foreach(";
                out += n.var;
                out += ", ";
                append_text(out, *n.list);
                out += ", ";
                append_list(out, n.body);
                out.push_back(')');
            } else if constexpr (std::is_same_v<T, FuncDecl>) {
                // The parameter parentheses stay even when empty: "FuncDecl(f, (), [])".
                out += "FuncDecl(";
                out += n.name;
                out += ", (";
                for (std::size_t i = 0; i < n.params.size(); ++i) {
                    if (i) out += ", ";
                    out += n.params[i];
                }
                out += "), ";
                append_list(out, n.body);
                out.push_back(')');
            } else if constexpr (std::is_same_v<T, VarDecl>) {
                out += "VarDecl(";
                out += n.name;
                if (n.init) {
                    out += ", ";
                    append_text(out, **n.init);
                }
                out.push_back(')');
            } else if constexpr (std::is_same_v<T, Return>) {
                out += "Return";
                if (n.value) {
                    out.push_back('(');
                    append_text(out, **n.value);
                    out.push_back(')');
                }
            } else if constexpr (std::is_same_v<T, Break>) {
                out += "Break";
            } else if constexpr (std::is_same_v<T, Continue>) {
                out += "Continue";
            }
        },
        expr.node);
}

}  // namespace

// Blocks of any other size bypass the list, because a recycled block holds exactly one Expr. No
// lock is needed, as each thread touches its own list.
void* Expr::operator new(std::size_t size) {
    if constexpr (EXPR_RECYCLING) {
        ExprFreeList& list = expr_free_list;
        if (size == sizeof(Expr) && list.head != nullptr) {
            void* block = list.head;
            list.head = *static_cast<void**>(block);
            --list.count;
            return block;
        }
        // Reached when no block could be reused. Passing the declaration below constructs the
        // closer and registers its destructor for the end of the thread; armed keeps later calls
        // from coming here.
        if (!list.armed && !list.closed) {
            list.armed = true;
            thread_local ExprFreeListCloser closer;
            (void)closer;
        }
    }
    return ::operator new(size);
}

void Expr::operator delete(void* p, std::size_t size) noexcept {
    if constexpr (EXPR_RECYCLING) {
        ExprFreeList& list = expr_free_list;
        // A node allocated on another thread may join this thread's list, since its block came
        // from the general allocator. At 16384 kept blocks the next one is released instead.
        if (size == sizeof(Expr) && list.armed && !list.closed && list.count < EXPR_FREE_LIST_CAP) {
            *static_cast<void**>(p) = list.head;
            list.head = p;
            ++list.count;
            return;
        }
    }
    // Unsized: clang does not declare the sized form unless asked to.
    ::operator delete(p);
}

std::string_view op_name(BinaryOp op) { return OP_NAMES[static_cast<std::size_t>(op)]; }

// Letting nested nodes destroy themselves would recurse once per level. Here each node loses its
// children to the work list before it is destroyed, so its destructor finds nothing to descend
// into.
void release_flat(ExprList&& list) {
    std::vector<Expr> work;
    work.reserve(list.size());
    for (Expr& e : list) work.push_back(std::move(e));
    list.clear();
    while (!work.empty()) {
        // Moved out before the pop, because the pushes below may reallocate work and a reference
        // into it would dangle.
        Expr e = std::move(work.back());
        work.pop_back();
        detail::visit_children(
            e,
            [&](Node& child) {
                // Releasing detaches the child from its parent; the test skips a child that holds
                // nothing.
                if (auto owned = child.release()) work.push_back(std::move(*owned));
            },
            [&](ExprList& children) {
                for (Expr& c : children) work.push_back(std::move(c));
                children.clear();
            });
        // `e` now has no children left and goes without recursion.
    }
}

std::string to_text(const Expr& expr) {
    std::string out;
    append_text(out, expr);
    return out;
}

// Adds the brackets of a list: a lone statement a gives "[a]", an empty script "[]".
std::string to_text(const ExprList& list) {
    std::string out;
    append_list(out, list);
    return out;
}

}  // namespace formcalc_interpreter::ast
