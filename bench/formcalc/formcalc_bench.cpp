// FormCalc tokenising and parsing: throughput on a 50 KB generated script,
// the time of one typical calculate script, and the time and peak memory of
// the hostile scripts and built-in calls that must fail fast; the built-ins
// Sum over 10,000 accessor values, Upper, Lower and url Encode of 1 MB, and 10,000 Num2Date/Date2Num pairs
// (python_yardstick.py parses the same 50 KB text with Python's ast.parse, and times the same dates with
// strftime and strptime, for comparison).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "formcalc_interpreter/builtins.hpp"
#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/memory_resolver.hpp"
#include "formcalc_interpreter/parser.hpp"

namespace {

namespace fc = formcalc_interpreter;

// The 50 KB script: assignments of arithmetic over names, which is also
// valid Python, so python_yardstick.py can parse the very same text.
std::string arithmetic_script(std::size_t bytes) {
    // The size is tested before each append, so the text ends on a whole line and overshoots
    // `bytes` by less than one line; zero bytes gives an empty script. The index makes every
    // target name new while the operands repeat: i = 100 gives "t100 = a3 * 2 + b9 / 3 - (c2 +
    // 4.5) * (d - e0)".
    std::string out;
    for (std::size_t i = 0; out.size() < bytes; ++i)
        out += "t" + std::to_string(i) + " = a" + std::to_string(i % 97) + " * 2 + b" + std::to_string(i % 13) +
               " / 3 - (c" + std::to_string(i % 7) + " + 4.5) * (d - e" + std::to_string(i % 5) + ")\n";
    return out;
}

const char* const TYPICAL_CALCULATE = R"(; total of the order lines, with discount and tax
var subtotal = 0
foreach line in (Row1.Amount, Row2.Amount, Row3.Amount) do
  subtotal = subtotal + line
endfor
if (Customer.Type == "member" and subtotal > 100) then
  subtotal = subtotal * 0.95
elseif (Customer.Type == "staff") then
  subtotal = subtotal * 0.8
endif
var tax = subtotal * TaxRate.rawValue / 100
Totals.Tax = tax
Totals.Net = subtotal
Totals.Gross = Round(subtotal + tax, 2)
if (Totals.Gross < 0) then
  Totals.Gross = 0
endif
$.rawValue = Totals.Gross
)";

// The script is built before the loop, so only parsing is timed. `list` goes out of scope inside
// each iteration, so freeing the tree is part of the measured time too.
void BM_TokenizeParse50K(benchmark::State& state) {
    const std::string script = arithmetic_script(50 * 1024);
    for (auto _ : state) {
        auto list = fc::parser::parse_script(script);
        benchmark::DoNotOptimize(list);
    }
    // Uses the real script size rather than 50 * 1024, since the generator runs slightly past the
    // requested length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_TokenizeParse50K);

void BM_TokenizeThenParse50K(benchmark::State& state) {
    const std::string script = arithmetic_script(50 * 1024);
    for (auto _ : state) {
        // The token result is a temporary that lives to the end of this statement, long enough for
        // parse to read it. It is dereferenced without a test, so the script must be one that
        // tokenises.
        auto list = fc::parser::parse(*fc::lexer::tokenize(script));
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_TokenizeThenParse50K);

void BM_Tokenize50K(benchmark::State& state) {
    const std::string script = arithmetic_script(50 * 1024);
    for (auto _ : state) {
        auto tokens = fc::lexer::tokenize(script);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
    // Both counters are sizes known at compile time, reported beside the timing so that a change
    // in speed can be set against a change in node or token size.
    state.counters["expr_bytes"] = sizeof(fc::ast::Expr);
    state.counters["token_bytes"] = sizeof(fc::lexer::Token);
}
BENCHMARK(BM_Tokenize50K);

void BM_TypicalCalculate(benchmark::State& state) {
    for (auto _ : state) {
        auto list = fc::parser::parse_script(TYPICAL_CALCULATE);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_TypicalCalculate);

// The run script: five variables, then lines of arithmetic over them (also
// valid Python, for python_yardstick.py).
std::string run_script(std::size_t lines) {
    // These values are assigned first because each later line reads them. `lines` counts only the
    // arithmetic lines, so the script has five more.
    std::string out = "a = 1.5\nb = 2\nc = 3.25\nd = 10\ne = 4\n";
    // Targets wrap after t49, so the set of variables stays small however long the script is. The
    // factor runs from 1 to 9: i = 58 gives "t8 = a * 5 + b / 3 - (c + 4.5) * (d - e)", which is
    // 7.5 + 0.667 - 7.75 * 6, about -38.33.
    for (std::size_t i = 0; i < lines; ++i)
        out +=
            "t" + std::to_string(i % 50) + " = a * " + std::to_string(i % 9 + 1) + " + b / 3 - (c + 4.5) * (d - e)\n";
    return out;
}

void BM_Run1000Lines(benchmark::State& state) {
    // Parsed once outside the loop, so the step rate covers execution alone. The same tree serves
    // every iteration.
    const auto tree = fc::parser::parse_script(run_script(1000));
    std::uint64_t steps = 0;
    for (auto _ : state) {
        // A new interpreter for each iteration keeps variables and used budget from carrying over,
        // and lets the step counts be added up below.
        fc::interpreter::Interpreter interp;
        auto value = interp.exec(*tree);
        benchmark::DoNotOptimize(value);
        steps += interp.budget().steps();
    }
    // kIsRate makes the library divide the summed steps by the elapsed time.
    state.counters["steps_per_second"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Run1000Lines);

// Parse and run, as the driver does for every calculate script.
void BM_TypicalCalculateParseAndRun(benchmark::State& state) {
    // Steps come from the interpreter only, while the timed region also holds the parse, so this
    // rate is not directly comparable with that of BM_Run1000Lines.
    std::uint64_t steps = 0;
    for (auto _ : state) {
        auto tree = fc::parser::parse_script(TYPICAL_CALCULATE);
        fc::interpreter::Interpreter interp;
        auto value = interp.exec(*tree);
        benchmark::DoNotOptimize(value);
        steps += interp.budget().steps();
    }
    state.counters["steps_per_second"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TypicalCalculateParseAndRun);

std::string times(std::string_view piece, std::size_t n) {
    std::string out;
    // The final length is known, so one reservation avoids repeated regrowth for inputs that reach
    // 10 MB.
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Peak resident memory in KiB since the last reset.
long peak_rss_kib() {
    // Each turn reads a line's label and then drops the rest of that line, until the wanted label
    // appears; the number after it is in kB. Where the file or the label is absent the result is
    // 0.
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}
// Same scan as peak_rss_kib, but for the memory resident now, which serves as the baseline for the
// growth figures.
long current_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}
// 10,000 Num2Date/Date2Num pairs in "MMMM D, YYYY" over consecutive days
// from 1 January 2000, through the dispatcher (python_yardstick.py times
// strftime and strptime of the same dates).
void BM_DatePairs10K(benchmark::State& state) {
    const fc::value::Value picture = fc::value::Value::string("MMMM D, YYYY");
    for (auto _ : state) {
        // One budget covers the 20,000 calls of an iteration; making it here stops the use from
        // adding up across iterations.
        fc::budget::Budget budget;
        double sum = 0;
        for (int i = 0; i < 10'000; ++i) {
            const fc::value::Value day[] = {fc::value::Value::number(36'526 + i), picture};
            auto text = fc::builtins::call_builtin("Num2Date", day, budget);
            // The result has two layers, hence the two stars: both must hold a value before the
            // text can be moved out. The Date2Num result below is opened the same way, so every
            // pair has to succeed.
            const fc::value::Value back[] = {std::move(**text), picture};
            sum += (*fc::builtins::call_builtin("Date2Num", back, budget))->as_number();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DatePairs10K)->Unit(benchmark::kMillisecond);

// On Linux, writing 5 here sets the peak mark back to the current resident size. Without it the
// peak of an earlier, larger benchmark would hide the growth of this one. The temporary stream is
// flushed and closed at the end of the statement.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One hostile script per run; "peak_growth_kib" is how far the peak resident
// memory rose above what the process held before the parse.
void hostile(benchmark::State& state, const std::string& script) {
    long growth = 0;
    bool failed = true;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak_rss();
        // Taken after the reset and before the clock restarts, so the baseline already contains
        // the script text and reading /proc is not timed.
        const long before = current_rss_kib();
        state.ResumeTiming();
        auto list = fc::parser::parse_script(script);
        state.PauseTiming();
        // Stays true only while every iteration fails; a single successful parse turns the
        // "failed" counter to 0.
        failed = failed && !list;
        // Released while the clock is stopped, so teardown is not timed. The peak read next is a
        // high-water mark and does not drop when this memory is freed.
        list = {};
        growth = std::max(growth, peak_rss_kib() - before);
        state.ResumeTiming();
    }
    state.counters["peak_growth_kib"] = static_cast<double>(growth);
    state.counters["failed"] = failed ? 1 : 0;
}

// Like the other inputs below, a function-local static: built on the first call, then handed out
// by reference without copying. The parentheses balance, so only the nesting depth is unusual.
const std::string& deep_parens() {
    static const std::string s = times("(", 100'000) + "1" + times(")", 100'000);
    return s;
}
const std::string& deep_ifs() {
    static const std::string s = times("if a then ", 100'000) + times("endif ", 100'000);
    return s;
}
// Written as two words, each `else if` opens a new `if` inside the else branch, so the statements
// nest. That is why 100,001 `endif` are needed: one for the first `if` and one for each of the
// 100,000 others.
const std::string& deep_else_ifs() {
    static const std::string s = "if a then" + times(" else if a then", 100'000) + times(" endif", 100'001);
    return s;
}
// The quote is never closed, so the end of the literal is still missing after 1,048,576 letters.
const std::string& long_string() {
    static const std::string s = "x = \"" + times("a", 1 << 20);
    return s;
}
// Each minus applies to the expression on its right, so a full tree would be a million levels deep
// although the text has no brackets.
const std::string& unary_minus() {
    static const std::string s = times("-", 1'000'000) + "1";
    return s;
}
// The piece is 13 bytes long, which gives 769,230 names and 9,999,990 bytes. The `@` comes last,
// behind all of them.
const std::string& identifiers() {
    static const std::string s = times("total_amount ", 10'000'000 / 13) + "\n@";
    return s;
}
const std::string& member_chain() {
    static const std::string s = "a" + times(".b", 5'000'000);
    return s;
}

// BENCHMARK_CAPTURE evaluates its arguments when the benchmark is called, so the input is built
// before the timed loop starts. Iterations(5) fixes the count instead of letting the library
// choose it.
BENCHMARK_CAPTURE(hostile, parentheses_100k, deep_parens())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile, if_chain_100k, deep_ifs())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile, else_if_chain_100k, deep_else_ifs())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile, unterminated_string_1MiB, long_string())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile, unary_minus_1M, unary_minus())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile, identifiers_10MB, identifiers())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile, member_chain_10MB, member_chain())->Unit(benchmark::kMillisecond)->Iterations(5);

// Hostile runs: the tree is parsed once; each run gets a fresh interpreter,
// with the form given or none.
void hostile_run_with(benchmark::State& state, const fc::ast::ExprList& tree, fc::som_bridge::SomResolver* form) {
    long growth = 0;
    bool failed = true;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak_rss();
        const long before = current_rss_kib();
        state.ResumeTiming();
        {
            // The inner block destroys the value and the interpreter while the clock runs, so
            // teardown is timed here, unlike in `hostile`.
            fc::interpreter::Interpreter interp;
            // A plain pointer, not ownership: the caller's form must outlive the loop. Null means
            // a run without a form.
            interp.resolver = form;
            auto value = interp.exec(tree);
            failed = failed && !value;
        }
        state.PauseTiming();
        growth = std::max(growth, peak_rss_kib() - before);
        state.ResumeTiming();
    }
    state.counters["peak_growth_kib"] = static_cast<double>(growth);
    state.counters["failed"] = failed ? 1 : 0;
}

void hostile_run(benchmark::State& state, const fc::ast::ExprList& tree) { hostile_run_with(state, tree, nullptr); }

// Dereferences the result untested, so it is only for scripts that parse; those expected to fail
// in the parser go through `hostile`.
fc::ast::ExprList parsed(const std::string& script) { return *fc::parser::parse_script(script); }

const fc::ast::ExprList& endless_while() {
    static const auto t = parsed("while (1) do endwhile");
    return t;
}
const fc::ast::ExprList& endless_recursion() {
    static const auto t = parsed("func f() do f() endfunc f()");
    return t;
}
// 104,857 copies of a 10-byte line and no loop, so the work comes from the length of the script
// itself.
const fc::ast::ExprList& megabyte_of_increments() {
    static const auto t = parsed(times("a = a + 1\n", (1 << 20) / 10));
    return t;
}
// Each call runs 5,000 loop turns and calls on until n reaches 60: 61 calls and 305,000 turns in
// all. The script is finite, so it stops early only if steps are totalled across calls and not
// counted afresh in each.
const fc::ast::ExprList& recursion_through_for() {
    static const auto t =
        parsed("func f(n) do for i = 1 upto 5000 do x = i endfor if (n < 60) then f(n + 1) endif endfunc f(0)");
    return t;
}
// No source text joins texts (`&` is the logical and): the doubling
// «s = s & s» is built with a Concat node.
const fc::ast::ExprList& text_doubling() {
    // The lambda runs once, so the tree can be edited before it becomes the const static.
    static const auto t = [] {
        auto tree = parsed("s = \"abcdefgh\" while (1) do s = t endwhile");
        // tree[0] is the first assignment and tree[1] the loop, whose `s = t` is only a
        // placeholder for this node. The indexes and types must follow any change to the script
        // above. Eight characters double each turn, so 20 turns would make 8,388,608.
        tree[1].as<fc::ast::While>()->body[0].as<fc::ast::Assign>()->value =
            fc::ast::Node(fc::ast::Concat{fc::ast::Node(fc::ast::Ident{"s"}), fc::ast::Node(fc::ast::Ident{"s"})});
        return tree;
    }();
    return t;
}
// Nothing stops the recursion, and eight additions wait for each inner call: 100 calls deep, 800
// are pending. Expression nesting thus grows much faster than call depth.
const fc::ast::ExprList& deep_recursion_in_expressions() {
    static const auto t =
        parsed("func f(n) do return 1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + f(n + 1)))))))) endfunc f(0)");
    return t;
}

BENCHMARK_CAPTURE(hostile_run, while_forever, endless_while())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, recursion_call_depth, endless_recursion())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, increments_1MiB_steps, megabyte_of_increments())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, recursion_through_for_steps, recursion_through_for())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, text_doubling_text_budget, text_doubling())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, deep_recursion_depth_or_stack, deep_recursion_in_expressions())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Hostile built-in calls, each ending with its error: texts past the text
// budget before anything is allocated, and loops of large texts that run out
// of steps.
const fc::ast::ExprList& space_1e18() {
    static const auto t = parsed("Space(1e18)");
    return t;
}
const fc::ast::ExprList& str_width_1e18() {
    static const auto t = parsed("Str(1, 1e18)");
    return t;
}
// The result goes to `t` while `s` keeps its 1,000 characters, so the texts do not grow from turn
// to turn and the loop has to end by its step count.
const fc::ast::ExprList& replace_empty_in_loop() {
    static const auto t = parsed("s = Space(1000) while (1) do t = Replace(s, \"\", s) endwhile");
    return t;
}
const fc::ast::ExprList& concat_doubling() {
    static const auto t = parsed("s = \"ab\" while (1) do s = Concat(s, s) endwhile");
    return t;
}
// The count reaches far past the end of the text. With it cut to what is there, one character
// stays and two copies of `s` follow, so the length goes from 5,000 to 10,001 and then 20,003.
const fc::ast::ExprList& stuff_huge_count() {
    static const auto t = parsed("s = Space(5000) while (1) do s = Stuff(s, 2, 1e18, Concat(s, s)) endwhile");
    return t;
}

BENCHMARK_CAPTURE(hostile_run, space_1e18_text_budget, space_1e18())->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, str_width_1e18_text_budget, str_width_1e18())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, replace_empty_loop_steps, replace_empty_in_loop())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, concat_doubling_text_budget, concat_doubling())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(hostile_run, stuff_huge_count_text_budget, stuff_huge_count())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Answers every path with a million values, made one at a time.
class MillionValues final : public fc::som_bridge::SomResolver {
public:
    fc::som_bridge::Result<std::optional<fc::value::Value>> resolve_path(std::string_view) override {
        return std::optional<fc::value::Value>(fc::value::Value::number(1));
    }
    fc::som_bridge::Result<bool> assign_path(std::string_view, fc::value::Value) override { return false; }
    // The same number that visit_values offers, so counting and visiting agree.
    fc::som_bridge::Result<std::size_t> count_path_matches(std::string_view) override { return 1'000'000; }
    fc::som_bridge::Result<bool> exists_path(std::string_view) override { return true; }
    fc::som_bridge::Result<bool> add_node(std::string_view, std::string_view, fc::value::Value) override {
        return false;
    }
    fc::som_bridge::Result<bool> remove_node(std::string_view) override { return false; }
    fc::som_bridge::Result<void> visit_values(std::string_view,
                                              const std::function<bool(fc::value::Value)>& take) override {
        // The work is in the condition: `take` receives each value and ends the visit by returning
        // false, so a consumer that runs out of budget need not sit through the rest.
        for (int i = 0; i < 1'000'000 && take(fc::value::Value::number(1)); ++i) {
        }
        return {};
    }
};

void BM_SumOverMillionValuesSteps(benchmark::State& state) {
    static const auto tree = parsed("Sum(item[*].amount)");
    MillionValues form;
    hostile_run_with(state, tree, &form);
}
BENCHMARK(BM_SumOverMillionValuesSteps)->Unit(benchmark::kMillisecond)->Iterations(5);

// Sum over 10,000 values of one accessor path from the in-memory form.
void BM_SumOver10000AccessorValues(benchmark::State& state) {
    const auto tree = parsed("Sum(order.item[*].amount)");
    fc::memory_resolver::MemoryResolver form;
    std::vector<fc::value::Value> amounts;
    for (int i = 0; i < 10'000; ++i) amounts.push_back(fc::value::Value::number(i * 0.25));
    // The key is spelt exactly like the path in the script above. The amounts are multiples of
    // 0.25, exact in binary, and add up to 12,498,750.
    form.set("order.item[*].amount", std::move(amounts));
    for (auto _ : state) {
        fc::interpreter::Interpreter interp;
        interp.resolver = &form;
        auto value = interp.exec(tree);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}
BENCHMARK(BM_SumOver10000AccessorValues);

// 1 MB of mixed text, the same that python_yardstick.py maps with
// str.upper() and str.lower() and quotes with urllib.parse.quote.
const std::string& mixed_text() {
    static const std::string s = [] {
        // Includes characters whose Unicode case mapping is not one to one: the sharp s and the fi
        // ligature become two letters in upper case, and a capital sigma at the end of a word has
        // its own lower-case form. Only whole pieces are appended, so no character is cut.
        const std::string piece =
            "Stra\u00dfe \u039f\u0394\u039f\u03a3 \u041f\u0440\u0438\u0432\u0435\u0442 \u6771\u4eac caf\u00e9 "
            "na\u00efve \ufb01ne The quick brown fox jumps over the lazy dog 12.50 \u20ac\n";
        std::string out;
        while (out.size() < 1'000'000) out += piece;
        return out;
    }();
    return s;
}

// `extra` holds the arguments after the text. The argument list is built once and reused, while
// each call gets a fresh budget so that earlier megabytes do not count against it.
void text_builtin(benchmark::State& state, const char* name, std::vector<fc::value::Value> extra) {
    std::vector<fc::value::Value> args{fc::value::Value::string(mixed_text())};
    for (auto& v : extra) args.push_back(std::move(v));
    for (auto _ : state) {
        fc::budget::Budget budget;
        auto value = fc::builtins::call_builtin(name, args, budget);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mixed_text().size()));
}
BENCHMARK_CAPTURE(text_builtin, Upper_1MB_mixed, "Upper", {})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(text_builtin, Lower_1MB_mixed, "Lower", {})->Unit(benchmark::kMillisecond);
// No further argument is given, so Encode uses its default scheme, the url encoding named in the
// label.
BENCHMARK_CAPTURE(text_builtin, Encode_url_1MB_mixed, "Encode", {})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
