/*
 * Turns accessor expression trees into SOM path text and gives resolvers a value visitor built on
 * resolve_path. Each walk recurses into the object of a node first, so a path grows from its root
 * outwards. Two policies exist for a node that is not an identifier, member, index or descent: the
 * part-based walks write "<expr>" for it and carry on, while expr_to_accessor_path gives up on the
 * whole path.
 */
#include "formcalc_interpreter/som_bridge.hpp"

#include <fmt/format.h>

namespace formcalc_interpreter::som_bridge {

namespace {

std::string index_text(const ast::IndexSpec& index) {
    return index.kind == ast::IndexSpec::Kind::All ? std::string("[*]") : fmt::format("[{}]", index.position);
}

void add_part(std::string& out, std::string_view part) {
    if (!out.empty()) out.push_back('.');
    out += part;
}

// The parts of collect_path_parts joined with "." straight into one text:
// an index or a descent always extends the last part, which is the end of
// the text. Paths are built on every read and write of an accessor.
void append_joined_parts(const ast::Expr& expr, std::string& out) {
    if (const auto* ident = expr.as<ast::Ident>()) {
        add_part(out, ident->name);
    } else if (const auto* member = expr.as<ast::MemberAccess>()) {
        append_joined_parts(*member->object, out);
        add_part(out, member->name);
    } else if (const auto* index = expr.as<ast::IndexAccess>()) {
        append_joined_parts(*index->object, out);
        if (!out.empty()) out += index_text(index->index);
    } else if (const auto* descent = expr.as<ast::RecursiveDescent>()) {
        append_joined_parts(*descent->object, out);
        out += "..";
        out += descent->name;
    } else {
        add_part(out, "<expr>");
    }
}

}  // namespace

// Calls take at most once, as resolve_path yields a single value, so the bool that take returns
// has nothing to stop and is ignored. A path that resolves to nothing is a success without a call;
// only a resolver error is passed on.
Result<void> SomResolver::visit_values(std::string_view path, const std::function<bool(value::Value)>& take) {
    auto found = resolve_path(path);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) take(std::move(**found));
    return {};
}

// Appends to parts without clearing it. Only identifiers, members and unknown nodes add an entry:
// a.b[2]..c gives "a" and "b[2]..c", since the index and the descent are glued to the entry before
// them. Keep this in step with append_joined_parts, which must give the same text once joined.
void collect_path_parts(const ast::Expr& expr, std::vector<std::string>& parts) {
    if (const auto* ident = expr.as<ast::Ident>()) {
        parts.push_back(ident->name);
    } else if (const auto* member = expr.as<ast::MemberAccess>()) {
        collect_path_parts(*member->object, parts);
        parts.push_back(member->name);
    } else if (const auto* index = expr.as<ast::IndexAccess>()) {
        collect_path_parts(*index->object, parts);
        if (!parts.empty()) parts.back() += index_text(index->index);
    } else if (const auto* descent = expr.as<ast::RecursiveDescent>()) {
        collect_path_parts(*descent->object, parts);
        if (parts.empty())
            parts.push_back(".." + descent->name);
        else
            parts.back() = fmt::format("{}..{}", parts.back(), descent->name);
    } else {
        parts.emplace_back("<expr>");
    }
}

std::string flatten_som_path(const ast::Expr& object, std::string_view member) {
    std::string out;
    append_joined_parts(object, out);
    add_part(out, member);
    return out;
}

// Returns a path only if the chain ends in an identifier; a nullopt from the innermost object
// passes up through every level, so no partial path gets out.
std::optional<std::string> expr_to_accessor_path(const ast::Expr& expr) {
    if (const auto* ident = expr.as<ast::Ident>()) return ident->name;
    if (const auto* member = expr.as<ast::MemberAccess>()) {
        auto object = expr_to_accessor_path(*member->object);
        if (!object) return std::nullopt;
        return fmt::format("{}.{}", *object, member->name);
    }
    if (const auto* index = expr.as<ast::IndexAccess>()) {
        auto object = expr_to_accessor_path(*index->object);
        if (!object) return std::nullopt;
        return *object + index_text(index->index);
    }
    if (const auto* descent = expr.as<ast::RecursiveDescent>()) {
        auto object = expr_to_accessor_path(*descent->object);
        if (!object) return std::nullopt;
        return fmt::format("{}..{}", *object, descent->name);
    }
    return std::nullopt;
}

std::string flatten_index_path(const ast::Expr& object, const ast::IndexSpec& index) {
    return expr_to_accessor_path(object).value_or("<expr>") + index_text(index);
}

std::string flatten_descent_path(const ast::Expr& object, std::string_view name) {
    return fmt::format("{}..{}", expr_to_accessor_path(object).value_or("<expr>"), name);
}

}  // namespace formcalc_interpreter::som_bridge
