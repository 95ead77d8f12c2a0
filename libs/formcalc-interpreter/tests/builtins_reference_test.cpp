// The built-ins against Python's own text functions and an English-words
// reference written from the cheque rules (builtins_reference.py); skipped
// without python3.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formcalc_interpreter/builtins.hpp"
#include "test_helpers.hpp"

namespace builtins_reference_test {

namespace fc = formcalc_interpreter;
using fc::value::Value;

// The tests below take an empty result for a missing python3 and skip on it before any rows are
// split.
std::string reference(const std::string& mode) { return formcalc_test::python_output("builtins_reference.py", mode); }

// Cuts one record per line and one field per tab, and keeps empty fields: "a\t\tb" gives three,
// and a line ending in a tab ends in an empty one. The tests pick fields by column and an empty
// text is an empty hex field, so dropping it would shift every column after it.
std::vector<std::vector<std::string>> rows(const std::string& table) {
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // No tab follows the last field, so the loop leaves it over and it is added here, even
        // when empty.
        fields.push_back(line.substr(start));
        out.push_back(std::move(fields));
    }
    return out;
}

// Two digits make one byte, so "c3a4" becomes the two UTF-8 bytes of one letter. Hex keeps tabs
// and line ends inside a text from breaking up the table. An odd last digit is dropped, and
// std::stoi throws on a pair such as "zz".
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The built-in's value as "N:…", "S:…", "Null" or the error's text.
std::string call(std::string_view name, std::vector<Value> args) {
    fc::budget::Budget budget;
    auto result = fc::builtins::call_builtin(name, args, budget);
    // The result has two layers: the outer one is empty for a name that is no built-in, the inner
    // one holds a value or an error. Each is tested before the next is opened.
    if (!result) return "unknown";
    if (!*result) return result->error().display();
    if ((*result)->is_null()) return "Null";
    return ((*result)->is_number() ? "N:" : "S:") + fc::value::to_string_val(**result);
}

Value text(const std::string& s) { return Value::string(s); }
Value number(double x) { return Value::number(x); }

TEST(BuiltinsReference, StringsAgreeWithPython) {
    const std::string table = reference("strings");
    if (table.empty() || table.starts_with("SKIP")) GTEST_SKIP() << "python3 or DerivedAge.txt is missing";
    std::size_t checked = 0;
    std::size_t mismatches = 0;
    // Counts every mismatch but prints only the first 20. The increment runs only when the texts
    // differ, and it goes on past 20, so the final check sees the full number.
    const auto expect = [&](const std::string& got, const std::string& want, const std::string& what) {
        if (got != want && ++mismatches <= 20) ADD_FAILURE() << what << ": got " << got << ", want " << want;
    };
    for (const auto& f : rows(table)) {
        // Ends the test on a row of the wrong width, before columns up to f[11] are read.
        ASSERT_EQ(f.size(), 12u);
        const std::string s = unhex(f[0]);
        const double k = std::stod(f[4]);
        const double start = std::stod(f[7]);
        const double count = std::stod(f[8]);
        expect(call("Upper", {text(s)}), "S:" + unhex(f[1]), "Upper " + f[0]);
        expect(call("Lower", {text(s)}), "S:" + unhex(f[2]), "Lower " + f[0]);
        expect(call("Len", {text(s)}), "N:" + f[3], "Len " + f[0]);
        expect(call("Left", {text(s), number(k)}), "S:" + unhex(f[5]), "Left " + f[0] + " " + f[4]);
        expect(call("Right", {text(s), number(k)}), "S:" + unhex(f[6]), "Right " + f[0] + " " + f[4]);
        expect(call("Substr", {text(s), number(start), number(count)}), "S:" + unhex(f[9]),
               "Substr " + f[0] + " " + f[7] + " " + f[8]);
        expect(call("At", {text(s), text(unhex(f[10]))}), "N:" + f[11], "At " + f[0] + " " + f[10]);
        ++checked;
    }
    // The loop checks just the rows it gets, so without this a table cut short would pass.
    EXPECT_EQ(checked, 2000u);
    EXPECT_EQ(mismatches, 0u);
}

TEST(BuiltinsReference, UrlEncodingAgreesWithUrllib) {
    const std::string table = reference("url");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::size_t checked = 0;
    for (const auto& f : rows(table)) {
        ASSERT_EQ(f.size(), 2u);
        const std::string s = unhex(f[0]);
        const std::string encoded = unhex(f[1]);
        EXPECT_EQ(call("Encode", {text(s)}), "S:" + encoded) << f[0];
        // Mode names match in any case, "URL" here and "url" below, and leaving the mode out means
        // the same encoding.
        EXPECT_EQ(call("Encode", {text(s), text("URL")}), "S:" + encoded) << f[0];
        EXPECT_EQ(call("Decode", {text(encoded), text("url")}), "S:" + s) << f[0];
        ++checked;
    }
    EXPECT_EQ(checked, 2000u);
}

TEST(BuiltinsReference, EntitiesRoundTripThroughPython) {
    const std::string table = reference("entities");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::size_t checked = 0;
    for (const auto& f : rows(table)) {
        ASSERT_EQ(f.size(), 3u) << f[0];
        const std::string s = unhex(f[0]);
        EXPECT_EQ(call("Encode", {text(s), text("html")}), "S:" + unhex(f[1])) << f[0];
        EXPECT_EQ(call("Encode", {text(s), text("xml")}), "S:" + unhex(f[2])) << f[0];
        // Decoding starts from Python's encoded text and not from Encode's, so an error shared by
        // the two built-ins cannot cancel itself out.
        EXPECT_EQ(call("Decode", {text(unhex(f[1])), text("html")}), "S:" + s) << f[0];
        EXPECT_EQ(call("Decode", {text(unhex(f[2])), text("xml")}), "S:" + s) << f[0];
        ++checked;
    }
    EXPECT_EQ(checked, 2000u);
}

TEST(BuiltinsReference, WordNumAgreesWithTheEnglishRules) {
    const std::string table = reference("wordnum");
    if (table.empty()) GTEST_SKIP() << "python3 is missing";
    std::size_t checked = 0;
    for (const auto& f : rows(table)) {
        ASSERT_EQ(f.size(), 3u);
        const double x = std::stod(f[0]);
        // The expected words are plain text in the table, unlike the hex columns of the other
        // modes.
        EXPECT_EQ(call("WordNum", {number(x), number(std::stod(f[1]))}), "S:" + f[2]) << f[0] << " " << f[1];
        ++checked;
    }
    EXPECT_GE(checked, 1200u);
}

}  // namespace builtins_reference_test
