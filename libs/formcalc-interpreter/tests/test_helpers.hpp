// What several FormCalc test files share: running a script to a short text
// of its value, and reading the output of a Python reference script.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/parser.hpp"

namespace formcalc_test {

// "N:3", "S:text", "Null", or "error: " and the display text.
inline std::string run_script(std::string_view script,
                              formcalc_interpreter::som_bridge::SomResolver* resolver = nullptr) {
    auto tree = formcalc_interpreter::parser::parse_script(script);
    if (!tree) return "error: " + tree.error().display();
    formcalc_interpreter::interpreter::Interpreter interp;
    interp.resolver = resolver;
    auto result = interp.exec(*tree);
    if (!result) return "error: " + result.error().display();
    if (result->is_null()) return "Null";
    return (result->is_number() ? "N:" : "S:") + formcalc_interpreter::value::to_string_val(*result);
}

// The standard output of tests/SCRIPT ARGS under python3; empty when it
// cannot run.
inline std::string python_output(const std::string& script, const std::string& args) {
    const std::string command =
        "python3 " FOLIVANE_SOURCE_DIR "/libs/formcalc-interpreter/tests/" + script + " " + args + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    char buf[65536];
    while (const std::size_t n = fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    return out;
}

}  // namespace formcalc_test
