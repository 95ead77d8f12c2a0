// "folivane-tool formcalc (--tokens | --tree) FILE|-": a FormCalc script's
// tokens, one per line as "LINE:COL KIND" (the kind in the parser messages'
// text form), or its syntax tree, one top-level statement per line in the
// tree's text form. A script the lexer or parser refuses prints
// {"error":VARIANT,"message":DISPLAY TEXT} on standard error, status 1.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "formcalc_interpreter/lexer.hpp"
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

int report_script_error(const fc::error::FormCalcError& error) {
    return report_failure(OpenFailure{std::string(fc::error::kind_name(error.kind)), error.display()});
}

}  // namespace

int run_formcalc(std::span<char*> args) {
    enum class Mode { None, Tokens, Tree } mode = Mode::None;
    std::optional<std::string> path;
    for (const char* arg : args) {
        const std::string_view a(arg);
        if (a == "--tokens")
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
    if (mode == Mode::None) return report_failure({"usage", "--tokens or --tree is required"});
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
    for (const fc::ast::Expr& statement : *tree) fmt::print("{}\n", fc::ast::to_text(statement));
    return 0;
}

}  // namespace folivane_tool
