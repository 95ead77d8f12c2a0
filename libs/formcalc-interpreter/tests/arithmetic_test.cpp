// FormCalc arithmetic and text-to-number conversion against an independent
// evaluator written in Python from the same rules (arithmetic_reference.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/parser.hpp"
#include "test_helpers.hpp"

namespace {

namespace fc = formcalc_interpreter;

// The tests take empty output to mean that Python is missing and skip themselves.
std::string python_reference(const std::string& args) {
    return formcalc_test::python_output("arithmetic_reference.py", args);
}

// Each line of the table holds a script, a tab and the expected text, so results are compared as
// to_string_val prints them, not as doubles.
TEST(Arithmetic, GeneratedExpressionsAgreeWithPython) {
    const std::string table = python_reference("expressions 10000");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::istringstream lines(table);
    std::string line;
    std::size_t checked = 0, mismatches = 0;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string script = line.substr(0, tab);
        const std::string expected = line.substr(tab + 1);
        auto tree = fc::parser::parse_script(script);
        ASSERT_TRUE(tree) << script << ": " << tree.error().display();
        // A new interpreter for each line keeps state left by one script from changing the result
        // of the next.
        fc::interpreter::Interpreter interp;
        auto result = interp.exec(*tree);
        std::string got;
        if (result)
            got = fc::value::to_string_val(*result);
        else if (result.error().kind == fc::error::FormCalcError::Kind::DivisionByZero)
            got = "error";
        else
            got = result.error().display();
        // The count goes up on every mismatch, but only the first ten are printed in full.
        if (got != expected && ++mismatches <= 10)
            ADD_FAILURE() << script << "\n  ours " << got << "\n  python " << expected;
        ++checked;
    }
    // Guards against a table that was cut short, which would otherwise pass with fewer cases.
    EXPECT_EQ(checked, 10000u);
    EXPECT_EQ(mismatches, 0u);
}

TEST(Arithmetic, TextsReadAsNumbersAgreeWithPythonFloat) {
    const std::string table = python_reference("numbers 500");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::istringstream lines(table);
    std::string line;
    std::size_t checked = 0;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string hex = line.substr(0, tab);
        const std::string expected = line.substr(tab + 1);
        std::string text;
        // The text arrives as two hex digits per byte, so tabs, line breaks and odd bytes cannot
        // break the line format: "2031" becomes a space followed by "1", which must read as 1.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        const double want = std::strtod(expected.c_str(), nullptr);
        const double got = fc::value::to_number(fc::value::Value::string(text));
        // NaN is unequal to itself, so it needs its own check. Other values must match exactly,
        // with no tolerance, because both sides should round to the same double.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << "text: [" << text << "]";
        else
            EXPECT_EQ(got, want) << "text: [" << text << "]";
        ++checked;
    }
    EXPECT_EQ(checked, 500u);
}

}  // namespace
