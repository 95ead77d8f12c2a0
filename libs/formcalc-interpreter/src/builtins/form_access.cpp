/*
 * Answers the form functions that read or change nodes by path, and refuses the functions that
 * would reach the network or run text. call_som_builtin matches the function name, then checks
 * that the first argument looks like a path, and only then hands the work to the resolver. Its
 * empty optional means the call was not taken here, which differs from an error inside the
 * optional. The builtin functions at the end look at neither arguments nor budget and return a
 * runtime error.
 */
#include <fmt/format.h>

#include "decimal.hpp"
#include "family.hpp"
#include "formcalc_interpreter/som_bridge.hpp"

namespace formcalc_interpreter {

namespace {

// XFA functions this system refuses: they would fetch or send data over the
// network or evaluate text as script, and a form must reach neither.
error::FormCalcError refusal(std::string_view section, int page, std::string_view name, std::string_view signature) {
    return error::FormCalcError::runtime(
        fmt::format("XFA Spec 3.3 {} (p{}) TODO: {}{} is not fully implemented", section, page, name, signature));
}

}  // namespace

namespace som_bridge {

// Judges the text alone and asks no resolver. "$record", "this" and "a.b" pass, while a plain name
// such as "total" does not. An empty argument list gives false, which lets call_som_builtin read
// args[0] afterwards.
bool first_arg_looks_like_som_path(std::span<const value::Value> args) {
    if (args.empty()) return false;
    const std::string text = value::to_string_val(args.front());
    if (text.empty() || text.find("://") != std::string::npos) return false;
    return text.front() == '$' || text.front() == '!' || text == "this" ||
           text.find_first_of(".[") != std::string::npos;
}

Result<value::Value> som_set(SomResolver& resolver, std::span<const value::Value> args) {
    // The caller has only made sure of one argument, so the second is checked here before args[1]
    // is read.
    if (args.size() < 2) return std::unexpected(error::FormCalcError::arity("Set", "2", args.size()));
    const std::string path = value::to_string_val(args[0]);
    auto taken = resolver.assign_path(path, args[1]);
    if (!taken) return std::unexpected(std::move(taken.error()));
    // A path without a node comes back as a false value, not as an error, so it is turned into one
    // here.
    if (!*taken)
        return std::unexpected(error::FormCalcError::runtime(fmt::format("Set: no node found for path '{}'", path)));
    return args[1];
}

std::optional<Result<value::Value>> call_som_builtin(SomResolver& resolver, std::string_view name,
                                                     std::span<const value::Value> args) {
    enum class Key { Get, Set, Nodes, Exists, AddNode, RemoveNode };
    Key key;
    if (detail::equals_ascii_lower(name, "get"))
        key = Key::Get;
    else if (detail::equals_ascii_lower(name, "set"))
        key = Key::Set;
    else if (detail::equals_ascii_lower(name, "nodes"))
        key = Key::Nodes;
    else if (detail::equals_ascii_lower(name, "exists"))
        key = Key::Exists;
    else if (detail::equals_ascii_lower(name, "addnode"))
        key = Key::AddNode;
    else if (detail::equals_ascii_lower(name, "removenode"))
        key = Key::RemoveNode;
    else
        return std::nullopt;
    // A matching name is not enough: "get" with a URL also leaves with the empty optional.
    if (!first_arg_looks_like_som_path(args)) return std::nullopt;

    using value::Value;
    const std::string path = value::to_string_val(args[0]);
    // Generic so that counts and flags share one conversion: a true flag becomes 1, a false one 0.
    // Errors pass through unchanged.
    const auto number = [](auto found) -> Result<Value> {
        if (!found) return std::unexpected(std::move(found.error()));
        return Value::number(static_cast<double>(*found));
    };
    switch (key) {
        case Key::Get: {
            auto found = resolver.resolve_path(path);
            if (!found) return std::unexpected(std::move(found.error()));
            // A path that finds nothing yields a default Value, whereas Set and AddNode report an
            // error in that case.
            return Result<Value>(found->value_or(Value()));
        }
        case Key::Set:
            return som_set(resolver, args);
        case Key::Nodes:
            return number(resolver.count_path_matches(path));
        case Key::Exists:
            return number(resolver.exists_path(path));
        case Key::AddNode: {
            if (args.size() < 2) return std::unexpected(error::FormCalcError::arity("AddNode", "2-3", args.size()));
            const std::string child = value::to_string_val(args[1]);
            // The third argument is optional; without it the resolver receives a default Value.
            auto added = resolver.add_node(path, child, args.size() > 2 ? args[2] : Value());
            if (!added) return std::unexpected(std::move(added.error()));
            if (!*added)
                return std::unexpected(
                    error::FormCalcError::runtime(fmt::format("AddNode: no parent found for path '{}'", path)));
            return Result<Value>(Value::number(1));
        }
        case Key::RemoveNode:
            return number(resolver.remove_node(path));
    }
    return std::nullopt;
}

}  // namespace som_bridge

namespace builtins {

Result builtin_get(Args, budget::Budget&) { return std::unexpected(refusal("§25.8", 1143, "Get", "(s1)")); }

Result builtin_post(Args, budget::Budget&) {
    return std::unexpected(refusal("§25.8", 1144, "Post", "(s1, s2[, s3[, s4[, s5]]])"));
}

Result builtin_put(Args, budget::Budget&) { return std::unexpected(refusal("§25.8", 1146, "Put", "(s1, s2[, s3])")); }

Result builtin_ref(Args, budget::Budget&) { return std::unexpected(refusal("§25.9", 1147, "Ref", "(v1)")); }

Result builtin_eval(Args, budget::Budget&) { return std::unexpected(refusal("§25.9", 1147, "Eval", "(...)")); }

Result builtin_parse(Args, budget::Budget&) { return std::unexpected(refusal("§25.7", 1131, "Parse", "(s1, s2)")); }

}  // namespace builtins

}  // namespace formcalc_interpreter
