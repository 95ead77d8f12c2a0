// "folivane-tool formcalc [--var NAME=VALUE ...] [--resolver FILE.json] FILE|-":
// runs a FormCalc script, built-ins included, and prints its value as text.
// Without --resolver there is no form (accessor paths act as variables
// named by their text); with it, the JSON object maps SOM path texts to a
// value (number, text or null) or a list of them, one per node, which the
// form-access built-ins and accessor paths reach. Each --var is a text
// variable set beforehand. "--tokens" prints the tokens instead, one per line as
// "LINE:COL KIND" (the kind in the parser messages' text form), "--tree" the
// syntax tree, one top-level statement per line. A script that fails prints
// {"error":VARIANT,"message":DISPLAY TEXT} on standard error, status 1.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/lexer.hpp"
#include "formcalc_interpreter/memory_resolver.hpp"
#include "formcalc_interpreter/parser.hpp"
#include "open_document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace fc = formcalc_interpreter;

std::expected<std::string, OpenFailure> read_script(const std::string& path) {
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in) return std::unexpected(OpenFailure{"io", fmt::format("cannot open {}: {}", path, std::strerror(errno))});
    std::string text;
    char buf[65536];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, in)) text.append(buf, n);
    const bool failed = std::ferror(in) != 0;
    const int err = errno;
    if (in != stdin) std::fclose(in);
    if (failed) return std::unexpected(OpenFailure{"io", fmt::format("cannot read {}: {}", path, std::strerror(err))});
    return text;
}

std::optional<fc::value::Value> json_value(const nlohmann::json& j) {
    if (j.is_null()) return fc::value::Value();
    if (j.is_number()) return fc::value::Value::number(j.get<double>());
    if (j.is_string()) return fc::value::Value::string(j.get<std::string>());
    return std::nullopt;
}

// The in-memory form of a --resolver file.
std::expected<fc::memory_resolver::MemoryResolver, OpenFailure> load_resolver(const std::string& path) {
    auto text = read_script(path);
    if (!text) return std::unexpected(text.error());
    const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    const auto bad = [&](std::string what) {
        return std::unexpected(OpenFailure{"resolver", fmt::format("{}: {}", path, what)});
    };
    if (doc.is_discarded()) return bad("not JSON");
    if (!doc.is_object()) return bad("not an object of paths");
    fc::memory_resolver::MemoryResolver resolver;
    for (const auto& [key, entry] : doc.items()) {
        std::vector<fc::value::Value> values;
        if (entry.is_array()) {
            for (const nlohmann::json& item : entry) {
                auto v = json_value(item);
                if (!v) return bad(fmt::format("{}: a list holds numbers, texts or nulls", key));
                values.push_back(std::move(*v));
            }
        } else {
            auto v = json_value(entry);
            if (!v) return bad(fmt::format("{}: a number, text, null or list of them", key));
            values.push_back(std::move(*v));
        }
        resolver.set(key, std::move(values));
    }
    return resolver;
}

int report_script_error(const fc::error::FormCalcError& error) {
    return report_failure(OpenFailure{std::string(fc::error::kind_name(error.kind)), error.display()});
}

}  // namespace

int run_formcalc(std::span<char*> args) {
    enum class Mode { Run, Tokens, Tree } mode = Mode::Run;
    std::optional<std::string> path;
    std::optional<std::string> resolver_path;
    std::vector<std::pair<std::string, std::string>> vars;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a(args[i]);
        if (a == "--var") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--var needs NAME=VALUE"});
            const std::string_view assignment(args[++i]);
            const std::size_t eq = assignment.find('=');
            if (eq == std::string_view::npos || eq == 0)
                return report_failure({"usage", fmt::format("--var {} is not NAME=VALUE", assignment)});
            vars.emplace_back(std::string(assignment.substr(0, eq)), std::string(assignment.substr(eq + 1)));
        } else if (a == "--resolver") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--resolver needs FILE.json"});
            resolver_path = std::string(args[++i]);
        } else if (a == "--tokens")
            mode = Mode::Tokens;
        else if (a == "--tree")
            mode = Mode::Tree;
        else if (a.starts_with("--"))
            return report_failure({"usage", fmt::format("unknown option {}", a)});
        else if (path)
            return report_failure({"usage", "more than one script given"});
        else
            path = std::string(a);
    }
    if (!path) return report_failure({"usage", "no script given (a file, or - for standard input)"});
    auto text = read_script(*path);
    if (!text) return report_failure(text.error());

    if (mode == Mode::Tokens) {
        auto tokens = fc::lexer::tokenize(*text);
        if (!tokens) return report_script_error(tokens.error());
        std::string out;
        for (const fc::lexer::Token& t : *tokens) out += fmt::format("{}:{} {}\n", t.line, t.col, to_string(t.kind));
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    auto tree = fc::parser::parse_script(*text);
    if (!tree) return report_script_error(tree.error());
    if (mode == Mode::Tree) {
        for (const fc::ast::Expr& statement : *tree) fmt::print("{}\n", fc::ast::to_text(statement));
        return 0;
    }
    std::optional<fc::memory_resolver::MemoryResolver> form;
    if (resolver_path) {
        auto loaded = load_resolver(*resolver_path);
        if (!loaded) return report_failure(loaded.error());
        form = std::move(*loaded);
    }
    fc::interpreter::Interpreter interpreter;
    if (form) interpreter.resolver = &*form;
    for (auto& [name, value] : vars) interpreter.scopes().declare(name, fc::value::Value::string(std::move(value)));
    auto result = interpreter.exec(*tree);
    if (!result) return report_script_error(result.error());
    fmt::print("{}\n", fc::value::to_string_val(*result));
    return 0;
}

}  // namespace folivane_tool
