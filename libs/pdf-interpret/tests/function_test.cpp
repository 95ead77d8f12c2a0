// Function construction and dispatch, exponential and stitching functions,
// and hostile function graphs.
#include "pdf_interpret/function.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <folivane_support/log.hpp>
#include <string>
#include <utility>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace function_test {

using namespace pdf_interpret::function;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;

namespace {

// Numbered objects ("N 0 obj BODY endobj") with a table over them.
struct Doc {
    pdf_syntax::SharedBytes bytes;
    pdf_syntax::xref::XRef xref;

    explicit Doc(const std::vector<std::pair<int, std::string>>& objects) {
        std::string text = "%PDF-1.7\n";
        pdf_syntax::xref::MapRepr map;
        for (const auto& [number, body] : objects) {
            // The offset is taken before the object is appended, so it points at the object's
            // number: the first one sits at 9, the length of the header line.
            map.map.insert_or_assign(ObjectIdentifier{number, 0}, pdf_syntax::xref::EntryType::normal(text.size()));
            text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        bytes = pdf_syntax::SharedBytes::copy_of(text);
        xref = pdf_syntax::xref::XRef::from_map(bytes, std::move(map));
    }
    // The result is dereferenced unchecked, so ask just for numbers the constructor was given.
    Object get(int number) const { return *xref.get<Object>(ObjectIdentifier{number, 0}); }
};

// The document is a temporary that is destroyed when this returns, so callers also rely on the
// function keeping what it needs to evaluate. As the body becomes object 1, "1 0 R" inside it is a
// reference to itself.
std::optional<Function> function_of(const std::string& body) { return Function::create(Doc({{1, body}}).get(1)); }

// A failed evaluation is recorded with EXPECT because the ASSERT macros return without a value,
// which a function returning Values cannot do.
Values eval_ok(const Function& f, Values input) {
    auto out = f.eval(std::move(input));
    EXPECT_TRUE(out);
    if (!out) return {};
    return std::move(*out);
}

}  // namespace

// The refused list covers values that are no dictionary, types that are missing, unsupported or
// given as a name, types 0 and 4 without a stream, and types 2 and 3 lacking a usable /Domain, /N,
// /Functions or /Encode.
TEST(Function, OnlyUsableDictionariesAndStreamsAreFunctions) {
    const char* refused[] = {
        "42",
        "/Name",
        "[0 1]",
        "<< /Domain [0 1] /N 1 >>",
        "<< /FunctionType 1 /Domain [0 1] /N 1 >>",
        "<< /FunctionType 5 /Domain [0 1] /N 1 >>",
        "<< /FunctionType /Two /Domain [0 1] /N 1 >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
        "<< /FunctionType 4 /Domain [0 1] >>",
        "<< /FunctionType 2 /N 1 >>",
        "<< /FunctionType 2 /Domain [0 1] >>",
        "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] >>",
        "<< /FunctionType 3 /Functions [] /Encode [] >>",
        "<< /FunctionType 3 /Domain [] /Functions [] /Encode [] >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
    };
    for (const char* body : refused) EXPECT_FALSE(function_of(body)) << body;
    EXPECT_TRUE(function_of("<< /FunctionType 2 /Domain [0 1] /N 1 >>"));
    EXPECT_TRUE(function_of("<< /FunctionType 2 /Domain [0 1] /N 1 /Length 0 >>\nstream\n\nendstream"));
}

TEST(Exponential, Outputs) {
    const float nan = std::nanf("");
    // The result is C0 + x^N * (C1 - C0), for as many outputs as the shorter array has: with N 2
    // and x 0.5 the power is 0.25, giving 0 + 0.25 * 1 = 0.25 and 1 + 0.25 * -1 = 0.75, and the
    // third C0 entry is dropped. An x of 2 is first clamped to the domain's end, 1.
    struct Case {
        const char* dict;
        float x;
        // An undefined power such as (-1)^0.5 gives NaN without a /Range, but the upper bound of
        // the range, 1, with one.
        std::vector<float> expected;
    } cases[] = {
        {"/Domain [0 1] /N 1", 0.25f, {0.25f}},
        {"/Domain [0 1] /N 2 /C0 [0 1 0] /C1 [1 0]", 0.5f, {0.25f, 0.75f}},
        {"/Domain [0 1] /N 1 /C0 [0.2] /C1 [0.6]", 2.0f, {0.6f}},
        {"/Domain [-1 1] /N 0.5", -1.0f, {nan}},
        {"/Domain [-1 1] /N 0.5 /Range [0 1]", -1.0f, {1.0f}},
        {"/Domain [0 1] /N -1", 0.0f, {INFINITY}},
        {"/Domain [0 1] /N 1 0 R", 0.5f, {0.5f}},  // self reference: N is no number
    };
    for (const auto& c : cases) {
        auto f = function_of(std::string("<< /FunctionType 2 ") + c.dict + " >>");
        // This case is recognised by its ending: it builds no function, so its x and expected
        // output go unused.
        if (std::string(c.dict).ends_with("0 R")) {
            EXPECT_FALSE(f) << c.dict;
            continue;
        }
        ASSERT_TRUE(f) << c.dict;
        const Values out = eval_ok(*f, {c.x});
        ASSERT_EQ(out.size(), c.expected.size()) << c.dict;
        for (std::size_t j = 0; j < out.size(); ++j) {
            // NaN is unequal to itself, so a comparison with EXPECT_FLOAT_EQ would fail even on
            // the right result.
            if (std::isnan(c.expected[j])) {
                EXPECT_TRUE(std::isnan(out[j])) << c.dict;
            } else {
                EXPECT_FLOAT_EQ(out[j], c.expected[j]) << c.dict;
            }
        }
    }
    // With no input value there is nothing to raise to the power: the evaluation reports no result
    // instead of assuming one.
    EXPECT_FALSE(function_of("<< /FunctionType 2 /Domain [0 1] /N 1 >>")->eval({}));
}

TEST(Exponential, ExponentByReference) {
    Doc doc({{1, "<< /FunctionType 2 /Domain [0 1] /N 2 0 R >>"}, {2, "3"}});
    auto f = Function::create(doc.get(1));
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ(eval_ok(*f, {0.5f})[0], 0.125f);
}

TEST(Exponential, CountMismatchesAreLoggedOncePerFunction) {
    folivane_support::log::ScopedCapture cap;
    // One input meets two domain pairs, and two outputs meet one range pair. The input 7 is
    // clamped to 1, both outputs become 0 + 1 * (2 - 0) = 2, and the first is then cut to 1.
    auto f = function_of("<< /FunctionType 2 /Domain [0 1 5 6] /Range [0 1] /C0 [0 0] /C1 [2 2] /N 1 >>");
    ASSERT_TRUE(f);
    for (int i = 0; i < 3; ++i) {
        const Values out = eval_ok(*f, {7.0f});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_FLOAT_EQ(out[0], 1.0f) << "clamped to the range";
        EXPECT_FLOAT_EQ(out[1], 2.0f) << "no range pair: left alone";
    }
    EXPECT_EQ(cap->count("the domain of the function didn't match the input arguments"), 1u);
    EXPECT_EQ(cap->count("the range of the function didn't match the output arguments"), 1u);
    // Another function warns for itself.
    auto g = function_of("<< /FunctionType 2 /Domain [0 1 5 6] /N 1 >>");
    // This function has the surplus domain pair but no /Range, so one evaluation raises the domain
    // count from 1 to 2.
    eval_ok(*g, {0.5f});
    EXPECT_EQ(cap->count("the domain of the function didn't match the input arguments"), 2u);
}

namespace {
// A stitching function over constant sub-functions 10, 20, 30, ... (one per Encode pair).
std::string constants(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        // Equal C0 and C1 make the output independent of x, so the value tells which sub-function
        // was picked: constants(2) gives one for 10 and one for 20. The list comes without
        // brackets.
        const std::string v = std::to_string(10 * (i + 1));
        out += "<< /FunctionType 2 /Domain [0 1] /C0 [" + v + "] /C1 [" + v + "] /N 1 >> ";
    }
    return out;
}
}  // namespace

// A bound belongs to the sub-domain on its right: 0.4999 gives 10 and 0.5 gives 20. Inputs beyond
// the domain are clamped first, so -5 acts as 0 and 5 as 1.
TEST(Stitching, PicksTheSubDomain) {
    auto f = function_of("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" +
                         constants(2) + "] >>");
    ASSERT_TRUE(f);
    struct Case {
        float x;
        float expected;
    } cases[] = {{0.4999f, 10}, {0.5f, 20}, {0.0f, 10}, {1.0f, 20}, {-5.0f, 10}, {5.0f, 20}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(eval_ok(*f, {c.x})[0], c.expected) << c.x;
    EXPECT_FALSE(f->eval({}));
}

TEST(Stitching, EncodesOverTheWidenedBounds) {
    auto f = function_of(
        "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>");
    ASSERT_TRUE(f);
    for (float x : {0.0f, 0.3f, 1.0f}) {
        // Both domain ends are moved outwards by 0.0001, which lets x = 1 fall inside the last
        // sub-domain; it encodes to 1.0001 / 1.0002, a little under 1.
        const float lo = 0.0f - 0.0001f;
        const float hi = 1.0f + 0.0001f;
        EXPECT_FLOAT_EQ(eval_ok(*f, {x})[0], (x - lo) / (hi - lo)) << x;
    }
    // Encode reversed maps the first sub-domain's start to its end.
    auto g = function_of(
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [1 0 0 1] /Functions [<< /FunctionType 2 /Domain [0 "
        "1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >>] >>");
    // The widened ends cause small errors: 0 encodes to 1 - 0.0001 / 0.5001, about 0.9998, hence
    // the tolerance. 0.75 lies halfway through the second sub-domain, whose pair is not reversed.
    EXPECT_NEAR(eval_ok(*g, {0.0f})[0], 1.0f, 1e-3);
    EXPECT_NEAR(eval_ok(*g, {0.25f})[0], 0.5f, 1e-3);
    EXPECT_NEAR(eval_ok(*g, {0.75f})[0], 0.5f, 1e-3);
}

TEST(Stitching, NoResult) {
    // 100000 + 0.0001 is 100000 in 32 bits: the domain's end is the last bound.
    auto wide = function_of("<< /FunctionType 3 /Domain [0 100000] /Encode [0 1] /Functions [" + constants(1) + "] >>");
    ASSERT_TRUE(wide);
    // Near 100000 neighbouring floats are about 0.008 apart, so the widening is lost; the input
    // equals the last bound and falls past the final sub-domain.
    EXPECT_FALSE(wide->eval({100000.0f}));
    EXPECT_TRUE(wide->eval({99999.0f}));

    // Two bounds, one Encode pair: only the first sub-domain evaluates.
    auto short_encode = function_of("<< /FunctionType 3 /Domain [0 3] /Bounds [1 2] /Encode [0 1] /Functions [" +
                                    constants(3) + "] >>");
    ASSERT_TRUE(short_encode);
    EXPECT_TRUE(short_encode->eval({0.5f}));
    EXPECT_FALSE(short_encode->eval({1.5f}));
    EXPECT_FALSE(short_encode->eval({2.5f}));

    // A sub-function that cannot evaluate.
    auto failing = function_of(
        "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [<< /FunctionType 3 /Domain [5 6] /Encode [0 1] "
        "/Functions [] >>] >>");
    // The inner function has an empty list, which is accepted at construction; its evaluation
    // fails and the outer one passes that on.
    ASSERT_TRUE(failing);
    EXPECT_FALSE(failing->eval({0.5f}));
}

TEST(Stitching, SubFunctionList) {
    // A sub-function that is not a function refuses the whole function; a
    // reference to a missing object ends the list.
    EXPECT_FALSE(function_of("<< /FunctionType 3 /Domain [0 1] /Encode [0 1 0 1] /Bounds [0.5] /Functions [" +
                             constants(1) + " << /FunctionType 7 >>] >>"));
    // Object 9 does not exist. The list stops there instead of skipping the entry, so the last 2 0
    // R is not used: skipping would leave two functions and give 0.7 a result.
    Doc doc({{1, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [2 0 R 9 0 R 2 0 R] >>"},
             {2, "<< /FunctionType 2 /Domain [0 1] /C0 [7] /C1 [7] /N 1 >>"},
             {3, "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions 4 0 R >>"},
             {4, "[2 0 R]"}});
    auto f = Function::create(doc.get(1));
    ASSERT_TRUE(f);
    const auto* stitching = std::get_if<type3::Type3>(&f->kind());
    ASSERT_TRUE(stitching);
    EXPECT_EQ(stitching->functions.size(), 1u);
    EXPECT_FLOAT_EQ(eval_ok(*f, {0.2f})[0], 7.0f);
    EXPECT_FALSE(f->eval({0.7f})) << "the second sub-function is missing";

    auto by_reference = Function::create(doc.get(3));
    ASSERT_TRUE(by_reference) << "the Functions array given by reference";
    EXPECT_FLOAT_EQ(eval_ok(*by_reference, {0.5f})[0], 7.0f);
}

TEST(Stitching, RangeClampsItsOutputs) {
    folivane_support::log::ScopedCapture cap;
    auto f = function_of(
        "<< /FunctionType 3 /Domain [0 1] /Range [0 0.5] /Encode [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] "
        "/C0 [0 0] /C1 [1 1] /N 1 >>] >>");
    ASSERT_TRUE(f);
    const Values out = eval_ok(*f, {1.0f});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_NEAR(out[1], 1.0f, 1e-3);
    eval_ok(*f, {1.0f});
    EXPECT_EQ(cap->count("the range of the function didn't match the output arguments"), 1u);
}

TEST(HostileFunctions, SelfReferencesEndTheList) {
    folivane_support::log::ScopedCapture cap;
    // Object 1 names itself, while 2 and 3 name each other. Building has to end in both kinds of
    // loop; what remains leads to an empty list, so there is a function but no result.
    Doc doc({{1, "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [1 0 R] >>"},
             {2, "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [3 0 R] >>"},
             {3, "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [2 0 R] >>"}});
    for (int n : {1, 2, 3}) {
        auto f = Function::create(doc.get(n));
        ASSERT_TRUE(f) << n;
        EXPECT_FALSE(f->eval({0.5f})) << n;
    }
}

TEST(HostileFunctions, SharedSubFunctionsAreBuiltOnce) {
    // Each level names the next four times: 4^40 builds without sharing.
    std::vector<std::pair<int, std::string>> objects;
    // 40 levels stay under the nesting limit, so a refusal for depth cannot hide whether sharing
    // works.
    constexpr int LEVELS = 40;
    for (int level = 1; level < LEVELS; ++level) {
        const std::string next = std::to_string(level + 1) + " 0 R ";
        objects.emplace_back(level,
                             "<< /FunctionType 3 /Domain [0 1] /Bounds [0.25 0.5 0.75] /Encode [0 1 0 1 0 1 0 1] "
                             "/Functions [" +
                                 next + next + next + next + "] >>");
    }
    objects.emplace_back(LEVELS, "<< /FunctionType 2 /Domain [0 1] /C0 [3] /C1 [3] /N 1 >>");
    Doc doc(objects);
    auto f = Function::create(doc.get(1));
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ(eval_ok(*f, {0.9f})[0], 3.0f);
}

TEST(HostileFunctions, DeepNestingIsRefused) {
    folivane_support::log::ScopedCapture cap;
    // nested(0) is the constant function and each round wraps it in one more stitching function,
    // so depth counts the wrappers.
    auto nested = [](int depth) {
        std::string text = "<< /FunctionType 2 /Domain [0 1] /C0 [4] /C1 [4] /N 1 >>";
        for (int i = 0; i < depth; ++i)
            text = "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [" + text + "] >>";
        return text;
    };
    // Exactly at the limit the function is still built and evaluated; one wrapper more is refused.
    auto ok = function_of(nested(static_cast<int>(MAX_FUNCTION_DEPTH)));
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(eval_ok(*ok, {0.5f})[0], 4.0f);
    EXPECT_FALSE(cap->contains("stitching functions nested deeper than 64; refusing function"));
    EXPECT_FALSE(function_of(nested(static_cast<int>(MAX_FUNCTION_DEPTH) + 1)));
    EXPECT_TRUE(cap->contains("stitching functions nested deeper than 64; refusing function"));

    // The same through a chain of indirect objects.
    std::vector<std::pair<int, std::string>> objects;
    for (int n = 1; n <= 100; ++n)
        objects.emplace_back(
            n, "<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [" + std::to_string(n + 1) + " 0 R] >>");
    objects.emplace_back(101, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
    EXPECT_FALSE(Function::create(Doc(objects).get(1)));
}

TEST(HostileFunctions, TooManySubFunctionsAreRefused) {
    folivane_support::log::ScopedCapture cap;
    std::string list;
    // The list holds exactly MAX_FUNCTION_COUNT entries and is already refused as a whole; it is
    // not cut to a length that fits.
    for (std::size_t i = 0; i < MAX_FUNCTION_COUNT; ++i) list += "<</FunctionType 2/Domain[0 1]/N 1>>";
    EXPECT_FALSE(function_of("<< /FunctionType 3 /Domain [0 1] /Encode [0 1] /Functions [" + list + "] >>"));
    EXPECT_TRUE(cap->contains("function has more than 65536 sub-functions; refusing it"));
}

}  // namespace function_test
