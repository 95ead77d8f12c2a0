// The FormCalc syntax tree. FormCalc has no statements apart from
// expressions: a script is a list of `Expr`, and loops, conditionals and
// function bodies hold lists in turn. Every node owns its children; copying a
// node copies its whole subtree. Trees built by the parser are at most 64
// deep, so copying, releasing and walking them may recurse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace formcalc_interpreter::ast {

// An owned child node with value semantics: copies are deep.
template <class T>
class Box {
public:
    Box() = default;
    // The node is moved or copied straight into its place: no temporary.
    Box(T&& value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const T& value) : p_(std::make_unique<T>(value)) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() const { return *p_; }
    T* operator->() const { return p_.get(); }
    T* get() const { return p_.get(); }
    // Hands the node over, leaving the box empty.
    std::unique_ptr<T> release() { return std::move(p_); }

private:
    std::unique_ptr<T> p_;
};

enum class BinaryOp : std::uint8_t { Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge, And, Or };

// The selector of «object[...]»: a position (only a number literal between
// the brackets gives one other than 0) or every element.
struct IndexSpec {
    enum class Kind : std::uint8_t { Position, All };
    Kind kind = Kind::Position;
    std::int64_t position = 0;

    static IndexSpec at(std::int64_t n) { return {Kind::Position, n}; }
    static IndexSpec all() { return {Kind::All, 0}; }
    bool operator==(const IndexSpec&) const = default;
};

struct Expr;
using ExprList = std::vector<Expr>;
using Node = Box<Expr>;

struct Number {
    double value = 0.0;
};
// The text is immutable and shared with the values made from it, so that
// evaluating a literal never copies it.
struct String {
    std::shared_ptr<const std::string> value;

    explicit String(std::string text) : value(std::make_shared<const std::string>(std::move(text))) {}
    const std::string& text() const { return *value; }
};
struct Null {};
struct Ident {
    std::string name;
};
// «object.name»; for «object.#name» the name is "#name".
struct MemberAccess {
    Node object;
    std::string name;
};
struct IndexAccess {
    Node object;
    IndexSpec index;
};
// «object..name»
struct RecursiveDescent {
    Node object;
    std::string name;
};
struct Negate {
    Node operand;
};
struct Positive {
    Node operand;
};
struct Not {
    Node operand;
};
struct Binary {
    BinaryOp op = BinaryOp::Add;
    Node left;
    Node right;
};
// No source text makes this kind; the evaluator defines it.
struct Concat {
    Node left;
    Node right;
};
struct Assign {
    Node target;
    Node value;
};
// «name(args)», and three derived forms: a method call «a.b.c(x)» named by
// the object chain's text ("a.b.c"), the built-in conditional «if (c, a, b)»
// named "If", and the item list of foreach named "__foreach_list".
struct FuncCall {
    std::string name;
    ExprList args;
};
struct ElseIf {
    Node cond;
    ExprList body;
};
struct If {
    Node cond;
    ExprList then;
    std::vector<ElseIf> elseifs;
    std::optional<ExprList> else_body;  // none without else, which differs from an empty else
};
struct While {
    Node cond;
    ExprList body;
};
struct For {
    std::string var;
    Node start;
    Node end;
    std::optional<Node> step;
    bool upto = true;  // false for downto
    ExprList body;
};
struct Foreach {
    std::string var;
    Node list;
    ExprList body;
};
struct FuncDecl {
    std::string name;
    std::vector<std::string> params;
    ExprList body;
};
struct VarDecl {
    std::string name;
    std::optional<Node> init;
};
struct Return {
    std::optional<Node> value;
};
struct Break {};
struct Continue {};

// The 23 kinds, in their declaration order.
using ExprVariant =
    std::variant<Number, String, Null, Ident, MemberAccess, IndexAccess, RecursiveDescent, Negate, Positive, Not,
                 Binary, Concat, Assign, FuncCall, If, While, For, Foreach, FuncDecl, VarDecl, Return, Break, Continue>;

template <class T>
inline constexpr bool IS_EXPR_KIND = []<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<T, std::variant_alternative_t<I, ExprVariant>> || ...);
}
(std::make_index_sequence<std::variant_size_v<ExprVariant>>{});

struct Expr {
    ExprVariant node;

    Expr() : node(Null{}) {}
    template <class T>
    requires IS_EXPR_KIND<std::remove_cvref_t<T>> Expr(T&& value) : node(std::forward<T>(value)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(node);
    }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&node);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&node);
    }

    // Every parse makes and every release frees nodes by the dozen; the
    // general allocator keeps only a few freed blocks of a size per thread,
    // so nodes are recycled through a longer per-thread list of their own.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

// The operator's name as the tree's text form writes it ("Add", "Or").
std::string_view op_name(BinaryOp op);

// Releases a list of any depth without recursion: each node's children are
// moved onto a flat work list before the node itself goes.
void release_flat(ExprList&& list);

// A stable one-line text form of a node or of a list (for tools, tests and
// the fuzz corpus): «Add(1.0, Mul(2.0, 3.0))», «Assign(x, "a")»,
// «If(c, [x], else [y])».
std::string to_text(const Expr& expr);
std::string to_text(const ExprList& list);

}  // namespace formcalc_interpreter::ast
