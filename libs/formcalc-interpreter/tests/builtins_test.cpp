/*
 * Checks the FormCalc built-ins, mostly by running short scripts and comparing the text of their
 * result. Tables of script and expected text go through expect_all to run, which hands each script
 * to the shared test helper, with or without a resolver that plays the form. One resolver serves a
 * whole table, so what a script writes is seen by the scripts after it and the order of the rows
 * matters. The clock, UUID and thread tests also call the C++ functions directly, where a fixed
 * time or many calls are needed. The last tests hold the size and step limits against costly
 * calls.
 */
#include "formcalc_interpreter/builtins.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/memory_resolver.hpp"
#include "formcalc_interpreter/parser.hpp"
#include "test_helpers.hpp"

// A named namespace: the test files are compiled in one batch.
namespace builtins_test {

namespace fc = formcalc_interpreter;
using fc::value::Value;

// Gives the result as text: "N:" before a number, "S:" before a string, "Null", or "error: " and
// the message. A null resolver means that the script runs without a form.
std::string run(std::string_view script, fc::som_bridge::SomResolver* resolver = nullptr) {
    return formcalc_test::run_script(script, resolver);
}

// Both members are views, so the text behind them must outlive the table. Literals do; a
// std::string used as an expected text has to be declared before the table and stay unchanged.
struct Case {
    std::string_view script;
    std::string_view expected;
};

// Runs the rows in order and goes on after a mismatch, naming the script that failed. The resolver
// is not reset between rows.
void expect_all(std::span<const Case> cases, fc::som_bridge::SomResolver* resolver = nullptr) {
    for (const Case& c : cases) EXPECT_EQ(run(c.script, resolver), c.expected) << c.script;
}

TEST(Builtins, TableHoldsSixtyEightSortedKeys) {
    const auto table = fc::builtins::builtin_table();
    ASSERT_EQ(table.size(), 68u);
    // Strictly less, so a key listed twice fails as well as one out of order.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].key, table[i].key);
    for (const auto& row : table) {
        EXPECT_GE(row.key.size(), 2u);
        EXPECT_LE(row.key.size(), 12u);
    }
}

// Names match in any case, while the error shows the function's own spelling: "sUm()" complains
// about Sum. DateGMT, LocalDateFmt and num2GMTime report as Date, DateFmt and Num2Time. A function
// defined in the script wins over a built-in of the same name, and a longer name such as Sumx does
// not match Sum.
TEST(Builtins, Dispatch) {
    const Case cases[] = {
        {"ABS(-2)", "N:2"},
        {"abs(-2)", "N:2"},
        {"Abs(-2)", "N:2"},
        {"Count()", "N:0"},
        {"DateGMT(1)", "error: Wrong number of arguments for Date: expected 0, got 1"},
        {"Concat()", "error: Wrong number of arguments for Concat: expected at least 1, got 0"},
        {"func Sum(x) do 99 endfunc Sum(1)", "N:1"},
        {"Foo(1)", "error: Unknown function: Foo"},
        {"a.b(1)", "Null"},
        {"Avg(Null)", "Null"},
        {"Avg()", "error: Wrong number of arguments for Avg: expected at least 1, got 0"},
        {"SUM()", "error: Wrong number of arguments for Sum: expected at least 1, got 0"},
        {"sUm()", "error: Wrong number of arguments for Sum: expected at least 1, got 0"},
        {"Abs(1, 2)", "error: Wrong number of arguments for Abs: expected 1, got 2"},
        {"STR(1, 2, 3, 4)", "error: Wrong number of arguments for Str: expected 1 to 3, got 4"},
        {"uuid(1, 2)", "error: Wrong number of arguments for Uuid: expected 0 to 1, got 2"},
        {"Stuff(1)", "error: Wrong number of arguments for Stuff: expected 3 to 4, got 1"},
        {"oneOF(1)", "error: Wrong number of arguments for Oneof: expected at least 2, got 1"},
        {"Choose(1)", "error: Wrong number of arguments for Choose: expected at least 2, got 1"},
        {"WORDNUM()", "error: Wrong number of arguments for WordNum: expected 1 to 3, got 0"},
        {"hasValue(1, 2)", "error: Wrong number of arguments for HasValue: expected 1, got 2"},
        {"Sumx(1)", "error: Unknown function: Sumx"},
        {"s\xC3\xBCm(1)", "error: Unknown function: s\xC3\xBCm"},
        {"Pmt(1, 2)", "error: Wrong number of arguments for Pmt: expected 3, got 2"},
        {"LocalDateFmt(1, 2, 3)", "error: Wrong number of arguments for DateFmt: expected 0 to 2, got 3"},
        {"num2GMTime()", "error: Wrong number of arguments for Num2Time: expected 1 to 3, got 0"},
    };
    expect_all(cases);
}

// Aggregates skip Null but count text that is no number as 0: Avg(2, Null, 4) is 6 / 2 = 3, while
// Avg("a", 4) is 4 / 2 = 2. With nothing but Null they return Null, except Count, which gives a
// number. Mod takes the sign of its first operand. Oneof lets Null match only Null, so Oneof(Null,
// 0) is 0, though "abc" matches 0.
TEST(Builtins, ArithmeticAggregatesAndLogic) {
    // Round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. 0.125 is exact in
    // binary and rounds up to 0.13, but the double nearest to 1.005 lies just below it and gives
    // 1. 0.49999999999999994 must give 0; adding 0.5 and taking the floor would give 1, since that
    // sum itself rounds up to 1. A negative digit count acts as 0, and Choose drops the fraction
    // of its index.
    const Case cases[] = {
        {"Abs(\"-3\")", "N:3"},
        {"Abs(Null)", "Null"},
        {"Ceil(1.2)", "N:2"},
        {"Floor(-1.2)", "N:-2"},
        {"Floor(\"x\")", "N:0"},
        {"Sum(1, Null, \"2\", \"x\")", "N:3"},
        {"Sum(Null, Null)", "Null"},
        {"Avg(2, Null, 4)", "N:3"},
        {"Avg(\"a\", 4)", "N:2"},
        {"Max(Null, -1, -5)", "N:-1"},
        {"Min(\"3\", 2)", "N:2"},
        {"Max(Null)", "Null"},
        {"Min(Null, Null)", "Null"},
        {"Count(Null, \"\", 0)", "N:2"},
        {"Round(2.5)", "N:3"},
        {"Round(-2.5)", "N:-3"},
        {"Round(0.125, 2)", "N:0.13"},
        {"Round(-0.125, 2)", "N:-0.13"},
        {"Round(1.005, 2)", "N:1"},
        {"Round(0.49999999999999994)", "N:0"},
        {"Round(1.23456, 2)", "N:1.23"},
        {"Round(3.14159, 20)", "N:3.14159"},
        {"Round(5.5, -1)", "N:6"},
        {"Round(Null)", "Null"},
        {"Round(1, Null)", "Null"},
        {"Mod(7, 3)", "N:1"},
        {"Mod(-7, 3)", "N:-1"},
        {"Mod(7, -3)", "N:1"},
        {"Mod(-7, -3)", "N:-1"},
        {"Mod(7.5, 2)", "N:1.5"},
        {"Mod(7, 0)", "error: Division by zero"},
        {"Mod(7, \"abc\")", "error: Division by zero"},
        {"Mod(7, \" 2 \")", "N:1"},
        {"Mod(7, Null)", "Null"},
        {"If(\"0\", 1, 2)", "N:2"},
        {"If(\"1e0\", 1, 2)", "N:1"},
        {"If(\"yes\", 1, 2)", "N:2"},
        {"If(Null, 1, 2)", "N:2"},
        {"Choose(2, \"a\", \"b\", \"c\")", "S:b"},
        {"Choose(0, \"a\")", "S:"},
        {"Choose(5, \"a\")", "S:"},
        {"Choose(1.9, \"a\", \"b\")", "S:a"},
        {"Choose(Null, \"a\")", "Null"},
        {"Choose(1, Null)", "Null"},
        {"Oneof(2, \"2\", 3)", "N:1"},
        {"Oneof(Null, 0)", "N:0"},
        {"Oneof(Null, Null)", "N:1"},
        {"Oneof(\"abc\", 0)", "N:1"},
        {"Within(5, 1, 10)", "N:1"},
        {"Within(\"5\", \"1\", \"10\")", "N:1"},
        {"Within(\"b\", \"a\", \"c\")", "N:1"},
        {"Within(\"abc\", 1, 5)", "N:0"},
        {"Within(Null, 1, 5)", "Null"},
        {"HasValue(\"  \")", "N:0"},
        {"HasValue(0)", "N:1"},
        {"HasValue(Null)", "N:0"},
        {"Exists(1)", "N:0"},
    };
    expect_all(cases);
}

// An aggregate takes all values behind a path, not just the first, and skips the Null among them.
// The four prices 1, "2.5", Null and -4 sum to -0.5 and count as 3, so the average is -0.5 / 3.
// Plain arguments may stand beside a path: with 10 added the sum is 9.5.
TEST(Builtins, AggregatesTakeEveryNodeOfAPath) {
    fc::memory_resolver::MemoryResolver form;
    form.set("order.item[*].price", {Value::number(1), Value::string("2.5"), Value(), Value::number(-4)});
    // A path with no values behaves like one with only Null: Sum gives Null and Count gives 0.
    form.set("order.none[*]", {});
    form.set("order..qty", {Value::number(3), Value::number(7)});
    form.set("order.total", {Value::number(10)});
    const Case cases[] = {
        {"Sum(order.item[*].price)", "N:-0.5"},
        {"Sum(order.item[*].price, 10)", "N:9.5"},
        {"Avg(order.item[*].price)", "N:-0.16666666666666666"},
        {"Max(order.item[*].price)", "N:2.5"},
        {"Min(order.item[*].price, order..qty)", "N:-4"},
        {"Count(order.item[*].price)", "N:3"},
        {"Sum(order..qty)", "N:10"},
        {"Sum(order.none[*])", "Null"},
        {"Count(order.none[*])", "N:0"},
        {"Sum(order.total, Null)", "N:10"},
        // Other functions see the first node only, as any read does.
        {"Abs(order.item[*].price)", "N:1"},
        {"Concat(order..qty)", "S:3"},
        // A variable of the path's text is no form node.
        {"var x = 1 Sum(x, order.total)", "N:11"},
    };
    expect_all(cases, &form);
    // Without a form the path is a variable, as in every read.
    EXPECT_EQ(run("a.b[*] = 4 Sum(a.b[*], 1)"), "N:5");
}

// Positions and lengths count characters, not bytes: a two-byte letter before "bc" still puts "b"
// at 2. Start positions are pulled into the text, so Substr("abc", 9, 5) starts at 3 and gives
// "c", and Stuff at 10 in "abcd" inserts before the "d". Changing case can change the length, as
// the sharp s becomes "SS", and a capital sigma at the end of a word gets its final form.
TEST(Builtins, Strings) {
    // Some literals are split after a hex escape because C++ would read a following letter such as
    // "b" as another hex digit. Replace works from left to right without overlap, so "aaa" with
    // "aa" replaced by "b" is "ba"; an empty needle matches before each character and at the end.
    // Str pads on the left to a width of 10 unless told otherwise, and fills the width with stars
    // when the number does not fit: 123456 in 4 places gives "****".
    const Case cases[] = {
        {"At(\"abcabc\", \"c\")", "N:3"},
        {"At(\"abc\", \"x\")", "N:0"},
        {"At(\"\xC3\xA4"
         "bc\", \"b\")",
         "N:2"},
        {"At(\"abc\", \"\")", "N:1"},
        {"At(\"\", \"\")", "N:1"},
        {"At(Null, \"a\")", "Null"},
        {"Concat(\"a\", Null, 1.5)", "S:a1.5"},
        {"Concat(Null, Null)", "Null"},
        {"Concat(1, 2)", "S:12"},
        {"Left(\"abc\", 2)", "S:ab"},
        {"Left(\"abc\", 5)", "S:abc"},
        {"Left(\"abc\", -1)", "S:"},
        {"Right(\"abc\", \"2\")", "S:bc"},
        {"Right(\"\xF0\x9F\x98\x80xy\", 3)", "S:\xF0\x9F\x98\x80xy"},
        {"Left(Null, 1)", "Null"},
        {"Len(\"\xC3\xA4"
         "b\")",
         "N:2"},
        {"Len(12.5)", "N:4"},
        {"Len(\"\")", "N:0"},
        {"Len(Null)", "Null"},
        {"Upper(\"stra\xC3\x9F"
         "e\")",
         "S:STRASSE"},
        {"Lower(\"\xC3\x80"
         "B\")",
         "S:\xC3\xA0"
         "b"},
        {"Lower(Null, \"fr_FR\")", "Null"},
        {"Lower(\"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\")", "S:\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        {"Upper(\"\xEF\xAC\x81\")", "S:FI"},
        {"Upper(1.5)", "S:1.5"},
        {"Ltrim(\"  a \")", "S:a "},
        {"Rtrim(\"  a \")", "S:  a"},
        {"Ltrim(\"\xE3\x80\x80"
         "a\")",
         "S:a"},
        {"Replace(\"a-b-c\", \"-\")", "S:abc"},
        {"Replace(\"aaa\", \"aa\", \"b\")", "S:ba"},
        {"Replace(\"abc\", \"b\", Null)", "S:ac"},
        {"Replace(Null, \"a\")", "Null"},
        {"Replace(\"ab\", \"\", \"-\")", "S:-a-b-"},
        {"Replace(\"\xC3\xA4\", \"\", \"-\")", "S:-\xC3\xA4-"},
        {"Space(3)", "S:   "},
        {"Space(-1)", "S:"},
        {"Space(\"x\")", "S:"},
        {"Space(Null)", "Null"},
        {"Str(3.14159)", "S:         3"},
        {"Str(3.14159, 8, 2)", "S:    3.14"},
        {"Str(2.5)", "S:         3"},
        {"Str(123456, 4)", "S:****"},
        {"Str(5, 0)", "S:"},
        {"Str(-0.4, 3)", "S: -0"},
        {"Str(1, 3, 20)", "S:***"},
        {"Str(1e21, 22)", "S:1000000000000000000000"},
        {"Str(Null)", "Null"},
        {"Str(1, Null)", "S:"},
        {"Stuff(\"abcd\", 2, 1, \"XY\")", "S:aXYcd"},
        {"Stuff(\"abcd\", 10, 0, \"X\")", "S:abcXd"},
        {"Stuff(\"abcd\", 0, 2)", "S:cd"},
        {"Stuff(\"\", 3, 0, \"X\")", "S:X"},
        {"Stuff(\"abcd\", 2, 1e300)", "S:a"},
        {"Stuff(\"abcd\", Null, 1)", "Null"},
        {"Substr(\"abcdef\", 3, 2)", "S:cd"},
        {"Substr(\"abc\", 0, 2)", "S:ab"},
        {"Substr(\"abc\", 9, 5)", "S:c"},
        {"Substr(\"abc\", 2, -1)", "S:"},
        {"Substr(\"\xC3\xA4\xC3\xB6\xC3\xBC\", 2, 1)", "S:\xC3\xB6"},
        {"Substr(\"abc\", 1, Null)", "Null"},
    };
    expect_all(cases);
}

// With no form, Set and Nodes are unknown functions, which leaves a script free to define its own
// Set. Exists answers 0 and Get reports that it is not implemented.
TEST(Builtins, FormAccessWithoutResolver) {
    const Case cases[] = {
        {"Get(\"$form.a\")", "error: Runtime error: XFA Spec 3.3 §25.8 (p1143) TODO: Get(s1) is not fully implemented"},
        {"Set(\"$form.a\", 1)", "error: Unknown function: Set"},
        {"func Set(a, b) do b endfunc Set(\"$form.a\", 2)", "N:2"},
        {"Exists(\"$form.a\")", "N:0"},
        {"Nodes(\"a.b\")", "error: Unknown function: Nodes"},
    };
    expect_all(cases);
}

// The rows share one form and change it. The two reads that expect 12 must come before the rows
// that set $form.total to 5, and the RemoveNode row that expects 1 must be the first to remove
// $.x.
TEST(Builtins, FormAccessThroughResolver) {
    fc::memory_resolver::MemoryResolver form;
    form.set("$form.total", {Value::number(12)});
    // Nodes counts the nodes and not their values, so three Null entries still give 3.
    form.set("form1.item[*]", {Value(), Value(), Value()});
    form.set("this", {Value::string("me")});
    form.set("$.x", {Value::number(1)});
    form.set("$form.list", {Value()});
    // Set never creates a node here: a missing path is a runtime error, while reading one with Get
    // gives Null. A first argument such as "total" does not pass for a form path, so that Set is
    // an unknown function even with a form. AddNode returns the value it stored, 3, and ignores
    // the fourth argument.
    const Case cases[] = {
        {"Get(\"$form.total\")", "N:12"},
        {"GET(\"$form.total\")", "N:12"},
        {"get(\"$form.missing\")", "Null"},
        {"Set(\"$form.total\", 5)", "N:5"},
        {"Set(\"$form.total\", 5) Get(\"$form.total\")", "N:5"},
        {"Set(\"$form.nothing\", 5)", "error: Runtime error: Set: no node found for path '$form.nothing'"},
        {"Set(\"$form.total\")", "error: Wrong number of arguments for Set: expected 2, got 1"},
        {"Set(\"total\", 5)", "error: Unknown function: Set"},
        {"Get(\"x://a.b\")", "error: Runtime error: XFA Spec 3.3 §25.8 (p1143) TODO: Get(s1) is not fully implemented"},
        {"Get()", "error: Runtime error: XFA Spec 3.3 §25.8 (p1143) TODO: Get(s1) is not fully implemented"},
        {"Exists()", "error: Wrong number of arguments for Exists: expected 1, got 0"},
        {"Nodes(\"form1.item[*]\")", "N:3"},
        {"Nodes(\"form1.none[*]\")", "N:0"},
        {"Exists(\"this\")", "N:1"},
        {"Exists(\"$form.none\")", "N:0"},
        {"RemoveNode(\"$.x\")", "N:1"},
        {"RemoveNode(\"$.x\") RemoveNode(\"$.x\")", "N:0"},
        {"AddNode(\"$form.list\")", "error: Wrong number of arguments for AddNode: expected 2-3, got 1"},
        {"AddNode(\"$form.list\", \"item\", 3, 4) Get(\"$form.list.item\")", "N:3"},
        {"AddNode(\"$form.gone\", \"item\")", "error: Runtime error: AddNode: no parent found for path '$form.gone'"},
    };
    expect_all(cases, &form);
}

// These calls give the same message whatever the number or kind of arguments: Post() has none,
// Put(1) too few, and Ref(x) names a variable that was never set. An argument check placed before
// the refusal would change the text.
TEST(Builtins, RefusedFunctionsIgnoreTheirArguments) {
    const Case cases[] = {
        {"Eval(\"1+1\")", "error: Runtime error: XFA Spec 3.3 §25.9 (p1147) TODO: Eval(...) is not fully implemented"},
        {"Parse(\"a\", \"b\")",
         "error: Runtime error: XFA Spec 3.3 §25.7 (p1131) TODO: Parse(s1, s2) is not fully implemented"},
        {"Post()",
         "error: Runtime error: XFA Spec 3.3 §25.8 (p1144) TODO: Post(s1, s2[, s3[, s4[, s5]]]) is not fully "
         "implemented"},
        {"Put(1)", "error: Runtime error: XFA Spec 3.3 §25.8 (p1146) TODO: Put(s1, s2[, s3]) is not fully implemented"},
        {"Ref(x)", "error: Runtime error: XFA Spec 3.3 §25.9 (p1147) TODO: Ref(v1) is not fully implemented"},
        {"get(\"http://example.com/a.b\", 1, 2)",
         "error: Runtime error: XFA Spec 3.3 §25.8 (p1143) TODO: Get(s1) is not fully implemented"},
    };
    expect_all(cases);
    fc::memory_resolver::MemoryResolver form;
    // The same rows again, as a form must not change the answer.
    expect_all(cases, &form);
}

// Builds a time point from a UTC calendar date. sys_days is midnight UTC, so the result does not
// depend on the time zone of the machine.
std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0,
                                          int ms = 0) {
    using namespace std::chrono;
    return sys_days(year{y} / month{m} / day{d}) + hours(hour) + minutes(minute) + seconds(second) + milliseconds(ms);
}

TEST(Builtins, ClockNumbers) {
    using fc::builtins::day_number_at;
    using fc::builtins::time_number_at;
    // Days are whole and the time of day is dropped: 1 January 2024 is 19723 days after 1 January
    // 1970, and 25568 + 19723 = 45291, at midnight as in the last millisecond.
    EXPECT_EQ(day_number_at(utc(1970, 1, 1)).value(), 25568);
    EXPECT_EQ(day_number_at(utc(2024, 1, 1)).value(), 45291);
    EXPECT_EQ(day_number_at(utc(2024, 1, 1, 23, 59, 59, 999)).value(), 45291);
    // Milliseconds are counted from 1, not 0: midnight is 1, noon is 43200000 + 1, and the last
    // millisecond of the day is 86400000.
    EXPECT_EQ(time_number_at(utc(2024, 1, 1)).value(), 1);
    EXPECT_EQ(time_number_at(utc(2024, 1, 1, 12)).value(), 43200001);
    EXPECT_EQ(time_number_at(utc(2024, 1, 1, 23, 59, 59, 999)).value(), 86400000);
    // A clock before 1970 gives an error and no negative day; uuid_at refuses such a time too.
    const auto before = day_number_at(utc(1969, 12, 31));
    ASSERT_FALSE(before);
    EXPECT_TRUE(before.error().display().starts_with("Runtime error: system clock error: "))
        << before.error().display();
    EXPECT_FALSE(fc::builtins::uuid_at(utc(1969, 12, 31), false));

    // The live clock, read twice around the call.
    const double today = day_number_at(std::chrono::system_clock::now()).value();
    // Midnight may pass between reading the clock here and in the script, so the next day's number
    // is accepted as well.
    const std::string date = run("Date()");
    EXPECT_TRUE(date == "N:" + fc::value::number_to_text(today) || date == "N:" + fc::value::number_to_text(today + 1))
        << date;
    EXPECT_EQ(run("DateGMT() - Date() <= 1"), "N:1");
    EXPECT_EQ(run("Time() >= 1 and Time() <= 86400000"), "N:1");
    EXPECT_EQ(run("Time(1)"), "error: Wrong number of arguments for Time: expected 0, got 1");
    EXPECT_EQ(run("TimeGMT(1)"), "error: Wrong number of arguments for Time: expected 0, got 1");
}

// Error text and the empty string fail this check too, so callers need not test for them first.
bool plain_shape(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The groups are 8, 4, 4, 4 and 12 digits long, which makes 32 digits and 4 dashes. Comparing the
// two conditions in one step catches both a missing dash and a dash in the wrong place.
bool dashed_shape(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (s[i] == '-')) return false;
        if (!dash && std::string_view("0123456789abcdef").find(s[i]) == std::string_view::npos) return false;
    }
    return true;
}

// Only an argument that counts as 1 gives the dashed form: 1, 1.5 and "1" do, while 0, 2, plain
// text and Null give 32 bare digits.
TEST(Builtins, UuidShapes) {
    // Cuts off the string tag. Any other result is returned whole, so that it fails the shape
    // check.
    const auto text = [](std::string_view script) {
        const std::string r = run(script);
        return r.starts_with("S:") ? r.substr(2) : r;
    };
    EXPECT_TRUE(plain_shape(text("Uuid()")));
    EXPECT_TRUE(dashed_shape(text("Uuid(1)")));
    EXPECT_TRUE(dashed_shape(text("Uuid(1.5)")));
    EXPECT_TRUE(dashed_shape(text("Uuid(\"1\")")));
    EXPECT_TRUE(plain_shape(text("Uuid(2)")));
    EXPECT_TRUE(plain_shape(text("Uuid(0)")));
    EXPECT_TRUE(plain_shape(text("Uuid(\"a\")")));
    EXPECT_TRUE(plain_shape(text("Uuid(Null)")));
    // Within one clock tick the counter alone keeps them apart.
    const auto at = std::chrono::system_clock::now();
    // Both calls get the same time point, so equal results would mean that the time alone decides
    // the value.
    EXPECT_NE(fc::builtins::uuid_at(at, false).value(), fc::builtins::uuid_at(at, false).value());
}

// Each thread writes only to its own list and has its own budget, so the generator behind Uuid is
// what the threads share.
TEST(Builtins, UuidsFromEightThreadsAreDistinct) {
    constexpr int THREADS = 8;
    constexpr int CALLS = 10'000;
    // Sized before the threads start: growing the outer vector later would move the lists while
    // threads write to them.
    std::vector<std::vector<std::string>> made(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&made, t] {
            fc::budget::Budget budget;
            made[t].reserve(CALLS);
            for (int i = 0; i < CALLS; ++i) {
                auto v = fc::builtins::call_builtin("Uuid", {}, budget);
                // A failed call is stored as an empty string, which the shape check after the join
                // reports.
                made[t].push_back(v && *v && (*v)->is_string() ? (*v)->text() : std::string());
            }
        });
    }
    // All threads must be done before the lists are read below.
    for (std::thread& t : threads) t.join();
    std::set<std::string> distinct;
    for (const auto& list : made)
        for (const std::string& id : list) {
            EXPECT_TRUE(plain_shape(id)) << id;
            distinct.insert(id);
        }
    // The set drops repeats, so one shared id would leave fewer than 8 * 10000 = 80000 entries.
    EXPECT_EQ(distinct.size(), std::size_t{THREADS} * CALLS);
}

// Without a mode, text is percent-encoded byte by byte, so a two-byte letter becomes two escapes.
// Decoding keeps what it cannot read: "%zz", "%4" and a lone "%" stay as they are, but "%FF" is a
// valid escape for a byte that is not UTF-8 and gives the replacement character. An unknown mode
// such as "base64" returns the text unchanged.
TEST(Builtins, EncodeDecode) {
    // Only xml encodes the apostrophe. Entities are decoded once, so "&amp;amp;" ends as "&amp;"
    // and not as "&". Entity names are case-sensitive, and code points that are surrogates or lie
    // above 10FFFF stay as written. A stray "&" earlier in the text leaves the "&lt;" after it
    // undecoded too.
    const Case cases[] = {
        {"Encode(\"a b&c\")", "S:a%20b%26c"},
        {"Encode(\"A-Z_a.z~0\")", "S:A-Z_a.z~0"},
        {"Encode(\"\xC3\xA9\")", "S:%C3%A9"},
        {"Encode(12.5)", "S:12.5"},
        {"Decode(\"%c3%A9\")", "S:\xC3\xA9"},
        {"Decode(\"a+b%2B\")", "S:a b+"},
        {"Decode(\"100%\")", "S:100%"},
        {"Decode(\"%zz\")", "S:%zz"},
        {"Decode(\"%4\")", "S:%4"},
        {"Decode(\"%FF\")", "S:\xEF\xBF\xBD"},
        {"Decode(\"%a\\u00e9\")", "S:%a\xC3\xA9"},
        {"Encode(\"<a href='x'>\", \"html\")", "S:&lt;a href='x'&gt;"},
        {"Encode(\"<a href='x'>\", \"XML\")", "S:&lt;a href=&apos;x&apos;&gt;"},
        {"Encode(\"\"\"\xC2\xA0\", \"html\")", "S:&quot;\xC2\xA0"},
        {"Decode(\"&lt;b&gt; &amp;amp; &#65;&#x42;&#X43; &nbsp;\", \"html\")", "S:<b> &amp; ABC \xC2\xA0"},
        {"Decode(\"AT&T\", \"xml\")", "S:AT&T"},
        {"Decode(\"&bogus;\", \"xml\")", "S:&bogus;"},
        {"Decode(\"&LT;\", \"xml\")", "S:&LT;"},
        {"Decode(\"&#xD800;\", \"xml\")", "S:&#xD800;"},
        {"Decode(\"&#99999999999;\", \"xml\")", "S:&#99999999999;"},
        {"Decode(\"&#x110000;\", \"xml\")", "S:&#x110000;"},
        {"Decode(\"&#x1F600;&#;&#x;\", \"xml\")", "S:\xF0\x9F\x98\x80&#;&#x;"},
        {"Decode(\"a & b &lt;\", \"html\")", "S:a & b &lt;"},
        {"Decode(\"&amp\", \"html\")", "S:&"},
        {"Encode(\"x\", \"base64\")", "S:x"},
        {"Decode(\"%41\", \"none\")", "S:%41"},
        {"Encode(null)", "Null"},
        {"Decode(\"x\", null)", "Null"},
        {"Encode()", "error: Wrong number of arguments for Encode: expected 1 to 2, got 0"},
        {"Decode(1, 2, 3)", "error: Wrong number of arguments for Decode: expected 1 to 2, got 3"},
    };
    expect_all(cases);
}

// Cents are cut and not rounded, so 0.999 gives ninety-nine. The sign matters only once the whole
// part is negative: -0.5 still gives words, -1 gives "*". Mode 1 adds the dollars, mode 2 the
// cents as well, and mode 3 reads like no mode. Groups of zero leave no word, so 1000001 is "One
// Million One".
TEST(Builtins, WordNum) {
    // The upper limit lies between two neighbouring doubles. At this size they are 128 apart:
    // 922337203685477504 still gets its words, and the next one, 922337203685477632, gives "*".
    const Case cases[] = {
        {"WordNum(0)", "S:Zero"},
        {"WordNum(1)", "S:One"},
        {"WordNum(7)", "S:Seven"},
        {"WordNum(12)", "S:Twelve"},
        {"WordNum(40)", "S:Forty"},
        {"WordNum(99)", "S:Ninety-Nine"},
        {"WordNum(100)", "S:One Hundred"},
        {"WordNum(115)", "S:One Hundred Fifteen"},
        {"WordNum(1005)", "S:One Thousand Five"},
        {"WordNum(1000001)", "S:One Million One"},
        {"WordNum(12000000)", "S:Twelve Million"},
        {"WordNum(1234.56, 1)", "S:One Thousand Two Hundred Thirty-Four Dollars"},
        {"WordNum(1234.56, 2)", "S:One Thousand Two Hundred Thirty-Four Dollars And Fifty-Six Cents"},
        {"WordNum(1, 2)", "S:One Dollars And Zero Cents"},
        {"WordNum(0.999, 2)", "S:Zero Dollars And Ninety-Nine Cents"},
        {"WordNum(12.9)", "S:Twelve"},
        {"WordNum(-0.5, 2)", "S:Zero Dollars And Fifty Cents"},
        {"WordNum(-1)", "S:*"},
        {"WordNum(\"abc\")", "S:*"},
        {"WordNum(\" 42 \")", "S:Forty-Two"},
        {"WordNum(null)", "Null"},
        {"WordNum(5, 3)", "S:Five"},
        {"WordNum(5, Null, Null)", "S:Five"},
        {"WordNum(\"nan\")", "S:*"},
        {"WordNum(999999999999999)",
         "S:Nine Hundred Ninety-Nine Trillion Nine Hundred Ninety-Nine Billion Nine Hundred Ninety-Nine Million Nine "
         "Hundred Ninety-Nine Thousand Nine Hundred Ninety-Nine"},
        // Beyond the five scale words the next one is used.
        {"WordNum(1000000000000000)", "S:One Quadrillion"},
        {"WordNum(922337203685477504)",
         "S:Nine Hundred Twenty-Two Quadrillion Three Hundred Thirty-Seven Trillion Two Hundred Three Billion Six "
         "Hundred Eighty-Five Million Four Hundred Seventy-Seven Thousand Five Hundred Four"},
        {"WordNum(922337203685477632)", "S:*"},
        {"WordNum(1e18)", "S:*"},
    };
    expect_all(cases);
}

// A measurement needs a number followed by a known unit; without either, the type is empty, and
// UnitValue("12") is 0. Units match in any case and by long name. An exponent is not accepted, so
// "1e3pt" has no unit. An unknown target unit leaves the number unconverted: 3in to "ft" stays 3.
TEST(Builtins, Units) {
    const Case cases[] = {
        {"UnitType(\"12in\")", "S:in"},
        {"UnitType(\" 1.5 Millimeters \")", "S:mm"},
        {"UnitType(\"12\")", "S:"},
        {"UnitType(\"in\")", "S:"},
        {"UnitType(\"12 ft\")", "S:"},
        {"UnitType(\"1e3pt\")", "S:"},
        {"UnitType(Null)", "Null"},
        {"UnitValue(\"2in\", \"cm\")", "N:5.08"},
        {"UnitValue(\"72pt\", \"INCHES\")", "N:1"},
        {"UnitValue(\"1000mp\", \"pt\")", "N:1"},
        {"UnitValue(\"3in\")", "N:3"},
        {"UnitValue(\"3in\", \"ft\")", "N:3"},
        {"UnitValue(\"12\")", "N:0"},
        {"UnitValue(\"12\", \"in\")", "N:0"},
        {"UnitValue(Null)", "Null"},
        {"UnitValue(\"1in\", Null)", "Null"},
        {"UnitType(1, 2)", "error: Wrong number of arguments for UnitType: expected 1, got 2"},
    };
    expect_all(cases);

    // Every unit to every other and back.
    const char* const units[] = {"in", "cm", "mm", "pt", "mp"};
    for (const char* from : units) {
        for (const char* to : units) {
            // The inner call converts, Concat puts the new unit behind the number, and the outer
            // call converts back. From in to cm, 7.25 becomes 18.415 and then 7.25 again. The
            // number passes through text on the way.
            const std::string script =
                fmt::format("UnitValue(Concat(UnitValue(\"7.25{}\", \"{}\"), \"{}\"), \"{}\")", from, to, to, from);
            const std::string got = run(script);
            ASSERT_TRUE(got.starts_with("N:")) << script << " " << got;
            // Conversion multiplies and divides doubles, so the way back may miss 7.25 by a last
            // digit.
            EXPECT_NEAR(std::stod(got.substr(2)), 7.25, 1e-9) << script;
        }
    }
    // The unit of a different pc (pica) is not one of ours.
    EXPECT_EQ(run("UnitType(\"1pc\")"), "S:");
}

// Each script asks for a huge text or for endless work and must end with one of two errors, or
// finish with the right answer. The size limit is 16777216 bytes: Space(16777217) is one byte
// over, and encoding 8000000 spaces would need three bytes for each, 24000000 in all.
TEST(Builtins, HostileCallsEndWithTheirError) {
    // The table below holds views of these two strings, so they must be declared first and live as
    // long as it does.
    const std::string too_large = "error: Runtime error: text exceeds 16777216 bytes";
    const std::string steps = "error: Runtime error: instruction limit exceeded (possible infinite loop)";
    // Which limit is hit first depends on the work done. Replacing 10000 spaces by 2000 each would
    // make 20000000 bytes and fails on size, while 100000 matches use up the steps first. In the
    // search that succeeds, "x" is at 3001 and the needle has 20 spaces before it, so the match
    // starts at 2981.
    const Case cases[] = {
        {"Space(1e18)", too_large},
        {"Space(16777217)", too_large},
        {"Str(1, 1e18)", too_large},
        {"Str(1, 16777217)", too_large},
        {"s = Space(1000) while (1) do t = Replace(s, \"\", s) endwhile", steps},
        {"s = Replace(Space(1000), \"\", Space(1000)) Replace(s, \"\", s)", too_large},
        {"s = \"ab\" while (1) do s = Concat(s, s) endwhile", too_large},
        {"s = Space(5000) while (1) do s = Stuff(s, 2, 0, s) endwhile", steps},
        {"s = Replace(Space(4000000), \" \", \",\")", steps},
        {"s = Replace(Space(400), \" \", \",\") foreach x in s do endfor", "Null"},
        // Long needles over long texts of their first or last character.
        {"At(Space(5000000), Concat(Space(1000), \"x\"))", "N:0"},
        {"At(Space(5000000), Concat(\"x\", Space(1000)))", "N:0"},
        {"Len(Replace(Space(5000000), Concat(Space(999), \"x\")))", "N:5000000"},
        {"At(Concat(Space(3000), \"x\", Space(30)), Concat(Space(20), \"x\"))", "N:2981"},
        {"s = Replace(Space(200000), \" \", \",\") foreach x in s do endfor", steps},
        {"Stuff(\"abc\", 1e300, 1e300, \"x\")", "S:abx"},
        {"s = Space(5000000) while (1) do t = Upper(s) endwhile", steps},
        {"s = Space(8000000) t = Encode(s)", too_large},
        {"Replace(Space(100000), \" \", Space(1000))", steps},
        {"Replace(Space(10000), \" \", Space(2000))", too_large},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

// Answers every path with `count` values, made one at a time.
class ManyValues final : public fc::som_bridge::SomResolver {
public:
    explicit ManyValues(std::size_t count) : count_(count) {}
    // Adds up over all visits, and is public so that the test can see how far a visit got.
    std::size_t handed = 0;

    fc::som_bridge::Result<std::optional<Value>> resolve_path(std::string_view) override {
        return std::optional<Value>(Value::number(1));
    }
    fc::som_bridge::Result<bool> assign_path(std::string_view, Value) override { return false; }
    // Reports the number without making the values, so counting alone leaves handed unchanged.
    fc::som_bridge::Result<std::size_t> count_path_matches(std::string_view) override { return count_; }
    fc::som_bridge::Result<bool> exists_path(std::string_view) override { return true; }
    fc::som_bridge::Result<bool> add_node(std::string_view, std::string_view, Value) override { return false; }
    fc::som_bridge::Result<bool> remove_node(std::string_view) override { return false; }
    // Stops as soon as take returns false. The value is counted before take is asked, so the
    // refused one is included in handed.
    fc::som_bridge::Result<void> visit_values(std::string_view, const std::function<bool(Value)>& take) override {
        for (std::size_t i = 0; i < count_; ++i) {
            ++handed;
            if (!take(Value::number(1))) break;
        }
        return {};
    }

private:
    std::size_t count_;
};

// Each value costs a step of the script's budget, so a short script over a long path cannot run
// for free: a million values hit the limit, while ten thousand go through and sum to 10000.
TEST(Builtins, AggregatesPayOneStepPerValue) {
    ManyValues million(1'000'000);
    EXPECT_EQ(run("Sum(item[*].amount)", &million),
              "error: Runtime error: instruction limit exceeded (possible infinite loop)");
    // The resolver was told to stop when the budget ran out.
    EXPECT_LE(million.handed, 100'001u);
    ManyValues many(10'000);
    EXPECT_EQ(run("Sum(item[*].amount)", &many), "N:10000");
    // Both paths are walked in one call, 10000 values each.
    EXPECT_EQ(run("Count(a[*], b[*])", &many), "N:20000");
}

}  // namespace builtins_test
