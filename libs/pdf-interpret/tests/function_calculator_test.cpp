// PostScript calculator functions: parsing, every operator, stack limits,
// errors and hostile programs.
#include <gtest/gtest.h>

#include <cmath>
#include <folivane_support/log.hpp>
#include <string>
#include <vector>

#include "pdf_interpret/function.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace function_calculator_test {

using namespace pdf_interpret::function;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;

namespace {

// Builds the function straight from program text, with no PDF object around it. The defaults give
// one input clamped to [0, 1] and no range, so results come back as the program left them. A
// refused program comes back as an empty optional.
std::optional<type4::Type4> parse(std::string_view program, Pairs domain = {{0.0f, 1.0f}},
                                  std::optional<Pairs> range = std::nullopt) {
    return type4::Type4::from_program(pdf_syntax::as_bytes(program), Clamper(std::move(domain), std::move(range)));
}

// The length of the domain sets how many inputs the function takes, so domain_of(3, 10) describes
// three inputs, each limited to [0, 10].
Pairs domain_of(std::size_t inputs, float hi) { return Pairs(inputs, {0.0f, hi}); }

// Compared with == inside a vector, so it has to be an ordinary number: a NaN marker would never
// equal itself. It must also stay a value that no row expects as a real result.
constexpr float NONE = -12345.0f;  // marks "no result" in the tables below

}  // namespace

// Each row runs one program and compares everything left on the stack, bottom first. Inputs are
// pushed before the program starts, which is why rows that don't need theirs begin with pop.
TEST(Calculator, Operators) {
    const float inf = INFINITY;
    struct Case {
        // Booleans come back as 1 and 0. Two numbers combine bit by bit (5 and 3 give 1), but once
        // one operand is a boolean the other counts as one too: true and 2 give 1, where the bits
        // would give 0. Shift counts wrap at 32, so 1 shifted by 33 is 2. idiv cuts its operands
        // to integers first: 7.9 and 2.9 give 7 / 2 = 3. A lone sign or dot reads as 0.
        std::string_view program;
        // Listed bottom first, so the last input is on top. For 1 2 3, "3 -1 roll" moves the
        // bottom value to the top and leaves 2 3 1. The roll amount wraps by the group size: 3 4
        // roll equals 3 1 roll.
        std::vector<float> inputs;
        // An empty list is not a failure: it says that the program ran and left nothing, as { pop
        // } does. Only the marker stands for a failed evaluation.
        std::vector<float> expected;  // {NONE}: no result
        // Without a range, 1 0 div stays infinite; with [0, 1] the same program gives 1, because
        // clamping comes after the division. Integer division by zero fails instead.
        std::optional<Pairs> range = std::nullopt;
    } cases[] = {
        {"{ dup mul }", {0.5f}, {0.25f}},
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.7f}, {1}},
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.3f}, {0}},
        {"{ 0.5 gt { 7 } if }", {0.7f}, {7}},
        {"{ 0.5 gt { 7 } if }", {0.3f}, {}},
        {"{ pop 1 1 eq not }", {0}, {0}},
        {"{ pop true true and }", {0}, {1}},
        {"{ pop 5 3 and }", {0}, {1}},
        {"{ pop 5 3 xor }", {0}, {6}},
        {"{ pop 5 3 or }", {0}, {7}},
        {"{ pop 5 not }", {0}, {-6}},
        {"{ pop true false or false xor }", {0}, {1}},
        {"{ pop true 0 and true 2 and }", {0}, {0, 1}},
        {"{ pop 1 0 div }", {0}, {inf}},
        {"{ pop 1 0 div }", {0}, {1}, Pairs{{0.0f, 1.0f}}},
        {"{ pop -7 2 mod }", {0}, {-1}},
        {"{ pop 7 2 idiv -7 2 idiv }", {0}, {3, -3}},
        {"{ pop 7.9 2.9 idiv }", {0}, {3}},
        {"{ pop 2.5 round -2.5 round }", {0}, {3, -3}},
        {"{ pop 30 sin 60 cos }", {0}, {0.5f, 0.5f}},
        {"{ pop 0 -1 atan -1 0 atan 1 0 atan 0 1 atan }", {0}, {180, 270, 90, 0}},
        {"{ pop 1 33 bitshift -8 1 bitshift 8 -2 bitshift }", {0}, {2, 0, 2}},
        {"{ pop -3 abs 4 neg 2 2 exp 9 sqrt 0.5 floor 0.5 ceiling }", {0}, {3, -4, 4, 3, 0, 1}},
        {"{ pop 2.7 cvi -2.7 truncate 7 cvr 100 log 5 3 sub 2 3 mul 1 2 add }", {0}, {2, -2, 7, 2, 2, 6, 3}},
        {"{ pop 1 ln }", {0}, {0}},
        {"{ pop 1 2 lt 1 2 le 2 1 gt 2 2 ge 1 2 ne 1 1 eq }", {0}, {1, 1, 1, 1, 1, 1}},
        {"{ pop 2 1 lt 1 1 ne 0 1 eq }", {0}, {0, 0, 0}},
        {"{ 3 -1 roll }", {1, 2, 3}, {2, 3, 1}},
        {"{ 3 1 roll }", {1, 2, 3}, {3, 1, 2}},
        {"{ 3 4 roll }", {1, 2, 3}, {3, 1, 2}},
        {"{ 2 -3 roll }", {1, 2, 3}, {1, 3, 2}},
        {"{ 0 5 roll 3 0 roll }", {1, 2, 3}, {1, 2, 3}},
        {"{ 2 index }", {1, 2, 3}, {1, 2, 3, 1}},
        {"{ 0 index }", {1, 2, 3}, {1, 2, 3, 3}},
        {"{ exch }", {1, 2, 3}, {1, 3, 2}},
        {"{ 2 copy }", {1, 2, 3}, {1, 2, 3, 2, 3}},
        {"{ 0 copy dup }", {1, 2, 3}, {1, 2, 3, 3}},
        {"{ pop -.5 - . }", {0}, {-0.5f, 0, 0}},
        {"{pop 1 2 add}", {0}, {3}},
        {"% leading comment\n{ % inner\r dup % after dup\n mul }", {3}, {1}},  // the input is clamped to [0 1]
        {"{ pop }", {0}, {}},
        // Errors.
        {"{ pop pop }", {0}, {NONE}},
        {"{ 2 copy }", {0}, {NONE}},
        {"{ 5 index }", {1, 2, 3}, {NONE}},
        {"{ 4 1 roll }", {1, 2, 3}, {NONE}},
        {"{ pop dup }", {0}, {NONE}},
        {"{ pop 1 0 idiv }", {0}, {NONE}},
        {"{ pop -2147483648 -1 idiv }", {0}, {NONE}},
        {"{ pop -2147483648 1 idiv 2147483647 -1 idiv }", {0}, {-2147483648.0f, -2147483647.0f}},
    };
    for (const auto& c : cases) {
        const std::size_t inputs = c.inputs.size();
        // Rows with several inputs get [0, 10] so that 1, 2 and 3 reach the stack unchanged. A
        // single input keeps [0, 1], and the comment row relies on that: its 3 becomes 1, and 1 *
        // 1 is 1.
        auto f = parse(c.program, domain_of(inputs, inputs > 1 ? 10.0f : 1.0f), c.range);
        // Rows that expect an error must parse too, because a missing operand or a zero divisor
        // only shows when the program runs.
        ASSERT_TRUE(f) << c.program;
        auto out = f->eval(Values(c.inputs.begin(), c.inputs.end()));
        // This has to come before the check that a result exists, since a failed evaluation is the
        // right outcome for these rows.
        if (c.expected == std::vector<float>{NONE}) {
            EXPECT_FALSE(out) << c.program;
            continue;
        }
        ASSERT_TRUE(out) << c.program;
        // Stops here on a length mismatch, as the loop below indexes both lists with the same j.
        ASSERT_EQ(out->size(), c.expected.size()) << c.program;
        for (std::size_t j = 0; j < out->size(); ++j) {
            // Infinity needs an exact comparison: inf - inf is NaN, which is within no tolerance,
            // so EXPECT_NEAR would fail on equal infinities.
            if (std::isinf(c.expected[j])) {
                EXPECT_EQ((*out)[j], c.expected[j]) << c.program;
            } else {
                EXPECT_NEAR((*out)[j], c.expected[j], 1e-5) << c.program;
            }
        }
    }
}

// Separates failures that leave a log record from silent ones. Popping an empty stack is logged,
// while copy, dup and index just fail when they ask for values that aren't there, such as 3 index
// with two inputs.
TEST(Calculator, ErrorsAreLogged) {
    struct Case {
        std::string_view program;
        std::size_t inputs;
        std::string_view message;  // empty: nothing is logged
    } cases[] = {
        {"{ pop pop }", 1, "underflowed post script argument stack"},
        {"{ 2 copy }", 1, ""},
        {"{ pop dup }", 1, ""},
        {"{ 3 index }", 2, ""},
        {"{ 1 0 idiv }", 1, "post script idiv by zero"},
        {"{ pop -2147483648 -1 idiv }", 1, "post script idiv overflows"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop and before parsing, so every row has its own records and a
        // message from the parser would count as well.
        folivane_support::log::ScopedCapture cap;
        auto f = parse(c.program, domain_of(c.inputs, 1.0f));
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->eval(Values(c.inputs, 0.5f))) << c.program;
        if (c.message.empty()) {
            EXPECT_TRUE(cap->records().empty()) << c.program;
        } else {
            // An exact count also shows that the failure is reported once, not repeated on the way
            // out of the evaluation.
            EXPECT_EQ(cap->count(c.message), 1u) << c.program;
        }
    }
}

// The argument stack holds 64 values. What happens to the next one depends on its source: a number
// in the program ends the evaluation, while an extra input or the result of true, dup or copy is
// dropped and the run continues.
TEST(Calculator, StackLimits) {
    std::string numbers = "{";
    // The input already takes one place, so 63 of these numbers fit and the last makes 65 values.
    for (int i = 0; i < 64; ++i) numbers += " 1";
    numbers += " }";
    {
        // With one input, the 64th pushed number overflows.
        folivane_support::log::ScopedCapture cap;
        auto f = parse(numbers);
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->eval({0.5f}));
        EXPECT_EQ(cap->count("overflowed post script argument stack"), 1u);
    }
    {
        // 65 inputs: the last one is dropped with an error; the others come back.
        folivane_support::log::ScopedCapture cap;
        // The upper bound of 100 keeps the inputs 0 to 64 from being clamped, so each value still
        // tells its position.
        auto f = parse("{ }", domain_of(65, 100.0f));
        ASSERT_TRUE(f);
        Values input;
        for (int i = 0; i < 65; ++i) input.push_back(static_cast<float>(i));
        auto out = f->eval(input);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), 64u);
        // Inputs are pushed in order, so the top value is 63 and the one lost is 64.
        EXPECT_FLOAT_EQ((*out)[63], 63.0f);
        EXPECT_EQ(cap->count("overflowed post script argument stack"), 1u);
    }
    {
        // true, false, dup and copy drop their value on a full stack and go on.
        folivane_support::log::ScopedCapture cap;
        std::string program = "{";
        // The input and 63 numbers fill the stack. true and dup are dropped (two errors), pop
        // leaves 63, and the count 2 fills it again. copy takes that count off, fits one copy and
        // drops the other: the third error, with 64 values left.
        for (int i = 0; i < 63; ++i) program += " 2";
        program += " true dup pop 2 copy }";
        auto f = parse(program);
        ASSERT_TRUE(f);
        auto out = f->eval({0.5f});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), 64u);
        EXPECT_EQ(cap->count("overflowed post script argument stack"), 3u);
    }
}

TEST(Calculator, Parsing) {
    {
        // A third pending procedure is dropped; ifelse takes the first two.
        folivane_support::log::ScopedCapture cap;
        auto f = parse("{ {1} {2} {3} ifelse }");
        ASSERT_TRUE(f);
        EXPECT_EQ(cap->count("overflowed post script argument stack"), 1u);
        // The input itself is the condition: 1 runs the first procedure and 0 the second, which
        // shows that the dropped one was the third.
        EXPECT_FLOAT_EQ((*f->eval({1.0f}))[0], 1.0f);
        EXPECT_FLOAT_EQ((*f->eval({0.0f}))[0], 2.0f);
    }
    // These programs fail while parsing. if needs one pending procedure and ifelse two, and that
    // is checked here and not during evaluation. An operator name is read whole, so add1 is
    // unknown and not add followed by 1.
    struct Refused {
        std::string_view program;
        // Empty means that the refusal must leave no log record, as for missing braces or a token
        // type that calculators don't have.
        std::string_view message;
    } refused[] = {
        {"{ 1 2 foo }", "encountered unknown postscript operator foo"},
        {"{ pop + }", "encountered unknown postscript operator +"},
        {"{ 1 2 add1 }", "encountered unknown postscript operator add1"},
        {"{ if }", "underflowed post script argument stack"},
        {"{ {1} ifelse }", "underflowed post script argument stack"},
        {"1 2 add", ""},
        {"{ 1 2 add", ""},
        {"{ 1 (x) }", ""},
        {"{ 1 [2] }", ""},
        {"", ""},
        {"  % only a comment", ""},
    };
    for (const auto& r : refused) {
        folivane_support::log::ScopedCapture cap;
        EXPECT_FALSE(parse(r.program)) << r.program;
        if (r.message.empty()) {
            EXPECT_TRUE(cap->records().empty()) << r.program;
        } else {
            EXPECT_TRUE(cap->contains(r.message)) << r.program;
        }
    }
    // Anything after the closing brace is ignored.
    EXPECT_TRUE(parse("{ dup } trailing ( junk"));
}

// A range with one pair can't match a result with no values. The evaluation still succeeds with an
// empty result, and the mismatch is logged once per function, not once per call.
TEST(Calculator, RangeOfAnEmptyResult) {
    folivane_support::log::ScopedCapture cap;
    auto f = parse("{ pop }", {{0.0f, 1.0f}}, Pairs{{0.0f, 1.0f}});
    ASSERT_TRUE(f);
    for (int i = 0; i < 2; ++i) {
        auto out = f->eval({0.5f});
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->empty());
    }
    EXPECT_EQ(cap->count("the range of the function didn't match the output arguments"), 1u);
}

TEST(Calculator, DeepNestingIsRefused) {
    // Each level pushes a true condition for the if that runs the next one. Three levels give "{ 1
    // { 1 { 1 } if } if }".
    auto nested = [](std::size_t levels) {
        std::string program;
        // Written as i + 1 < levels because levels - 1 would wrap round for an unsigned 0.
        for (std::size_t i = 0; i + 1 < levels; ++i) program += "{ 1 ";
        program += "{ 1 ";
        for (std::size_t i = 0; i + 1 < levels; ++i) program += "} if ";
        program += "}";
        return program;
    };
    // The outermost procedure counts as the first level.
    auto deepest = parse(nested(type4::MAX_PROCEDURE_DEPTH));
    ASSERT_TRUE(deepest);
    auto out = deepest->eval({0.5f});
    ASSERT_TRUE(out);
    // Each if consumes its condition, so only the input and the innermost 1 remain.
    EXPECT_EQ(out->size(), 2u);

    folivane_support::log::ScopedCapture cap;
    EXPECT_FALSE(parse(nested(type4::MAX_PROCEDURE_DEPTH + 1)));
    // The text spells out 64 while the programs are built from MAX_PROCEDURE_DEPTH, so the two
    // have to agree if the limit changes.
    EXPECT_TRUE(cap->contains("post script procedures nested deeper than 64"));
    // A very deep program is refused at the limit, without parsing the rest.
    EXPECT_FALSE(parse(std::string(1'000'000, '{')));
}

TEST(Calculator, FromAStream) {
    // Wraps the program in a one-object PDF, so that Function::create reads the dictionary and
    // stream as it would in a document. The bytes and the table are locals, so the returned Object
    // is used after both have gone out of scope.
    auto object_of = [](const std::string& dict, const std::string& program) {
        const std::string text = "%PDF-1.7\n1 0 obj\n<< /FunctionType 4 " + dict + " /Length " +
                                 std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream\nendobj\n";
        pdf_syntax::xref::MapRepr map;
        // The object starts at byte 9: the header line has 8 characters and a newline. Changing
        // the header means changing this offset.
        map.map.emplace(ObjectIdentifier{1, 0}, pdf_syntax::xref::EntryType::normal(9));
        auto xref = pdf_syntax::xref::XRef::from_map(pdf_syntax::SharedBytes::copy_of(text), std::move(map));
        return *xref.get<Object>(ObjectIdentifier{1, 0});
    };
    auto f = Function::create(object_of("/Domain [0 1 0 1] /Range [0 1]", "{ add }"));
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ((*f->eval({0.25f, 0.5f}))[0], 0.75f);
    EXPECT_FLOAT_EQ((*f->eval({0.75f, 0.5f}))[0], 1.0f) << "clamped to the range";
    EXPECT_FALSE(Function::create(object_of("/Range [0 1]", "{ add }"))) << "no Domain";
    // The missing braces cause this refusal, not the absent Range: the next program has no Range
    // either and is accepted.
    EXPECT_FALSE(Function::create(object_of("/Domain [0 1]", "add")));
    // The program arrives hex encoded, so it parses only if the stream's filter is applied first.
    // The > ends the hex data.
    EXPECT_TRUE(Function::create(object_of("/Domain [0 1] /Filter /ASCIIHexDecode", "7B 64 75 70 7D>")));
}

}  // namespace function_calculator_test
