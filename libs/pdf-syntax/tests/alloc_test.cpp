// Short names and strings are read and copied without heap allocations.
#include <gtest/gtest.h>

#include "folivane_test/counting_allocator.hpp"
#include "test_util.hpp"

namespace alloc_test {

using namespace pdf_syntax;
using folivane_test::allocations_of;

TEST(Allocation, ShortNamesAndStringsStayInline) {
    // The bytes, the context and the result slots are set up before counting starts, so whatever
    // they allocate stays out of n.
    const auto bytes =
        SharedBytes::copy_of(std::string_view("/TwentyThreeBytesLong123 (a short (nested) string) <48656C6C6F>"));
    const auto ctx = reader::ReaderContext::detached(false, PdfLimits::unlimited());
    std::optional<object::Object> name, literal, hex;
    const std::size_t n = allocations_of([&] {
        byte_reader::Reader r(bytes);
        name = object::Object::read(r, ctx);
        r.skip_white_spaces_and_comments();
        literal = object::Object::read(r, ctx);
        r.skip_white_spaces_and_comments();
        hex = object::Object::read(r, ctx);
    });
    EXPECT_EQ(n, 0u);
    // The name and the literal are both 23 bytes long, the nested parentheses included; the hex
    // string is only checked to have been read.
    ASSERT_TRUE(name && literal && hex);
    EXPECT_EQ(name->as_name()->size(), 23u);
    EXPECT_EQ(literal->as_string()->view(), "a short (nested) string");
    EXPECT_EQ(allocations_of([&] {
                  object::Object copy = *name;
                  object::Object copy2 = *literal;
              }),
              0u);
    // At 24 bytes, one more than the texts above, a copy costs exactly one allocation. The name is
    // built outside the lambda so that its own storage is not counted.
    const object::Name long_name(std::string_view("TwentyFourBytesLongName1"));
    EXPECT_EQ(allocations_of([&] { object::Name copy = long_name; }), 1u);
}

}  // namespace alloc_test
