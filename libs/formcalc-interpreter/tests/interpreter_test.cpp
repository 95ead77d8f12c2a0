/*
 * Runs scripts through the interpreter and compares their results as text, from operators and
 * scopes up to the limits that end runaway scripts. Most tests are tables fed to run(), which may
 * be given a form. That form is a recording resolver: it answers reads and writes from a map and
 * logs each call, so tests can check whether the interpreter asked the form or used a variable of
 * its own. The last tests work on trees and interpreters directly, to change a budget or to build
 * a node that no source text gives.
 */
#include "formcalc_interpreter/interpreter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formcalc_interpreter/parser.hpp"
#include "test_helpers.hpp"

namespace {

namespace fc = formcalc_interpreter;
using fc::value::Value;

// A form of named values that records every call made to it.
class RecordingResolver final : public fc::som_bridge::SomResolver {
public:
    // std::less<> lets find and contains take a string_view without building a string.
    std::map<std::string, Value, std::less<>> fields;
    // One line per call in the order they came, such as "assign Total=5"; tests compare the whole
    // list or only its end.
    std::vector<std::string> calls;
    // Makes resolve_path fail, which is not the same as finding nothing.
    bool fail_reads = false;

    fc::som_bridge::Result<std::optional<Value>> resolve_path(std::string_view path) override {
        calls.push_back("resolve " + std::string(path));
        if (fail_reads) return std::unexpected(fc::error::FormCalcError::runtime("form unreadable"));
        auto it = fields.find(path);
        // An empty optional says that the form has no such field; the interpreter then falls back
        // to its own variables.
        if (it == fields.end()) return std::optional<Value>();
        return std::optional<Value>(it->second);
    }
    // False means that the form does not know the path and has stored nothing, so the interpreter
    // keeps the value as a variable.
    fc::som_bridge::Result<bool> assign_path(std::string_view path, Value value) override {
        // The value must be written to the log before it is moved into the field below.
        calls.push_back("assign " + std::string(path) + "=" + fc::value::to_string_val(value));
        auto it = fields.find(path);
        if (it == fields.end()) return false;
        it->second = std::move(value);
        return true;
    }
    fc::som_bridge::Result<std::size_t> count_path_matches(std::string_view path) override {
        calls.push_back("count " + std::string(path));
        return fields.count(path);
    }
    fc::som_bridge::Result<bool> exists_path(std::string_view path) override {
        calls.push_back("exists " + std::string(path));
        return fields.contains(path);
    }
    // Adding and removing nodes is no part of these tests, so both refuse.
    fc::som_bridge::Result<bool> add_node(std::string_view, std::string_view, Value) override { return false; }
    fc::som_bridge::Result<bool> remove_node(std::string_view) override { return false; }
};

// Without a resolver the script has no form, and paths are plain variables.
std::string run(std::string_view script, fc::som_bridge::SomResolver* resolver = nullptr) {
    return formcalc_test::run_script(script, resolver);
}

// The script is an owned string here because some cases are built in a loop.
struct RunCase {
    std::string script;
    std::string expected;
};

// Null stays Null when both sides are null, but counts as 0 beside a number: null + 1 is 1 and
// null * 3 is 0. It equals only null, not 0, and null <= null holds while null < null does not.
TEST(Interpreter, ValuesAndOperators) {
    // Two texts compare as texts, so "1" and "1.0" differ and "10" is less than "9"; with a number
    // on one side both compare as numbers. & binds looser than +, so "a" & 1 + 2 is "a" & 3, which
    // is 0. The logical operators evaluate both sides, hence the division error in 0 and (1/0). A
    // return takes no value from the next line.
    const RunCase cases[] = {
        {"", "Null"},
        {"1\n2\n3", "N:3"},
        {"return\n5", "Null"},
        {"if (1) then return 5 endif\n7", "N:5"},
        {"null + null", "Null"},
        {"null + 1", "N:1"},
        {"null * 3", "N:0"},
        {"null == null", "N:1"},
        {"null == 0", "N:0"},
        {"0 == null", "N:0"},
        {"null <= null", "N:1"},
        {"null >= null", "N:1"},
        {"null < null", "N:0"},
        {"null < 1", "N:0"},
        {"\"abc\" == 0", "N:1"},
        {"\"1\" == \"1.0\"", "N:0"},
        {"\"1\" <> \"1.0\"", "N:1"},
        {"1 == \"1.0\"", "N:1"},
        {"\"10\" < \"9\"", "N:1"},
        {"10 < \"9\"", "N:0"},
        {"\"ab\" < \"abc\"", "N:1"},
        {"\"b\" ge \"a\"", "N:1"},
        {"1 & 0", "N:0"},
        {"null & null", "Null"},
        {"null | 1", "N:1"},
        {"\"a\" & 1 + 2", "N:0"},
        {"2 and \"3\"", "N:1"},
        {"1 / 0", "error: Division by zero"},
        {"1 / \"abc\"", "error: Division by zero"},
        {"0 / 0", "error: Division by zero"},
        {"1 / -0.0", "error: Division by zero"},
        {"null / null", "Null"},
        {"7 / 2", "N:3.5"},
        {"0 and (1/0)", "error: Division by zero"},
        {"1 or (1/0)", "error: Division by zero"},
        {"-null", "Null"},
        {"-\"abc\"", "N:0"},
        {"+\"4\"", "N:4"},
        {"not null", "N:1"},
        {"not \"2\"", "N:0"},
        {"- - 3", "N:3"},
        {"0.1 + 0.2", "N:0.30000000000000004"},
        {"1e21 + 0", "N:1000000000000000000000"},
        {"\"text\"", "S:text"},
        {"1 + 2 * 3 - 4 / 2", "N:5"},
    };
    for (const RunCase& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

// A first assignment inside a loop makes a variable that ends with the loop, while one made before
// the loop is updated: this is why t is Null in one row and 2 in the next. The loop counts on its
// own, so setting i = 10 in the body still leaves three rounds. A loop without a value gives 0 if
// no round ran or if it was left by break.
TEST(Interpreter, VariablesAndControlFlow) {
    // A while loop may run 9,999 rounds and fails when it needs a 10,000th. In foreach, a bare
    // name is split at its commas, so "a, b,,c" gives four items, the empty one included, and the
    // items are texts even for a number. The same name in brackets is a list of one item.
    const RunCase cases[] = {
        {"x", "Null"},
        {"x = 5\nx", "N:5"},
        {"var x\nx", "Null"},
        {"var x\nx + 1", "N:1"},
        {"var x\nx == null", "N:1"},
        {"var x = 3 x * 2", "N:6"},
        {"for i = 1 upto 2 do t = i endfor\nt", "Null"},
        {"t = 0 for i = 1 upto 2 do t = i endfor\nt", "N:2"},
        {"n = 0 for i = 1 upto 3 do i = 10 n = n + 1 endfor\nn", "N:3"},
        {"s = \"\" for i = 3 downto 1 step 1 do s = s + i endfor\ns", "N:6"},
        {"n = 0 for i = 1 upto 10 step 4 do n = n + 1 endfor n", "N:3"},
        {"for i = 1 upto 3 step 0 do endfor", "error: Runtime error: for loop iteration limit exceeded"},
        {"for i = 1 upto 3 do endfor", "Null"},
        {"for i = 5 upto 3 do 1 endfor", "N:0"},
        {"while (1) do endwhile", "error: Runtime error: while loop iteration limit exceeded"},
        {"n = 0 while (n < 9999) do n = n + 1 endwhile", "N:9999"},
        {"n = 0 while (n < 10000) do n = n + 1 endwhile", "error: Runtime error: while loop iteration limit exceeded"},
        {"while (1) do break endwhile", "N:0"},
        {"n = 0 while (n < 3) do n = n + 1 if (n == 2) then continue endif 7 endwhile", "N:7"},
        {"if (0) then 1 endif", "N:0"},
        {"if (0) then 1 elseif (\"2\") then 2 else 3 endif", "N:2"},
        {"if (\"abc\") then 1 else 3 endif", "N:3"},
        {"break", "error: Runtime error: break outside of loop"},
        {"continue", "error: Runtime error: continue outside of loop"},
        {"s = \"a, b,,c\" n = 0 foreach x in s do n = n + 1 last = x endfor n", "N:4"},
        {"s = \"a, b,,c\" r = \"\" foreach x in s do r = x endfor r", "S:c"},
        {"s = \"a, b,,c\" n = 0 foreach x in (s) do n = n + 1 endfor n", "N:1"},
        {"t = 0 foreach x in (1, 2) do t = t + x endfor t", "N:3"},
        {"n = 3 foreach x in n do r = x endfor r", "Null"},
        {"n = 3 r = 0 foreach x in n do r = x endfor r", "S:3"},
        {"foreach x in null do y = x endfor", "S:"},
        {"x = 1 y = x = 2", "error: Parse error at line 1, col 13: unexpected token: Assign"},
        {"f(1) = 2", "error: Runtime error: invalid assignment target"},
        {"a..b = 2", "error: Runtime error: invalid assignment target"},
    };
    for (const RunCase& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

// Functions see the variables of their caller, so inner() reads the v that outer() declared.
// Assigning to an existing outer variable changes it, while a new name ends with the call.
TEST(Interpreter, UserFunctions) {
    // A function exists once its definition has run, so an earlier call is unknown and a later
    // definition replaces the first. Built-ins win over user functions of the same name: Sum(1) is
    // 1, not 99. A break cannot leave the function it stands in to end the caller's loop. Of two
    // parameters with one name the last argument counts.
    const RunCase cases[] = {
        {"func f(a, b) do a + b endfunc f(1)", "error: Wrong number of arguments for f: expected 2, got 1"},
        {"func f(a, b) do return a + b endfunc f(1, 2)", "N:3"},
        {"func f(n) do f(n + 1) endfunc f(0)", "error: call depth limit exceeded (max 64 frames)"},
        {"func inner() do v endfunc func outer() do var v = 7 inner() endfunc outer()", "N:7"},
        {"func g() do z = 1 endfunc g() z", "Null"},
        {"y = 1 func g() do y = 2 endfunc g() y", "N:2"},
        {"f(1)\nfunc f(x) do x endfunc", "error: Unknown function: f"},
        {"Round(2.5)", "N:3"},
        {"func Sum(x) do 99 endfunc Sum(1)", "N:1"},
        {"a.b.c(1)", "Null"},
        {"func f() do break endfunc while (1) do f() endwhile", "error: Runtime error: break outside of loop"},
        {"func f(a, a) do a endfunc f(1, 2)", "N:2"},
        {"func f() do 1 endfunc func f() do 2 endfunc f()", "N:2"},
        {"func fact(n) do if (n <= 1) then return 1 endif return n * fact(n - 1) endfunc fact(10)", "N:3628800"},
    };
    for (const RunCase& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

// With no form a path is the name of a variable, and reads and writes meet through its text.
// Exists asks about the form alone and stays 0 after an assignment, while HasValue also sees the
// variable but treats blank text as no value.
TEST(Interpreter, AccessorPathsWithoutResolver) {
    // An index that is an unset name is written as 0, so x[i] and x[0] are the same variable.
    const RunCase cases[] = {
        {"a.b", "Null"},
        {"a.b = 5\na.b", "N:5"},
        {"a.b[1] = 2\na.b[1]", "N:2"},
        {"Exists(a.b)", "N:0"},
        {"a.b = 5\nExists(a.b)", "N:0"},
        {"HasValue(a.b)", "N:0"},
        {"a.b = 5\nHasValue(a.b)", "N:1"},
        {"a.b = \"  \"\nhasvalue(a.b)", "N:0"},
        {"x[*] = 1 x[*]", "N:1"},
        {"x[i] = 3 x[0]", "N:3"},
        {"EXISTS(a.b, c)", "error: Wrong number of arguments for Exists: expected 1, got 2"},
        {"Exists(1)", "N:0"},
    };
    for (const RunCase& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

TEST(Interpreter, PathTexts) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"x[*]", "resolve x[*]"},
        {"x[i]", "resolve x[0]"},
        {"form..total", "resolve form..total"},
        {"order.item[2].price", "resolve order.item[2].price"},
        {"a..b.c", "resolve a..b.c"},
        {"a.#subform", "resolve a.#subform"},
    };
    for (const auto& [script, call] : cases) {
        RecordingResolver form;
        run(script, &form);
        // The ASSERT guards back(), which is undefined on an empty vector.
        ASSERT_FALSE(form.calls.empty()) << script;
        // Only the last call counts, as a script may ask the form for other names first.
        EXPECT_EQ(form.calls.back(), call) << script;
    }
    // «f(1).x» is no accessor after a call: the parser leaves «.x» over. Its
    // path text, built from a tree, is "<expr>.x".
    fc::ast::Expr member = fc::ast::MemberAccess{fc::ast::Node(fc::ast::FuncCall{"f", {}}), "x"};
    EXPECT_EQ(fc::som_bridge::flatten_som_path(*member.as<fc::ast::MemberAccess>()->object, "x"), "<expr>.x");
    // An object that has no path text of its own becomes "<expr>" instead of an error.
    EXPECT_EQ(fc::som_bridge::flatten_index_path(fc::ast::FuncCall{"f", {}}, fc::ast::IndexSpec::at(2)), "<expr>[2]");

    // Member paths are the object's parts and the member joined with ".".
    for (std::string_view text : {"a.b", "a[2].b", "a..b[*].c", "x.#sub[-1].y", "a.b.c.d"}) {
        // flatten_som_path is compared with a plain join of what collect_path_parts gives, so the
        // two functions must agree on how "..", indexes and # are split.
        auto list = fc::parser::parse_script(text);
        ASSERT_TRUE(list) << text;
        const auto* member = list->front().as<fc::ast::MemberAccess>();
        ASSERT_NE(member, nullptr) << text;
        std::vector<std::string> parts;
        fc::som_bridge::collect_path_parts(*member->object, parts);
        std::string joined;
        // Each part adds its own dot, so the text ends in one and the member name can follow
        // directly.
        for (const std::string& p : parts) joined += p + ".";
        EXPECT_EQ(fc::som_bridge::flatten_som_path(*member->object, member->name), joined + member->name) << text;
    }
}

TEST(Interpreter, ResolverReadsWritesAndPredicates) {
    {
        RecordingResolver form;
        form.fields["Total"] = Value::number(1);
        // The form is offered the value before any variable is made.
        EXPECT_EQ(run("Total = 5\nTotal", &form), "N:5");
        EXPECT_EQ(fc::value::to_number(form.fields["Total"]), 5);
        // The form took it: no variable was made, so the read asks the form.
        EXPECT_EQ(form.calls, (std::vector<std::string>{"assign Total=5", "resolve Total"}));
    }
    {
        RecordingResolver form;
        form.fields["Total"] = Value::number(1);
        // A declared variable hides the field of the same name for both writing and reading, so
        // the form is not called at all.
        EXPECT_EQ(run("var Total = 0\nTotal = 5\nTotal", &form), "N:5");
        EXPECT_EQ(fc::value::to_number(form.fields["Total"]), 1);
        EXPECT_TRUE(form.calls.empty());
    }
    {
        RecordingResolver form;
        // The form was asked and refused, so x became a variable, and the read finds that without
        // a second question.
        EXPECT_EQ(run("x = 2\nx", &form), "N:2");
        EXPECT_EQ(form.calls, (std::vector<std::string>{"assign x=2"}));
    }
    {
        RecordingResolver form;
        form.fields["a.b"] = Value::string("v");
        // The factors keep the three answers apart in one number: 1 + 1 * 10 + 0 * 100.
        EXPECT_EQ(run("Exists(a.b) + HasValue(a.b) * 10 + Exists(a.c) * 100", &form), "N:11");
        // The assignment still has its value, and the script does not fail, when the form lacks
        // the field.
        EXPECT_EQ(run("a.c = 1", &form), "N:1");
        EXPECT_EQ(form.calls.back(), "assign a.c=1");
    }
    {
        RecordingResolver form;
        form.fail_reads = true;
        // A plain read turns a form error into Null, whereas HasValue passes it on; a change to
        // one must not silently alter the other.
        EXPECT_EQ(run("a.b", &form), "Null");
        EXPECT_EQ(run("unknown", &form), "Null");
        EXPECT_EQ(run("HasValue(a.b)", &form), "error: Runtime error: form unreadable");
    }
}

TEST(Interpreter, BudgetsEndHostileScripts) {
    std::string lines;
    // The addition costs more than the single step of a constant, so 100,000 such lines go over
    // the budget.
    for (int i = 0; i < 100'000; ++i) lines += "a = a + 1\n";
    // The second script branches three ways but goes deep first, so it reaches 64 frames before
    // many steps are spent. The third stops calling at n = 60, 61 frames deep, and would need over
    // 300,000 rounds, so there the steps run out first.
    const RunCase cases[] = {
        {lines, "error: Runtime error: instruction limit exceeded (possible infinite loop)"},
        {"func f(n) do for i = 1 upto 3 do f(n + 1) endfor endfunc f(0)",
         "error: call depth limit exceeded (max 64 frames)"},
        {"func f(n) do for i = 1 upto 5000 do x = i endfor if (n < 60) then f(n + 1) endif endfunc f(0)",
         "error: Runtime error: instruction limit exceeded (possible infinite loop)"},
    };
    for (const RunCase& c : cases) {
        const std::string got = run(c.script);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's frames may spend the stack budget before 64 calls.
        if (got == "error: evaluation needs more than 524288 bytes of stack") continue;
#endif
        EXPECT_EQ(got, c.expected) << c.script.substr(0, 60);
    }

    // Exactly 100,000 steps pass: 50,000 lines of «a = 1» cost one step each
    // for the value, and 50,000 of «b» none.
    std::string exact;
    for (int i = 0; i < 100'000; ++i) exact += "a = 1\n";
    EXPECT_EQ(run(exact), "N:1");
    // The run before this one used up the budget without passing it, so a single further line must
    // fail.
    EXPECT_EQ(run(exact + "a = 1\n"), "error: Runtime error: instruction limit exceeded (possible infinite loop)");
}

// Eight nested additions are open at each call, so 256 levels are reached within 32 calls, well
// before the limit of 64 frames.
TEST(Interpreter, EvaluationDepthAndStackBudget) {
    // Nested calls inside a deep expression hold several levels per call.
    auto tree = fc::parser::parse_script(
        "func f(n) do return 1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + f(n + 1)))))))) endfunc f(0)");
    ASSERT_TRUE(tree);
    fc::interpreter::Interpreter deep;
    auto result = deep.exec(*tree);
    ASSERT_FALSE(result);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's larger frames may spend the stack budget first.
    EXPECT_TRUE(result.error().kind == fc::error::FormCalcError::Kind::EvalDepth ||
                result.error().kind == fc::error::FormCalcError::Kind::StackBudget)
        << result.error().display();
#else
    EXPECT_EQ(result.error().display(), "evaluation nests deeper than 256 steps");
#endif

    // A budget below what the recursion needs trips with that budget.
    auto recursion = fc::parser::parse_script("func f(n) do f(n + 1) endfunc f(0)");
    ASSERT_TRUE(recursion);
    fc::interpreter::Interpreter small;
    // 2,048 bytes are too few for this recursion, so the stack check trips first, and its message
    // names the budget that was set and not the default.
    small.budget().set_stack_budget(2048);
    auto tripped = small.exec(*recursion);
    ASSERT_FALSE(tripped);
    EXPECT_EQ(tripped.error().display(), "evaluation needs more than 2048 bytes of stack");

    // With the real budget every limit trips before the stack does, also
    // under AddressSanitizer.
    fc::interpreter::Interpreter full;
    // The same tree is run again by a fresh interpreter: a run neither uses up the tree nor leaves
    // its depth behind for others.
    auto call_depth = full.exec(*recursion);
    ASSERT_FALSE(call_depth);
    EXPECT_EQ(call_depth.error().kind, fc::error::FormCalcError::Kind::CallDepth);
}

TEST(Interpreter, TextBudget) {
    // No source text joins texts yet (`&` is the logical and); a Concat node
    // made in code doubles a text in a loop until the budget stops it.
    auto tree = fc::parser::parse_script("s = \"abcdefgh\" while (1) do s = t endwhile");
    ASSERT_TRUE(tree);
    // The assignment is the first statement and the loop the second. The reference points into the
    // tree, so the change below is what exec() runs.
    auto& loop = *(*tree)[1].as<fc::ast::While>();
    // Replaces the placeholder t by s joined with s. Eight bytes doubled 21 times are 16 MiB, so
    // the text budget ends the loop long before its limit of rounds.
    loop.body[0].as<fc::ast::Assign>()->value =
        fc::ast::Node(fc::ast::Concat{fc::ast::Node(fc::ast::Ident{"s"}), fc::ast::Node(fc::ast::Ident{"s"})});
    fc::interpreter::Interpreter interp;
    auto result = interp.exec(*tree);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Runtime error: text exceeds 16777216 bytes");
    // The text alive at the end is the last one that fitted.
    EXPECT_LE(interp.budget().live_text(), fc::budget::TEXT_BUDGET);

    // Texts that die give their bytes back.
    fc::budget::Budget budget;
    {
        // 10 MiB fit into the 16 MiB once but not twice, and the first text has to stay alive for
        // the second to be refused.
        auto a = budget.make_text(std::string(10 << 20, 'a'));
        ASSERT_TRUE(a);
        EXPECT_FALSE(budget.make_text(std::string(10 << 20, 'b')));
    }
    // The block's end destroyed the first text, and the refused one left nothing behind.
    EXPECT_EQ(budget.live_text(), 0u);
    // The size refused above is accepted now, so it was the live total that counted and not the
    // single text.
    EXPECT_TRUE(budget.make_text(std::string(10 << 20, 'b')));
}

}  // namespace
