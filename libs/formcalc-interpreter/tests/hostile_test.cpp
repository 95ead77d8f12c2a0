// Hostile scripts end with their error (their time and memory are measured
// by bench/formcalc), and a thread with a small stack is refused instead of
// overflowing.
#include <pthread.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formcalc_interpreter/budget.hpp"
#include "formcalc_interpreter/interpreter.hpp"
#include "formcalc_interpreter/parser.hpp"

namespace {

namespace fc = formcalc_interpreter;
using Kind = fc::error::FormCalcError::Kind;

// The final size is reserved first, as some scripts run to ten million characters.
std::string times(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The strings are owned because the scripts are built at run time.
struct Hostile {
    std::string name;
    std::string script;
    std::string error;  // display text
};

// Nesting is checked while parsing, so the scripts fail at level 64 however long the rest is.
// Member chains and unary minus count as nesting too, although they have no brackets.
std::vector<Hostile> hostile_scripts() {
    const std::string depth = "expression nests deeper than 64 levels";
    // The piece has 13 characters, so this is just under ten million bytes of valid names; the
    // error comes only after all of them, on the second line.
    std::string idents = times("total_amount ", 10'000'000 / 13);
    return {
        {"parentheses", times("(", 100'000) + "1" + times(")", 100'000), depth},
        {"if chain", times("if a then ", 100'000) + times("endif ", 100'000), depth},
        {"else-if chain", "if a then" + times(" else if a then", 100'000) + times(" endif", 100'001), depth},
        {"unary minus", times("-", 1'000'000) + "1", depth},
        {"unterminated string", "x = \"" + times("a", 1 << 20),
         "Lexer error at line 1, col 5: unterminated string literal"},
        {"identifiers then a stray character", idents + "\n@",
         "Lexer error at line 2, col 1: unexpected character: '@'"},
        {"member chain", "a" + times(".b", 5'000'000), depth},
    };
}

TEST(Hostile, ScriptsEndWithTheirError) {
    for (const Hostile& h : hostile_scripts()) {
        // This entry point takes the source text itself, so it runs for each script, including the
        // largest.
        auto streamed = fc::parser::parse_script(h.script);
        ASSERT_FALSE(streamed) << h.name;
        EXPECT_EQ(streamed.error().display(), h.error) << h.name;
        // The whole token list of the largest ones would take hundreds of MiB.
        if (h.script.size() > 4'000'000) continue;
        // The second way in, tokens first and then the tree, must end with the same error. A lexer
        // error already shows here and leaves nothing to parse.
        auto tokens = fc::lexer::tokenize(h.script);
        if (!tokens) {
            EXPECT_EQ(tokens.error().display(), h.error) << h.name;
            continue;
        }
        auto whole = fc::parser::parse(std::move(*tokens));
        ASSERT_FALSE(whole) << h.name;
        EXPECT_EQ(whole.error().display(), h.error) << h.name;
    }
}

TEST(Hostile, LongLiteralsAndNamesParse) {
    const std::string text(1 << 20, 'x');
    auto list = fc::parser::parse_script("s = \"" + text + "\"");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().as<fc::ast::Assign>()->value->as<fc::ast::String>()->text(), text);
    // Length alone is no error: the name has 10,000,001 characters, and the limits are on nesting.
    auto name = fc::parser::parse_script("a" + std::string(10'000'000, 'b'));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->front().as<fc::ast::Ident>()->name.size(), 10'000'001u);
}

// Runs `work` on a new thread with a stack of `bytes`.
void on_thread_with_stack(std::size_t bytes, const std::function<void()>& work) {
    // The ASSERTs below leave only this function, not the test that called it. Callers therefore
    // start with an empty optional and check that the work has filled it.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    // The thread gets its own copy on the heap and deletes it after the call.
    auto* task = new std::function<void()>(work);
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* f = static_cast<std::function<void()>*>(arg);
                      (*f)();
                      delete f;
                      return nullptr;
                  },
                  task),
              0);
    // Joining before the return keeps the callers' locals alive, which the work captures by
    // reference.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Hostile, SmallThreadStacksAreRefused) {
    std::optional<fc::parser::ParseResult> small;
    // 512 KiB is exactly the 524,288 bytes of the budget, so the thread cannot offer that much
    // below its current frame, and even "x = 1" is refused.
    on_thread_with_stack(512 * 1024, [&] { small = fc::parser::parse_script("x = 1"); });
    ASSERT_TRUE(small && !*small);
    EXPECT_EQ(small->error().kind, Kind::StackBudget);
    EXPECT_EQ(small->error().display(), "evaluation needs more than 524288 bytes of stack");

    // A run is refused the same way.
    auto tree = fc::parser::parse_script("func f(n) do f(n + 1) endfunc f(0)");
    ASSERT_TRUE(tree);
    std::optional<std::expected<fc::value::Value, fc::error::FormCalcError>> run;
    // The tree was parsed on the test's own thread, so the refusal comes from the run alone.
    on_thread_with_stack(512 * 1024, [&] {
        fc::interpreter::Interpreter interp;
        run = interp.exec(*tree);
    });
    ASSERT_TRUE(run && !*run);
    EXPECT_EQ(run->error().display(), "evaluation needs more than 524288 bytes of stack");

    // With the recommended 2 MiB the deepest accepted script parses.
    std::optional<fc::parser::ParseResult> enough;
    // 62 brackets stay just inside the limit of 64 levels.
    const std::string deep = times("(", 62) + "1" + times(")", 62);
    on_thread_with_stack(fc::budget::RECOMMENDED_THREAD_STACK, [&] { enough = fc::parser::parse_script(deep); });
    ASSERT_TRUE(enough && *enough);
}

TEST(Hostile, DeepestScriptsStayWithinTheStackBudget) {
    // The nesting limits keep the parser far below its stack budget; under
    // AddressSanitizer frames are several times larger, hence the margin.
    const std::string scripts[] = {
        times("(", 62) + "1" + times(")", 62),
        times("while a do ", 62) + "x" + times(" endwhile", 62),
        "if a then" + times(" else if a then", 62) + times(" endif", 63),
    };
    // In the last script each "else if" opens an if of its own, so 62 of them and the first need
    // 63 endif.
    for (const std::string& s : scripts) {
        auto tokens = fc::lexer::tokenize(s);
        ASSERT_TRUE(tokens);
        // Half the budget is passed in, so a parser whose frames grow fails here well before real
        // scripts would hit the full budget.
        auto list = fc::parser::detail::parse_with_stack_budget(std::move(*tokens), fc::budget::STACK_BUDGET / 2);
        EXPECT_TRUE(list) << s.substr(0, 40) << ": " << list.error().display();
    }
}

}  // namespace
