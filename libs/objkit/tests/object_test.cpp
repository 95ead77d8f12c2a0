/*
 * Pins down the rules of the PDF value types: how an Object takes its kind from what it is built
 * from, how a Dictionary orders its keys and how a Stream keeps /Length true to its content.
 * Expected values are mostly Objects too, and as equality covers the kind as well as the value,
 * one comparison checks both. Order is checked through keys_of, because dictionary equality
 * ignores it. The later tests cover copying, moving and assigning, where a nested value must
 * neither be shared nor freed too early. Each test builds its own values and can run alone.
 */
#include "folivane_objkit/object.hpp"

#include <absl/hash/hash.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "helpers.hpp"

namespace object_test {

namespace {

using namespace objkit_test;
using folivane_objkit::object::ObjectKind;
using folivane_objkit::object::StringFormat;
namespace error = folivane_objkit::error;

TEST(ObjectTest, ConversionsAndTypeNames) {
    struct Case {
        Object value;
        ObjectKind kind;
        std::string_view type_name;
    };
    // Plain text makes a Name, so a PDF string has to be asked for through Object::string. Both
    // integer widths give the one Integer kind; 1 << 40 does not fit in 32 bits and shows that the
    // wide value is taken too.
    const Case cases[] = {
        {Object(), ObjectKind::Null, "Null"},
        {Object(true), ObjectKind::Boolean, "Boolean"},
        {Object(std::int32_t{-5}), ObjectKind::Integer, "Integer"},
        {Object(std::int64_t{1} << 40), ObjectKind::Integer, "Integer"},
        {Object(1.25), ObjectKind::Real, "Real"},
        {Object("Type"), ObjectKind::Name, "Name"},
        {Object::string("x"), ObjectKind::String, "String"},
        {Object(Array{1, 2}), ObjectKind::Array, "Array"},
        {Object(Dictionary{}), ObjectKind::Dictionary, "Dictionary"},
        {Object(Stream(Dictionary{}, {})), ObjectKind::Stream, "Stream"},
        {Object(ObjectId{3, 0}), ObjectKind::Reference, "Reference"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind) << c.type_name;
        EXPECT_EQ(c.value.type_name(), c.type_name);
    }
    // A text converts to a name, never to a string.
    EXPECT_EQ(*Object(std::string("A B")).as_name(), "A B");
    EXPECT_EQ(*Object(std::int32_t{-1}).as_i64(), -1);  // sign-extended
}

// Accessors do not convert between kinds: 1.5 is not cut to an integer, 0 is not false and a name
// is not a string. The one widening is as_float, which takes an Integer as well and therefore
// names both types in its error.
TEST(ObjectTest, AccessorsReportWantedAndFoundTypes) {
    // An ASSERT inside the lambda leaves the lambda only, so the checks after a failed one still
    // run.
    auto check = [](const auto& result, std::string_view expected, std::string_view found) {
        ASSERT_FALSE(result.has_value());
        // `result` has a deduced type, so `template` is needed for the compiler to read the angle
        // bracket as a template argument.
        const auto* e = result.error().template get_if<error::ObjectType>();
        ASSERT_NE(e, nullptr) << result.error().debug();
        EXPECT_EQ(e->expected, expected);
        EXPECT_EQ(e->found, found);
    };
    check(Object(1.5).as_i64(), "Integer", "Real");
    check(Object("N").as_float(), "Integer or Real", "Name");
    check(Object(1).as_name(), "Name", "Integer");
    check(Object("N").as_str(), "String", "Name");
    check(Object(Array{}).as_reference(), "Reference", "Array");
    check(Object().as_dict(), "Dictionary", "Null");
    check(Object(Dictionary{}).as_stream(), "Stream", "Dictionary");
    check(Object(Stream(Dictionary{}, {})).as_array(), "Array", "Stream");
    check(Object(0).as_bool(), "Boolean", "Integer");
    EXPECT_EQ(Object(1.5).as_i64().error().message(),
              "object has wrong type; expected type Integer but found type Real");
}

TEST(ObjectTest, RealsAreDoublePrecision) {
    // Coordinates must survive unchanged: 1234567.89 is not representable in
    // single precision and 16777217 is the first integer that is not.
    EXPECT_EQ(*Object(1234567.89).as_float(), 1234567.89);
    // An Integer is widened straight to double. Passing through a float on the way would give
    // 16777216.
    EXPECT_EQ(*Object(std::int64_t{16777217}).as_float(), 16777217.0);
    EXPECT_EQ(*Object(std::int64_t{3}).as_float(), 3.0);
}

TEST(DictionaryTest, InsertionOrderReplacementAndRemoval) {
    Dictionary d;
    for (const char* k : {"A", "B", "C", "D"}) d.set(k, 1);
    d.set("B", 2);  // in place
    EXPECT_EQ(keys_of(d), "A,B,C,D");
    EXPECT_EQ(*d.find("B"), Object(2));
    // remove hands back the value it took out; for a key that is not there the result is empty, as
    // the second removal of B shows.
    auto removed = d.remove("B");
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, Object(2));
    EXPECT_EQ(keys_of(d), "A,D,C");  // the last entry moves into the hole
    EXPECT_FALSE(d.remove("B"));
    d.remove("C");  // removing the last entry moves nothing
    EXPECT_EQ(keys_of(d), "A,D");

    // A repeated key follows the rule of set: A keeps its first place and takes the later value,
    // 3.
    const Dictionary from_pairs{{"A", 1}, {"B", 2}, {"A", 3}};
    EXPECT_EQ(keys_of(from_pairs), "A,B");
    EXPECT_EQ(*from_pairs.find("A"), Object(3));
}

TEST(DictionaryTest, LargeDictionariesKeepTheSameRules) {
    // Past the size where lookups switch to a hash index, order and removal
    // must behave exactly as for small dictionaries.
    Dictionary big;
    // A plain list that mirrors what the dictionary's order should be after each step.
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        big.set("K" + std::to_string(i), i);
        expected.push_back("K" + std::to_string(i));
    }
    big.remove("K5");
    // The removal written out by hand: K39, the last key, moves into slot 5 where K5 was, and the
    // list gets one shorter.
    expected[5] = expected.back();
    expected.pop_back();
    // K7 exists, so it is replaced where it stands and the expected list does not change; New is
    // appended.
    big.set("K7", 700);
    big.set("New", 1);
    expected.push_back("New");
    std::vector<std::string> keys;
    for (const auto& e : big) keys.push_back(e.key.str());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(*big.find("K7"), Object(700));
    EXPECT_EQ(*big.find("K39"), Object(39));  // moved entry still found
    EXPECT_FALSE(big.has("K5"));
    // The copy needs an index of its own. Removing K39 from slot 5 of the copy moves New there, so
    // the last check fails if the index still points to the old slot, and the original must still
    // find K39.
    Dictionary copy = big;
    copy.remove("K39");
    EXPECT_TRUE(big.has("K39"));
    EXPECT_FALSE(copy.has("K39"));
    EXPECT_TRUE(copy.has("New"));
}

// Keys are kept in place (up to 7 bytes), shared (the longer names PDF
// defines) or owned; whichever form, a key reads back as its bytes and
// compares, orders and hashes as those bytes do.
TEST(DictionaryTest, KeysOfEveryFormReadBackAndCompareAsTheirBytes) {
    using folivane_objkit::object::Key;
    // The length is given because a plain C string would end at the NUL and leave just "A".
    const std::string with_nul("A\0B", 3);
    // The lengths fall on both sides of the 7-byte bound: Subtype has 7 and fits in place,
    // MediaBox has 8 and does not. Subtype2x starts with a shorter key of the list, so a
    // comparison that stops early is caught.
    const std::string_view texts[] = {"",
                                      "F",
                                      "Subtype",
                                      "Subtype2x",
                                      "Resources",
                                      "MediaBox",
                                      "FontDescriptor",
                                      "PTEX.InfoDict",
                                      with_nul,
                                      "Unlisted_8",
                                      "A much longer key than any PDF defines"};
    for (const std::string_view text : texts) {
        const Key key(text);
        EXPECT_EQ(key.view(), text);
        EXPECT_EQ(key.size(), text.size());
        EXPECT_EQ(key.empty(), text.empty());
        EXPECT_TRUE(key == text);
        EXPECT_TRUE(key == std::string(text));
        // Copy, move and assign back in turn. Once `moved` is overwritten with another key, `copy`
        // must still read as the text, so the two cannot depend on the same owned storage.
        Key copy = key;
        EXPECT_EQ(copy, key);
        Key moved = std::move(copy);
        EXPECT_EQ(moved, key);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from key is empty
        copy = moved;
        moved = Key("Other");
        EXPECT_EQ(copy.view(), text);
        // Each text meets each other one and itself, so keys of different storage forms are
        // compared with one another as well.
        for (const std::string_view other : texts) {
            EXPECT_EQ(key == Key(other), text == other) << text << " / " << other;
            EXPECT_EQ(key <=> Key(other), text <=> other) << text << " / " << other;
            // A lookup by plain text finds a Key only if both hash alike. Abseil seeds its hash
            // for each process, so no hash value can be written down here; instead the key must
            // match exactly where the text would.
            EXPECT_EQ(absl::HashOf(key) == absl::HashOf(other), absl::HashOf(text) == absl::HashOf(other));
        }
    }
    EXPECT_EQ("/" + Key("Resources") + "/F", "/Resources/F");
    EXPECT_EQ(fmt::format("{}", Key("Unlisted_8")), "Unlisted_8");
    // Long keys of a large dictionary are found through its index whatever their form.
    Dictionary big;
    // 32 entries in all, with long keys, one name PDF defines and one short key, so keys of
    // differing storage meet in one index.
    for (int i = 0; i < 30; ++i) big.set(fmt::format("LongUnlistedKey{}", i), i);
    big.set("Resources", 100);
    big.set("K", 101);
    const Dictionary copy = big;
    EXPECT_EQ(*copy.find("LongUnlistedKey17"), Object(17));
    EXPECT_EQ(*copy.find("Resources"), Object(100));
    EXPECT_EQ(*copy.find("K"), Object(101));
    // K was added last and moves into the hole at the front, so the next line checks that the
    // index follows an entry of the in-place form.
    EXPECT_TRUE(big.remove("LongUnlistedKey0"));
    EXPECT_EQ(*big.find("K"), Object(101));
    EXPECT_FALSE(big.has("LongUnlistedKey0"));
}

TEST(DictionaryTest, MissingKeyErrorsCarryTheKey) {
    const Dictionary d;
    auto r = d.get("Filter");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "missing required dictionary key \"Filter\"");
    // The byte \xFF is not valid UTF-8, so the error carries U+FFFD, the bytes EF BF BD, in its
    // place. The key in an error is for display and may differ from the bytes that were looked up.
    auto bad = d.get(std::string_view("A\xFF", 2));
    EXPECT_EQ(bad.error().get_if<error::DictKey>()->key, "A\xEF\xBF\xBD");
}

// get_type takes /Type if it is a name and otherwise answers "Linearized" when that key exists.
// With neither, the error names Linearized, the last key tried, even though a /Type of the wrong
// kind is present.
TEST(DictionaryTest, TypeRules) {
    EXPECT_EQ(*Dictionary({{"Type", "Page"}}).get_type(), "Page");
    EXPECT_EQ(*Dictionary({{"Type", 5}, {"Linearized", 1}}).get_type(), "Linearized");
    auto none = Dictionary({{"Type", 5}}).get_type();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().get_if<error::DictKey>()->key, "Linearized");

    // has_type is stricter than get_type: it looks at /Type alone, wants a name and matches the
    // whole of it, so a /Linearized key does not count.
    EXPECT_TRUE(Dictionary({{"Type", "Page"}}).has_type("Page"));
    EXPECT_FALSE(Dictionary({{"Type", "Page"}}).has_type("Pages"));
    EXPECT_FALSE(Dictionary({{"Linearized", 1}}).has_type("Linearized"));
    EXPECT_FALSE(Dictionary({{"Type", Object::string("Page")}}).has_type("Page"));
}

TEST(StreamTest, SettersKeepLengthInStep) {
    // The constructor corrects the given /Length 99 to the 3 bytes of content.
    Stream s(Dictionary{{"Length", 99}, {"Filter", "FlateDecode"}}, bytes_of("abc"));
    EXPECT_EQ(keys_of(s.dict), "Length,Filter");  // an existing /Length keeps its place
    EXPECT_EQ(*s.dict.find("Length"), Object(3));
    EXPECT_TRUE(s.allows_compression);
    EXPECT_FALSE(s.start_position);
    s.set_content(bytes_of("abcdef"));
    EXPECT_EQ(*s.dict.find("Length"), Object(6));
    // set_content leaves /Filter alone, so the bytes passed to it have to be encoded already as
    // the filter says.
    EXPECT_TRUE(s.dict.has("Filter"));
}

// Plain content has no encoding, so /Filter and /DecodeParms go, and /Length is set to the new
// size.
TEST(StreamTest, SetPlainContentRemovalOrder) {
    Stream a(Dictionary{}, {});
    // The dictionary is assigned past the constructor, so the outdated /Length 1 is still there
    // when set_plain_content runs.
    a.dict = Dictionary{{"Filter", "FlateDecode"}, {"Length", 1}, {"DecodeParms", Dictionary{}}};
    a.set_plain_content(bytes_of("xy"));
    EXPECT_EQ(keys_of(a.dict), "Length");
    EXPECT_EQ(*a.dict.find("Length"), Object(2));

    Stream b(Dictionary{}, {});
    b.dict = Dictionary{{"Type", "XObject"},
                        {"Filter", "FlateDecode"},
                        {"Length", 1},
                        {"DecodeParms", Dictionary{}},
                        {"Subtype", "Image"}};
    b.set_plain_content(bytes_of("xyz"));
    // Subtype ends up before Length because a removal moves the last entry into the hole. Taking
    // Filter out of Type, Filter, Length, DecodeParms, Subtype puts Subtype second, and
    // DecodeParms is then last and simply drops off. Closing the gap by shifting would give
    // Type,Length,Subtype.
    EXPECT_EQ(keys_of(b.dict), "Type,Subtype,Length");
}

// A single name reads as a list of one, so callers need not tell the two forms apart. One element
// of the wrong kind fails the whole array, and the error then describes that element rather than
// /Filter itself.
TEST(StreamTest, Filters) {
    Stream s(Dictionary{}, {});
    auto absent = s.filters();
    EXPECT_EQ(absent.error().get_if<error::DictKey>()->key, "Filter");
    s.dict.set("Filter", "FlateDecode");
    EXPECT_EQ(*s.filters(), std::vector<std::string>{"FlateDecode"});
    s.dict.set("Filter", Array{"ASCIIHexDecode", "FlateDecode"});
    EXPECT_EQ(s.filters()->size(), 2u);
    s.dict.set("Filter", Array{"FlateDecode", 5});
    auto bad_elem = s.filters();
    EXPECT_EQ(bad_elem.error().get_if<error::ObjectType>()->expected, "Name");
    EXPECT_EQ(bad_elem.error().get_if<error::ObjectType>()->found, "Integer");
    s.dict.set("Filter", 5);
    EXPECT_EQ(s.filters().error().get_if<error::ObjectType>()->expected, "Name or Array");
}

TEST(ObjectTest, Equality) {
    // Integer and Real stay apart even for the same number, so an expected value in these tests
    // has to be written in the right kind.
    EXPECT_NE(Object(1), Object(1.0));
    // Reals compare as doubles do: the two zeros are equal, and a NaN differs even from itself.
    EXPECT_EQ(Object(0.0), Object(-0.0));
    const Object nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);
    // The notation is part of the value, so the same bytes written as literal and as hexadecimal
    // are different objects.
    EXPECT_NE(Object::string("ab", StringFormat::Literal), Object::string("ab", StringFormat::Hexadecimal));
    // The order of keys does not matter to equality, though the dictionary keeps it; the order of
    // an array does.
    EXPECT_EQ(Object(Dictionary{{"A", 1}, {"B", 2}}), Object(Dictionary{{"B", 2}, {"A", 1}}));
    EXPECT_NE(Object(Array{1, 2}), Object(Array{2, 1}));
    Stream s1(Dictionary{}, bytes_of("x"));
    Stream s2 = s1;
    EXPECT_EQ(Object(s1), Object(s2));
    // Two streams with the same dictionary and content still differ if their start position or
    // compression flag does.
    s2.start_position = 10;
    EXPECT_NE(Object(s1), Object(s2));
    s2 = s1;
    s2.allows_compression = false;
    EXPECT_NE(Object(s1), Object(s2));
}

TEST(ObjectTest, CopiesAreDeep) {
    Object original(Dictionary{{"Kids", Array{Object(Stream(Dictionary{}, bytes_of("abc")))}}});
    Object copy = original;
    // Changes a stream three levels down in the copy. If any level were shared, the original would
    // read "changed" as well.
    copy.if_dict()->find_mut("Kids")->if_array()->at(0).if_stream()->set_content(bytes_of("changed"));
    EXPECT_EQ(text_of(original.if_dict()->find("Kids")->if_array()->at(0).if_stream()->content), "abc");
}

// Every kind assigned over every other kind, by copy and by move: the value
// and its kind come across whole (a string keeps its format), a copy leaves
// its source as it was, and what the target held is let go.
TEST(ObjectTest, AssignmentAcrossKinds) {
    // One or more values of each kind. The long name and string are there to need storage outside
    // the object, and the empty string to need none. A NaN would not do here, since it never
    // equals itself and the comparisons below would fail.
    const std::vector<Object> values = {
        Object(),
        Object(true),
        Object(-7),
        Object(2.5),
        Object::name("AName longer than the short-string buffer"),
        Object::string("a string longer than the short-string buffer", StringFormat::Hexadecimal),
        Object::string("", StringFormat::Literal),
        Object(Array{1, Object::name("N"), Array{2}}),
        Object(Dictionary{{"Type", "Page"}, {"Kids", Array{Object::reference(3, 0)}}}),
        Object(Stream(Dictionary{{"Filter", "FlateDecode"}}, bytes_of("data"))),
        Object::reference(12, 1),
    };
    for (const Object& from : values) {
        for (const Object& to : values) {
            Object copied = to;
            copied = from;
            EXPECT_EQ(copied, from) << from.debug() << " over " << to.debug();
            EXPECT_EQ(copied.kind(), from.kind());
            // The move takes from a fresh copy, so `from` stays whole for the remaining targets.
            Object source = from;
            Object moved = to;
            moved = std::move(source);
            EXPECT_EQ(moved, from) << from.debug() << " moved over " << to.debug();
            // The value is moved on once more, into a new object, so the move constructor is
            // covered beside the assignment.
            Object constructed(std::move(moved));
            EXPECT_EQ(constructed, from);
        }
    }
    const Object hex = Object::string("ab", StringFormat::Hexadecimal);
    Object copy = hex;
    EXPECT_EQ(copy.if_string()->format, StringFormat::Hexadecimal);
    // Overwriting a string with a string has to replace the format along with the bytes, and the
    // object it was copied from keeps its own.
    copy = Object::string("cd", StringFormat::Literal);
    EXPECT_EQ(copy.if_string()->format, StringFormat::Literal);
    EXPECT_EQ(copy.if_string()->bytes, "cd");
    EXPECT_EQ(hex.if_string()->format, StringFormat::Hexadecimal);
}

// A value replaced by a part of itself: the part is taken before the whole
// is let go.
TEST(ObjectTest, AssignmentFromInsideItself) {
    Object dict(Dictionary{{"Inner", Dictionary{{"Leaf", Object::string("kept", StringFormat::Hexadecimal)}}}});
    // The source is part of what the assignment frees. Releasing the old value first would leave
    // it reading freed memory. The dictionary becomes its own /Inner, and then the string under
    // /Leaf.
    dict = *dict.if_dict()->find("Inner");
    EXPECT_EQ(dict, Object(Dictionary{{"Leaf", Object::string("kept", StringFormat::Hexadecimal)}}));
    dict = std::move(*dict.if_dict()->find_mut("Leaf"));
    EXPECT_EQ(dict, Object::string("kept", StringFormat::Hexadecimal));

    Object array(Array{Array{1, 2}, 3});
    // The same with arrays, first by move and then by copy: [[1 2] 3] becomes [1 2], which becomes
    // 2.
    array = std::move(array.if_array()->at(0));
    EXPECT_EQ(array, Object(Array{1, 2}));
    array = array.if_array()->at(1);
    EXPECT_EQ(array, Object(2));

    Object self = Object::name("Self");
    Object& alias = self;
    self = alias;
    EXPECT_EQ(self, Object::name("Self"));
    // Moving a value onto itself must keep it. Standard library types do not promise that in
    // general, so the assignment has to allow for it.
    self = std::move(alias);
    EXPECT_EQ(self, Object::name("Self"));
}

TEST(ObjectTest, DebugText) {
    struct Case {
        Object value;
        std::string text;
    };
    // This text is for people, not for a parser: a real 2.0 prints like the integer 2, the bracket
    // in (a(b) is not escaped, and a byte in a name that is not UTF-8 turns into U+FFFD.
    // Hexadecimal strings print each byte as two lower-case digits, and a stream shows its
    // dictionary, including the /Length its constructor added, but not its content.
    const Case cases[] = {
        {Object(), "Null"},
        {Object(false), "false"},
        {Object(-42), "-42"},
        {Object(2.0), "2"},
        {Object(0.5), "0.5"},
        {Object(1234567.89), "1234567.89"},
        {Object(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {Object(-std::numeric_limits<double>::infinity()), "-inf"},
        {Object(std::string_view("A\xFF")), "/A\xEF\xBF\xBD"},
        {Object::string("a(b"), "(a(b)"},
        {Object::string("\n\xFF", StringFormat::Hexadecimal), "<0aff>"},
        {Object(Array{}), "[]"},
        {Object(Array{1, "N", ObjectId{12, 0}}), "[1 /N 12 0 R]"},
        {Object(Dictionary{}), "<<>>"},
        {Object(Dictionary{{"Type", "Page"}, {"Count", 3}}), "<</Type /Page/Count 3>>"},
        {Object(Stream(Dictionary{}, bytes_of("xx"))), "<</Length 2>>stream...endstream"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.debug(), c.text);
}

}  // namespace

}  // namespace object_test
