// The implementation limits on cached objects: what each rule examines, its
// bounds (with PDF/A-1's longer strings and reals without a fractional
// part judged as reals), and one finding per rule.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/object_limits.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace object_limits_test {

namespace {

using pdf_compliance::PdfALevel;
using pdf_compliance::check::ObjectCache;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::lines_of;
using Rule = std::function<void(const ObjectCache&, Issues&)>;

// The rule over the cache of a document holding the given objects.
Lines run_rule(const Rule& rule, const std::vector<std::string>& bodies) {
    const auto doc = pdfa_test::cached(bodies);
    if (!doc.pdf) return {"does not open"};
    Issues issues;
    rule(doc.cache, issues);
    return lines_of(issues);
}

// The parentheses are not part of the string's length, so literal(32767) is a string of exactly
// 32767 bytes, though it takes 32769 in the file.
std::string literal(std::size_t bytes) { return "(" + std::string(bytes, 'a') + ")"; }
// Each element is followed by a space, the last one too, so elements(2) is "[0 0 ]". The space
// keeps neighbouring numbers and references apart.
std::string elements(std::size_t n, std::string_view element = "0") {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += std::string(element) + " ";
    return out + "]";
}

struct Case {
    std::string name;
    std::vector<std::string> bodies;
    bool found;
};

// The whole list is compared with one line or none, so a rule that reports the same fault twice
// fails as surely as one that misses it.
void run_cases(const Rule& rule, const std::string& finding, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_rule(rule, c.bodies), c.found ? Lines{finding} : Lines{});
    }
}

// The string rule takes the part as an argument of its own. Fixing it in a lambda gives it the
// same two-argument shape as the other rules, so one runner serves them all.
TEST(ObjectLimits, StringLengthByPart) {
    const auto at_part = [](std::uint8_t part) {
        return [part](const ObjectCache& cache, Issues& issues) {
            pdf_compliance::check::check_name_length_limit_cached(cache, part, issues);
        };
    };
    // The length is that of the decoded string: 65534 hexadecimal digits are 32767 bytes and pass.
    // The rule looks at string objects, dictionary values and the elements of array objects, but
    // not inside an array that is itself a dictionary value, nor in stream dictionaries.
    run_cases(at_part(2), "6.1.13 String length exceeded 32767",
              {
                  {"32767 bytes", {"<< /S " + literal(32767) + " >>"}, false},
                  {"32768 bytes", {"<< /S " + literal(32768) + " >>"}, true},
                  {"65534 hexadecimal digits", {"<< /S <" + std::string(65534, 'A') + "> >>"}, false},
                  {"a string object", {literal(32768)}, true},
                  {"in an array object, by reference", {literal(32768), "[1 0 R]"}, true},
                  {"in an array that is a dictionary value", {"<< /K [" + literal(32768) + "] >>"}, false},
                  {"in a stream dictionary", {"<< /S " + literal(32768) + " /Length 0 >>\nstream\n\nendstream"}, false},
              });
    // PDF/A-1 holds strings to 65535 bytes.
    run_cases(at_part(1), "6.1.13 String length exceeded 65535",
              {
                  {"32768 bytes at part 1", {"<< /S " + literal(32768) + " >>"}, false},
                  {"65535 bytes", {"<< /S " + literal(65535) + " >>"}, false},
                  {"65536 bytes", {"<< /S " + literal(65536) + " >>"}, true},
              });
}

TEST(ObjectLimits, ArrayCapacity) {
    const Rule rule = pdf_compliance::check::check_array_capacity_limit_cached;
    // The limit itself, 8191, is allowed. A reference counts as one element although it is written
    // in three words. Unlike the string rule, this one does look at an array that is a dictionary
    // value, but stream dictionaries are passed over here too.
    run_cases(rule, "6.1.13 Array capacity (8192) exceeded 8191",
              {
                  {"8191 elements", {elements(8191)}, false},
                  {"8192 elements", {elements(8192)}, true},
                  {"8192 references", {elements(8192, "9 0 R")}, true},
                  {"a dictionary value", {"<< /K " + elements(8192) + " >>"}, true},
                  {"in a stream dictionary", {"<< /K " + elements(9000) + " /Length 0 >>\nstream\n\nendstream"}, false},
              });
    // The number in parentheses is the size of the array found, not a fixed part of the message.
    EXPECT_EQ(run_rule(rule, {elements(9000)}), Lines{"6.1.13 Array capacity (9000) exceeded 8191"});
}

TEST(ObjectLimits, RealMagnitude) {
    const Rule rule = pdf_compliance::check::check_real_value_limits_cached;
    // How the number is written decides: 40000.0 is a real and out of range, 40000 is an integer
    // and left alone. The bound itself passes, as 32767.0 shows. In a stream dictionary a direct
    // value is judged, but an array such as /Matrix is not.
    run_cases(rule, "6.1.12 Real value out of range (exceeds 32767)",
              {
                  {"an annotation rectangle", {"<< /Type /Annot /Rect [0 0 40000.0 10] >>"}, true},
                  {"the integer 40000", {"<< /Rect [0 0 40000 10] >>"}, false},
                  {"32767.0", {"<< /V 32767.0 >>"}, false},
                  {"-32768.5", {"<< /V -32768.5 >>"}, true},
                  {"a real object", {"40000.5"}, true},
                  {"a form matrix", {"<< /Matrix [40000.0 0 0 1 0 0] /Length 0 >>\nstream\n\nendstream"}, false},
                  {"a stream dictionary value", {"<< /V 40000.0 /Length 0 >>\nstream\n\nendstream"}, true},
              });
    // The rule is part 1's alone.
    pdfa_test::PdfaFixture f(PdfALevel::A2b);
    // One document is validated at both levels, so the change from no finding to the real-value
    // finding comes from the level asked for and not from the bytes.
    f.add_object("<< /Rect [0 0 40000.0 10] >>");
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, PdfALevel::A2b).issues), Lines{});
    // The 2b fixture's version 4 profile is part 1's finding too.
    EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, PdfALevel::A1b).issues),
              (Lines{"6.7.11 XMP pdfaid:part=2 does not match expected 1",
                     "6.7.11 XMP pdfaid:part is '2' but document is being validated as PDF/A-1",
                     "6.2.2 ICC profile version 4.x exceeds maximum v2 for PDF/A-1",
                     "6.1.12 Real value out of range (exceeds 32767)"}));
}

TEST(ObjectLimits, NearZeroReals) {
    const Rule rule = pdf_compliance::check::check_near_zero_reals_cached;
    // PDF has no exponent notation, so the value is written out: 38 zeros after the point and then
    // a 1 make 1e-39. The passing row has 29 zeros, which is 1e-30. An exact 0.0 is allowed, as
    // the rule is about values that are not zero.
    const std::string tiny = "0." + std::string(38, '0') + "1";
    run_cases(rule, "6.1.13 Non-zero real value too close to 0.0",
              {
                  {"1e-39", {"<< /V " + tiny + " >>"}, true},
                  {"-1e-39 in an array object", {"[1 -" + tiny + "]"}, true},
                  {"0.0", {"<< /V 0.0 >>"}, false},
                  {"1e-30", {"<< /V 0." + std::string(29, '0') + "1 >>"}, false},
                  {"in an array that is a dictionary value", {"<< /K [" + tiny + "] >>"}, false},
              });
}

TEST(ObjectLimits, IntegerRange) {
    const Rule rule = pdf_compliance::check::check_integer_range_cached;
    // The range is that of a signed 32-bit integer, both ends included. This rule reaches further
    // than the string and array ones: it also looks into arrays that are dictionary values, in
    // stream dictionaries too.
    run_cases(rule, "6.1.13 Integer value out of range",
              {
                  {"2147483648", {"<< /N 2147483648 >>"}, true},
                  {"2147483647 and -2147483648", {"<< /N 2147483647 /M -2147483648 >>"}, false},
                  {"-2147483649 in an array value", {"<< /K [1 -2147483649] >>"}, true},
                  {"in a stream dictionary's array", {"<< /K [3000000000] /Length 0 >>\nstream\n\nendstream"}, true},
                  {"2147483648.5", {"<< /N 2147483648.5 >>"}, false},
                  // A real without a fractional part is a real: PDF/A-2 and
                  // later allow it.
                  {"3000000000.0", {"<< /N 3000000000.0 >>"}, false},
                  {"an integer object", {"4294967296"}, true},
              });
}

TEST(ObjectLimits, OneFindingPerRule) {
    // Two integers are out of range in two separate objects, yet the integer rule is expected to
    // stop at one line.
    const std::vector<std::string> bodies = {"<< /N 2147483648 >>", "<< /N 2147483649 >>", elements(8192)};
    EXPECT_EQ(run_rule(pdf_compliance::check::check_integer_range_cached, bodies),
              Lines{"6.1.13 Integer value out of range"});
    pdfa_test::PdfaFixture f(PdfALevel::A2b);
    for (const auto& body : bodies) f.add_object(body);
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    // The single long array gives two lines because two rules judge it, each with its own wording.
    // One finding per rule does not mean one finding per object.
    EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, PdfALevel::A2b).issues),
              (Lines{"6.1.13 Array object exceeds 8191 elements (8192)", "6.1.13 Array capacity (8192) exceeded 8191",
                     "6.1.13 Integer value out of range"}));
}

}  // namespace

}  // namespace object_limits_test
