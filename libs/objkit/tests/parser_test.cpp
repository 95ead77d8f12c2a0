/*
 * Feeds short PDF fragments to the object parser and compares the values, stream contents, errors
 * and logged warnings that come back. Two helpers carry most of the work: parse reads one direct
 * value, and indirect reads a whole "n g obj" with a fresh set of resolving ids. For streams whose
 * /Length is a reference, MapSource stands in for the document that would look the number up. The
 * groups go from values and tokens, through limits and refused input, to indirect objects, streams
 * and the lenient reading that is tried on what the strict grammar refuses.
 */
#include "folivane_objkit/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "folivane_support/log.hpp"
#include "helpers.hpp"

namespace parser_test {

namespace {

using namespace objkit_test;
using folivane_objkit::object::StringFormat;
namespace parser = folivane_objkit::parser;
namespace error = folivane_objkit::error;

// Reads the one value at the start of the text and ignores what follows it, so "nullx" gives null.
// An empty result means the text was refused, which is different from a null object.
std::optional<Object> parse(std::string_view text) { return parser::direct_object(parser::as_input(text)); }

// Taking a string_view lets expected bytes contain a zero. A plain literal would end at its first
// zero byte, so such cases pass the length too, as in string_view("\xFF\x00", 2).
Object lit(std::string_view bytes) { return Object::string(std::string(bytes), StringFormat::Literal); }
Object hex(std::string_view bytes) { return Object::string(std::string(bytes), StringFormat::Hexadecimal); }

TEST(ObjectGrammarTest, Values) {
    struct Case {
        std::string_view input;
        Object expected;
    };
    // Numbers need lookahead: "n g R" is a reference only if both parts fit, so "1 65536 R" falls
    // back to the integer 1 because a generation has 16 bits, and "1e5" stops at 1 because there
    // are no exponents. A "#" without two hex digits stays in the name. An octal escape takes at
    // most three digits, so "\0053" is byte 5 and then "3", and "\777" keeps its low eight bits,
    // 0xFF. An odd hex digit is completed with 0: "<ABC>" is AB C0.
    const Case cases[] = {
        {"null", Object()},
        {"nullx", Object()},
        {"trueish", Object(true)},
        {"false", Object(false)},
        {"12", Object(12)},
        {"-7", Object(-7)},
        {"+5", Object(5)},
        {"12.0", Object(12.0)},
        {"1.", Object(1.0)},
        {".5", Object(0.5)},
        {"+.5", Object(0.5)},
        {"-3.25", Object(-3.25)},
        {"1e5", Object(1)},
        {"0.1", Object(0.1)},  // the nearest double, which the writer gives back as 0.1
        {"-0.001", Object(-0.001)},
        {"1 0 R", Object::reference(1, 0)},
        {"1 0 obj", Object(1)},
        {"4294967296 0 R", Object(std::int64_t{4294967296})},
        {"1 65536 R", Object(1)},
        {"1 0R", Object::reference(1, 0)},
        {"[1 %c\n0 R 2 0%c\nR]", Array{Object::reference(1, 0), Object::reference(2, 0)}},
        {"[0 0 612 792 3 4 R]", Array{0, 0, 612, 792, Object::reference(3, 4)}},
        {"[5 6\n]", Array{5, 6}},
        {"/A#20B", Object::name("A B")},
        {"/A#2", Object::name("A#2")},
        {"/#", Object::name("#")},
        {"/", Object::name("")},
        {"/A/B", Object::name("A")},
        {"(a\\\nb)", lit("ab")},
        {"(a\r\nb)", lit("a\r\nb")},
        {"(\\0053)", lit("\x05"
                         "3")},
        {"(\\8)", lit("8")},
        {"(\\777\\400)", lit(std::string_view("\xFF\x00", 2))},
        {"(a(b)c)", lit("a(b)c")},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", lit("\n\r\t\b\f()\\")},
        {"<4 1\n42>", hex("AB")},
        {"<414>", hex("A@")},
        {"<ABC>", hex("\xAB\xC0")},
        {"<>", hex("")},
        {"[1 0 R 2]", Array{Object::reference(1, 0), 2}},
        {"[1 0 2]", Array{1, 0, 2}},
        {"[1.5.5]", Array{1.5, 0.5}},
        {"[/a%c\n(b)]", Array{Object::name("a"), lit("b")}},
        {"<</A 1 /A 2 /B 3>>", Dictionary{{"A", 2}, {"B", 3}}},
        {"<< /A 1 % note\n >>", Dictionary{{"A", 1}}},
        {"<</K[<</X<00>>>]>>", Dictionary{{"K", Array{Dictionary{{"X", hex(std::string_view("\0", 1))}}}}}},
    };
    for (const Case& c : cases) {
        auto v = parse(c.input);
        ASSERT_TRUE(v) << c.input;
        EXPECT_EQ(*v, c.expected) << c.input << " gave " << v->debug();
    }
}

// An annotation without /F is read with room for it, so the PDF/A fix-ups
// add the flags without moving the entries; other dictionaries are read to
// their size.
TEST(ObjectGrammarTest, AnnotationsWithoutFlagsKeepRoomForThem) {
    // The second case shows that /Subtype alone is enough to tell an annotation, without /Type.
    // The third already has /F and the last two are no annotations, so these three get no spare
    // room.
    const struct {
        std::string_view input;
        bool room;
    } cases[] = {
        {"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Border [0 0 0] >>", true},
        {"<< /Rect [0 0 1 1] /Subtype /Widget >>", true},
        {"<< /Subtype /Link /Rect [0 0 1 1] /F 4 >>", false},
        {"<< /Type /Page /MediaBox [0 0 1 1] >>", false},
        {"<< /Subtype /Form /BBox [0 0 1 1] >>", false},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.input);
        ASSERT_TRUE(parsed.has_value()) << c.input;
        auto& dict = **parsed->as_dict_mut();
        // The address is kept as a number because set may move the entries, after which the old
        // pointer may no longer be used. If it is the same afterwards, there was room for one more
        // entry.
        const auto place = reinterpret_cast<std::uintptr_t>(dict.begin());
        dict.set("NM", Object::name("x"));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dict.begin()) == place, c.room) << c.input;
        // The size is checked against a second parse of the same text, so spare room must not show
        // up as an entry of its own.
        EXPECT_EQ(dict.size(), 1 + (*parse(c.input)->as_dict())->size()) << c.input;
    }
}

TEST(ObjectGrammarTest, NumbersReadBackAsWritten) {
    // Reals keep the precision of the model, so a load and save writes the
    // numbers of the file back unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"0.001", "0.001"}, {"72.5", "72.5"}, {"-3.25", "-3.25"}, {"1.", "1.0"}, {"612", "612"}, {".1", "0.1"}};
    // parse must succeed for each case here, since its result is dereferenced directly. "1." comes
    // back as "1.0", so it stays a real, while "612" stays an integer without a point.
    for (const auto& [in, out] : cases) EXPECT_EQ(written(*parse(in)), out);
}

TEST(ObjectGrammarTest, NotValues) {
    // The 20-digit number exceeds 64 bits and is refused, not clipped. Comments are not allowed
    // inside a hex string, a key needs a value, and strings, arrays and dictionaries that never
    // close are refused as a whole instead of giving what was read so far.
    for (std::string_view input : {"", "-", ".", "+", "99999999999999999999", "<41%c>", "<</A>>", "(abc", "(a\\",
                                   "[1 2", "<</A 1", ")", "xyz", "<4G>"}) {
        EXPECT_FALSE(parse(input)) << input;
    }
    // Key order: a repeated key keeps its first place and takes its last
    // value, in small dictionaries and in those large enough for an index.
    auto d = parse("<</A 1 /B 2 /A 3>>");
    ASSERT_TRUE(d);
    EXPECT_EQ(keys_of(*d->if_dict()), "A,B");
    EXPECT_EQ(*d->if_dict()->find("A"), Object(3));
    // Sixteen keys, A to P, with the values 0 to 15. The second text adds C again and a new Q: C
    // must keep its third place but read 99, and Q must go to the end.
    std::string large = "<<";
    for (char k = 'A'; k <= 'P'; ++k) large += fmt::format("/{} {} ", k, k - 'A');
    auto unrepeated = parse(large + ">>");
    auto repeated = parse(large + "/C 99 /Q 16 >>");
    ASSERT_TRUE(unrepeated && repeated);
    EXPECT_EQ(keys_of(*unrepeated->if_dict()), "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P");
    EXPECT_EQ(keys_of(*repeated->if_dict()), "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q");
    EXPECT_EQ(*repeated->if_dict()->find("C"), Object(99));
    EXPECT_EQ(*repeated->if_dict()->find("Q"), Object(16));
    EXPECT_EQ(*unrepeated->if_dict()->find("P"), Object(15));
    EXPECT_EQ(unrepeated->if_dict()->find("Q"), nullptr);
}

// Arrays and dictionaries gather their items in a buffer the parses of a
// thread share: a parse that gives up halfway, at any depth, or one that grew
// the buffer large, leaves nothing in it for the next.
TEST(ObjectGrammarTest, AParseThatGivesUpLeavesNothingForTheNext) {
    // 20000 small dictionaries in one array, used twice: without its closing bracket as a failure
    // that comes only after the shared buffer has grown, and whole at the end to show that the
    // text itself is valid.
    std::string big = "[";
    for (int i = 0; i < 20000; ++i) big += "<</N 1>> ";
    big += "]";
    const std::string failures[] = {"[1 2",
                                    "<</A [1 2",
                                    "<</A <</B 1 /C [3",
                                    "[<</A 1>> [2 3] (x",
                                    std::string(5000, '[') + "1",
                                    big.substr(0, big.size() - 1)};
    const Object expected = Array{7, Dictionary{{"K", Array{8, 9}}, {"L", 10}}};
    // A good value is parsed after each failure. It nests an array in a dictionary in an array, so
    // items left over at any of those levels would show up as extra entries and break the
    // comparison.
    for (const std::string& bad : failures) {
        EXPECT_FALSE(parse(bad)) << bad.substr(0, 40);
        auto v = parse("[7 <</K [8 9] /L 10>>]");
        ASSERT_TRUE(v) << bad.substr(0, 40);
        EXPECT_EQ(*v, expected) << "after " << bad.substr(0, 40) << ": " << v->debug();
    }
    auto whole = parse(big);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->if_array()->size(), 20000u);
    EXPECT_EQ(whole->if_array()->back(), Object(Dictionary{{"N", 1}}));
}

TEST(ObjectGrammarTest, NestingLimits) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse(nested(256)));
    EXPECT_FALSE(parse(nested(257)));
    EXPECT_FALSE(parse(nested(5000)));  // bounded recursion, no crash
    // depth counts the pairs inside the string's own parentheses, so parens(100) has 101 pairs in
    // total and is still accepted. Strings thus have their own limit of 100, apart from the 256
    // for arrays.
    auto parens = [](int depth) { return "(" + std::string(depth, '(') + std::string(depth, ')') + ")"; };
    EXPECT_TRUE(parse(parens(100)));
    EXPECT_FALSE(parse(parens(101)));
}

TEST(ObjectGrammarTest, LexicalEntryPoints) {
    // The entry points differ in what they return. integer gives the value and the rest of the
    // input, here the five bytes of " rest". eol gives the consumed bytes first, two for a CR LF
    // pair. space gives only the rest, here the single "X".
    auto r = parser::integer(parser::as_input("-42 rest"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, -42);
    EXPECT_EQ(r->second.size(), 5u);
    EXPECT_FALSE(parser::integer(parser::as_input("x")));
    auto e = parser::eol(parser::as_input("\r\nX"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->first.size(), 2u);
    EXPECT_EQ(parser::space(parser::as_input(" %c\n\t%d\r\nX")).size(), 1u);
    // A comment without an end of line is not consumed.
    EXPECT_EQ(parser::space(parser::as_input(" %c")).size(), 2u);
}

// An object source over a fixed map, counting lookups.
class MapSource final : public parser::ObjectSource {
public:
    std::map<ObjectId, Object> objects;
    std::expected<Object, folivane_objkit::Error> get_object(ObjectId id,
                                                             parser::ResolvingIds& resolving) const override {
        // The id goes into resolving before the lookup, so a second request for it through the
        // same set ends as a ReferenceCycle instead of recursing. It is never taken out again, so
        // a set serves one resolution; indirect makes a new one for each call.
        if (!resolving.insert(id).second) return std::unexpected(error::ReferenceCycle{id.number, id.generation});
        auto it = objects.find(id);
        if (it == objects.end()) return std::unexpected(error::MissingXrefEntry{});
        return it->second;
    }
};

// The 100 is the byte offset the object is said to start at. It does not move the input, it only
// turns up in error and warning texts. Without a source, a /Length given as a reference has
// nothing to be looked up in; with expected set, the object's own id must match it.
std::expected<std::pair<ObjectId, Object>, folivane_objkit::Error> indirect(
    std::string_view text, const parser::ObjectSource* source = nullptr,
    std::optional<ObjectId> expected = std::nullopt) {
    parser::ResolvingIds resolving;
    return parser::_indirect_object(parser::as_input(text), 100, expected, source, resolving);
}

TEST(IndirectObjectTest, StreamContentAndLength) {
    struct Case {
        std::string_view input;
        std::string_view content;
    };
    // /Length is believed only if endstream follows where it points. With 3 for "HELLO" it does
    // not, so the data runs up to endstream and gives five bytes; 99 runs past the input and is
    // handled the same way. One end of line before endstream is dropped, but the blanks in "HELLO
    // " belong to the data. Blanks between the stream keyword and its end of line are passed over.
    const Case cases[] = {
        {"7 0 obj\n<</Length 5>>stream\r\nHELLOendstream\nendobj", "HELLO"},
        {"7 0 obj\n<</Length 3>>stream\r\nHELLOendstream\nendobj", "HELLO"},
        {"7 0 obj\n<</Length 5>>stream\r\nHELLO  \nendstream\nendobj", "HELLO  "},
        {"7 0 obj\n<</Length 99>>stream\nHELLO\r\nendstream\nendobj", "HELLO"},
        {"7 0 obj <</Length 2>> stream \t\nAB\nendstream", "AB"},
        {"7 0 obj<</Length 0>>stream\nendstream endobj", ""},
    };
    for (const Case& c : cases) {
        auto r = indirect(c.input);
        ASSERT_TRUE(r) << c.input;
        EXPECT_EQ(r->first, (ObjectId{7, 0}));
        const Stream* s = r->second.if_stream();
        ASSERT_TRUE(s) << c.input;
        EXPECT_EQ(text_of(s->content), c.content) << c.input;
        // The entry is rewritten to the size really taken, so 3 and 99 both become 5 and the
        // dictionary agrees with the content. start_position stays unset because the content was
        // read.
        EXPECT_EQ(*s->dict.find("Length"), Object(static_cast<std::int64_t>(c.content.size())));
        EXPECT_FALSE(s->start_position);
    }
}

TEST(IndirectObjectTest, IndirectLength) {
    MapSource source;
    source.objects[{5, 0}] = Object(12);
    const std::string text = "9 0 obj <</Length 5 0 R>> stream\n0123456789ABendstream endobj";
    auto r = indirect(text, &source);
    ASSERT_TRUE(r);
    EXPECT_EQ(text_of(r->second.if_stream()->content), "0123456789AB");
    // The reference is replaced by the number it led to.
    EXPECT_EQ(*r->second.if_stream()->dict.find("Length"), Object(12));

    // Unresolvable: empty content, the position of the data recorded.
    auto missing = indirect("9 0 obj <</Length 6 0 R>> stream\n0123endstream endobj", &source);
    ASSERT_TRUE(missing);
    const Stream* s = missing->second.if_stream();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->content.empty());
    // The position counts from the start of the given text, not from offset 100: 8 bytes of "9 0
    // obj ", 17 of dictionary, a space, "stream" and the newline make 33. With the unresolved
    // reference left in /Length, this is what allows the data to be read later.
    EXPECT_EQ(s->start_position, std::optional<std::uint64_t>(33));
    EXPECT_EQ(*s->dict.find("Length"), Object::reference(6, 0));
}

// A negative /Length fails the whole object, unlike one that is merely too large. An id that is
// not the expected one has an error of its own, apart from a body that cannot be read, and 300
// nested arrays run into the limit of 256. A missing endobj is no failure.
TEST(IndirectObjectTest, Failures) {
    auto neg = indirect("7 0 obj <</Length -1>>stream\nABC\nendstream endobj");
    ASSERT_FALSE(neg);
    EXPECT_EQ(neg.error().message(), "invalid indirect object at byte offset 100");
    EXPECT_TRUE(indirect("7 0 ob 1").error().is<error::IndirectObject>());
    EXPECT_TRUE(indirect("7 0 obj )").error().is<error::IndirectObject>());
    auto mismatch = indirect("8 0 obj 1 endobj", nullptr, ObjectId{7, 0});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "found object ID does not match expected object ID");
    auto deep = indirect("1 0 obj " + std::string(300, '[') + std::string(300, ']'));
    EXPECT_TRUE(deep.error().is<error::IndirectObject>());
    auto plain = indirect("7 0 obj 42");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->second, Object(42));
}

// What the strict grammar refuses is read again as the read side reads it:
// words that are no value become null, items in key position are dropped.
TEST(IndirectObjectTest, RefusedBodiesAreReadAsTheReadSideReadsThem) {
    struct Case {
        std::string_view body;
        std::string_view as_read;  // the value it reads as, in PDF syntax; empty: still refused
    };
    // Position decides what happens to a stray word. In the first case "0" and "R" come where a
    // key is due and are dropped; in "[1 0 R 0 R]" the same words are in value position, so 0 is
    // kept and R becomes null. In "<< << /A 1 >> endobj" the inner dictionary is the item in key
    // position, which leaves the outer one empty.
    const Case cases[] = {
        {"<< /X 1 0 R 0 R /Pages 2 0 R >>", "<< /X 1 0 R /Pages 2 0 R >>"},
        {"<< /Type /Catalog \x01\x02\xFF /Pages 2 0 R >>", "<< /Type /Catalog /Pages 2 0 R >>"},
        {"<< /A \x01\x02 /B 1 >>", "<< /A null /B 1 >>"},
        {"[1 0 R 0 R]", "[1 0 R 0 null]"},
        {"<< /A << /B 1 R >> >>", "<< /A << /B 1 >> >>"},
        {"R", "null"},
        // A dictionary whose ">>" is missing ends at its object's "endobj"
        // (the keyword itself never stands for a value).
        {"<< /A 1 endobj", "<< /A 1 >>"},
        {"<< << /A 1 >> endobj", "<< >>"},
        {"endstream", ""},
        {"<< /A 1 ) /B 2 } >>", "<< /A 1 /B 2 >>"},
        {"<< /A ) >>", ""},  // a value that is no value still fails the dictionary
        {")", ""},
        {"<< /A (open", ""},
    };
    for (const Case& c : cases) {
        const std::string text = fmt::format("4 0 obj {} endobj", c.body);
        parser::ResolvingIds resolving;
        // Asking for the strict reading shows that the case really needs the lenient one. The call
        // through indirect below passes no reading and gets the default, which goes on to the
        // second attempt.
        auto strict = parser::_indirect_object(parser::as_input(text), 100, std::nullopt, nullptr, resolving,
                                               parser::Reading::Strict);
        EXPECT_FALSE(strict) << c.body;
        auto as_read = indirect(text);
        if (c.as_read.empty()) {
            EXPECT_FALSE(as_read) << c.body;
            continue;
        }
        ASSERT_TRUE(as_read) << c.body;
        auto expected = parse(c.as_read);
        ASSERT_TRUE(expected) << c.as_read;
        EXPECT_EQ(as_read->second, *expected) << c.body;
        // The same reading for values inside object streams.
        EXPECT_EQ(parser::direct_object_as_read(parser::as_input(c.body)), expected) << c.body;
        // The plain entry point stays strict, so callers that want the lenient reading of a bare
        // value must ask for it by direct_object_as_read.
        EXPECT_FALSE(parse(c.body)) << c.body;
    }
}

// Streams whose end is damaged keep their data and say so.
TEST(IndirectObjectTest, RecoveredStreamEnds) {
    struct Case {
        std::string_view input;
        std::string_view content;
        std::string_view warning;
    };
    // With endstream missing, a /Length that fits is preferred to a search. In the first case the
    // next endstream belongs to object 4, and searching for it would swallow that object's header
    // and data. A /Length that is too large falls back to endobj, or to the end of the input, and
    // the end of line before endobj is not counted: "DATA\r\n" gives 4 bytes.
    const Case cases[] = {
        // endstream missing, endobj right after the data
        {"3 0 obj <</Length 4>>stream\nDATA\nendobj\n4 0 obj <</Length 1>>stream\nX\nendstream endobj", "DATA",
         "stream of the object at byte offset 100 has no endstream; took its 4 bytes by /Length"},
        // no endstream anywhere, the length fits
        {"3 0 obj <</Length 4>>stream\nDATA and more", "DATA",
         "stream of the object at byte offset 100 has no endstream; took its 4 bytes by /Length"},
        // no endstream, length too large: up to endobj
        {"3 0 obj <</Length 400>>stream\nDATA\r\nendobj", "DATA",
         "stream of the object at byte offset 100 has no endstream; took the 4 bytes up to endobj"},
        {"3 0 obj <</Length 400>>stream\nDATA", "DATA",
         "stream of the object at byte offset 100 has no endstream; took the 4 bytes up to the end of the data"},
        // no end of line after the keyword
        {"3 0 obj <</Length 4>>streamDATA\nendstream endobj", "DATA",
         "stream keyword of the object at byte offset 100 is not followed by an end of line"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a warning logged by an earlier one cannot satisfy the
        // check of a later one. It must exist before the parse whose warnings it collects.
        folivane_support::log::ScopedCapture cap;
        auto r = indirect(c.input);
        ASSERT_TRUE(r) << c.input;
        const Stream* s = r->second.if_stream();
        ASSERT_TRUE(s) << c.input;
        EXPECT_EQ(text_of(s->content), c.content) << c.input;
        EXPECT_TRUE(cap->contains(c.warning)) << c.input;
    }
}

}  // namespace

}  // namespace parser_test
