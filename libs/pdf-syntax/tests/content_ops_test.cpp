// The typed content reader: every operator with good and bad operands, the
// exact warnings, the colour operators' lists, and what ends or skips.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <folivane_support/log.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_syntax/content.hpp"

namespace content_ops_test {

using namespace pdf_syntax;
using namespace pdf_syntax::content::ops;
using content::TypedIter;
using folivane_support::log::ScopedCapture;

namespace {

// Reads the text to its end and keeps the instructions in order. Skipped operators leave no entry,
// so the tests can tell a skip from a fallback by the size of the list.
std::vector<TypedInstruction> typed(std::string_view text) {
    TypedIter it(SharedBytes::copy_of(text));
    std::vector<TypedInstruction> out;
    while (auto ins = it.next()) {
        out.push_back(std::move(*ins));
        // Bounds the loop, so that a reader that does not come to an end shows up as a failed size
        // check and not as a hanging test.
        if (out.size() > 1000) break;
    }
    return out;
}

// The single instruction of `text`.
TypedInstruction one(std::string_view text) {
    auto all = typed(text);
    EXPECT_EQ(all.size(), 1u) << text;
    // An empty result has already been recorded as a failure above; the Fallback just gives the
    // caller a value to go on with.
    return all.empty() ? TypedInstruction(Fallback{}) : std::move(all.front());
}

// Other kinds give a marker text that equals no operator, so a comparison fails with a readable
// message and needs no null check at the call.
std::string fallback_op(const TypedInstruction& ins) {
    const auto* f = std::get_if<Fallback>(&ins);
    return f ? std::string(f->op.view()) : std::string("<not a fallback>");
}

Number integer(std::int64_t v) { return Number::integer(v); }
Number real(double v) { return Number::real(v); }

std::string failed(std::string_view op) { return fmt::format("failed to convert operands for operator {}", op); }
// The arguments come in the order of the message: wrong_length(3, "w", 1) gives "wrong stack
// length 3 for operator w, expected 1".
std::string wrong_length(std::size_t got, std::string_view op, std::size_t expected) {
    return fmt::format("wrong stack length {} for operator {}, expected {}", got, op, expected);
}

}  // namespace

TEST(ContentOps, EveryOperatorWithGoodAndBadOperands) {
    // The index is the record's place in the TypedInstruction variant. A record added or moved
    // there shifts the numbers of those behind it, and this table has to follow. 46 is absent
    // because the inline image needs a dictionary and data, and is checked after the loop.
    struct Case {
        std::string_view op;
        std::string_view good;  // operands before the operator
        std::size_t index;      // the kind in declaration order
        std::string_view bad;   // operands of the right count and a wrong kind; empty: none
    } cases[] = {
        {"BX", "", 0, ""},
        {"EX", "", 1, ""},
        {"q", "", 2, ""},
        {"Q", "", 3, ""},
        {"cm", "1 0 0 1 5 6", 4, "1 0 0 1 5 /x"},
        {"w", "2", 5, "/x"},
        {"J", "1", 6, "(1)"},
        {"j", "1", 7, "[1]"},
        {"M", "10", 8, "<<>>"},
        {"d", "[3 1] 0", 9, "3 0"},
        {"ri", "/Perceptual", 10, "(Perceptual)"},
        {"i", "1", 11, "/x"},
        {"gs", "/GS1", 12, "1"},
        {"m", "1 2", 13, "1 /x"},
        {"l", "1 2", 14, "(a) (b)"},
        {"c", "1 2 3 4 5 6", 15, "1 2 3 4 5 /x"},
        {"v", "1 2 3 4", 16, "/a 2 3 4"},
        {"y", "1 2 3 4", 17, "1 2 3 [4]"},
        {"h", "", 18, ""},
        {"re", "0 0 10 10", 19, "0 0 10 (10)"},
        {"S", "", 20, ""},
        {"s", "", 21, ""},
        {"f", "", 22, ""},
        {"F", "", 23, ""},
        {"f*", "", 24, ""},
        {"B", "", 25, ""},
        {"B*", "", 26, ""},
        {"b", "", 27, ""},
        {"b*", "", 28, ""},
        {"n", "", 29, ""},
        {"W", "", 30, ""},
        {"W*", "", 31, ""},
        {"CS", "/DeviceRGB", 32, "1"},
        {"cs", "/P", 33, "(P)"},
        {"SC", "0.1 0.2", 34, "0.1 /P"},
        {"SCN", "0.1 /P", 35, "0.1 [1]"},
        {"sc", "1", 36, "(1)"},
        {"scn", "/P", 37, "<</A 1>>"},
        {"G", "0.5", 38, "/x"},
        {"g", "0.5", 39, "/x"},
        {"RG", "1 0 0", 40, "1 0 /x"},
        {"rg", "1 0 0", 41, "1 0 /x"},
        {"K", "0 0 0 1", 42, "0 0 0 /x"},
        {"k", "0 0 0 1", 43, "0 0 0 /x"},
        {"sh", "/Sh1", 44, "1"},
        {"Do", "/Im1", 45, "(Im1)"},
        {"Tc", "1", 47, "/x"},
        {"Tw", "1", 48, "/x"},
        {"Tz", "100", 49, "/x"},
        {"TL", "12", 50, "/x"},
        {"Tf", "/F1 12", 51, "12 /F1"},
        {"Tr", "3", 52, "/x"},
        {"Ts", "2", 53, "/x"},
        {"BT", "", 54, ""},
        {"ET", "", 55, ""},
        {"Td", "1 2", 56, "1 /x"},
        {"TD", "1 2", 57, "1 /x"},
        {"Tm", "1 0 0 1 5 6", 58, "1 0 0 1 5 /x"},
        {"T*", "", 59, ""},
        {"Tj", "(a)", 60, "/a"},
        {"'", "(a)", 61, "1"},
        {"\"", "1 2 (a)", 62, "1 2 /a"},
        {"TJ", "[(a) -2 (b)]", 63, "(a)"},
        {"d0", "1 0", 64, "1 /x"},
        {"d1", "1 0 0 0 1 1", 65, "1 0 0 0 1 /x"},
        {"MP", "/Tag", 66, "1"},
        {"DP", "/Tag /P", 67, "1 /P"},
        {"BMC", "/Tag", 68, "(Tag)"},
        {"BDC", "/Tag <</MCID 1>>", 69, "1 <</MCID 1>>"},
        {"EMC", "", 70, ""},
    };
    // For these operators bad operands leave no instruction behind; for the others with a bad case
    // they leave a Fallback.
    const std::vector<std::string_view> path_ops = {"m", "l", "c", "v", "y", "re"};
    for (const auto& c : cases) {
        {
            // The inner block ends this capture before the one for the bad operands begins, so the
            // messages of the two runs do not mix.
            ScopedCapture cap;
            auto ins = one(fmt::format("{} {}", c.good, c.op));
            EXPECT_EQ(ins.index(), c.index) << c.op;
            // Good operands must pass without a message, not just give the right kind.
            EXPECT_TRUE(cap->records().empty()) << c.op;
        }
        // Operators that take no operands have no wrong kind to try.
        if (c.bad.empty()) continue;
        ScopedCapture cap;
        // The EMC behind the bad operator shows that reading goes on. "1 /x m EMC" gives EMC
        // alone, while "/x w EMC" gives a Fallback for w and then EMC.
        auto all = typed(fmt::format("{} {} EMC", c.bad, c.op));
        const bool is_path = std::find(path_ops.begin(), path_ops.end(), c.op) != path_ops.end();
        if (is_path) {
            // Skipped, and the content goes on.
            ASSERT_EQ(all.size(), 1u) << c.op;
        } else {
            ASSERT_EQ(all.size(), 2u) << c.op;
            EXPECT_EQ(fallback_op(all[0]), c.op);
        }
        EXPECT_TRUE(std::holds_alternative<EndMarkedContent>(all.back())) << c.op;
        EXPECT_EQ(cap->count(failed(c.op)), 1u) << c.op;
        // The count of the bad operands is right, so the conversion may fail but no length may be
        // reported.
        for (const auto& r : cap->records()) {
            EXPECT_EQ(r.target, "pdf_syntax::content::ops") << c.op;
            EXPECT_FALSE(r.message.starts_with("wrong stack length")) << c.op;
        }
    }
    // The inline image's kind.
    EXPECT_EQ(one("BI /W 1 /H 1 /CS /G ID z EI").index(), 46u);
    // Ties the numbers of the table to the types: 72 kinds run from 0 to 71, with the inline image
    // at 46 and Fallback last.
    static_assert(std::is_same_v<std::variant_alternative_t<46, TypedInstruction>, InlineImage>);
    static_assert(std::is_same_v<std::variant_alternative_t<71, TypedInstruction>, Fallback>);
    static_assert(std::variant_size_v<TypedInstruction> == 72);
}

TEST(ContentOps, OperandCountsAndWarnings) {
    {
        // Extra operands: the last ones count.
        ScopedCapture cap;
        // One operand is wanted and three are there, so the 3 next to the operator is used and the
        // other two are dropped.
        auto ins = one("1 2 3 w");
        ASSERT_TRUE(std::holds_alternative<LineWidth>(ins));
        EXPECT_EQ(std::get<LineWidth>(ins).width, integer(3));
        // Extra operands cost one length warning; since the conversion works, no failure message
        // may follow it.
        EXPECT_EQ(cap->records().size(), 1u);
        EXPECT_TRUE(cap->contains("wrong stack length 3 for operator w, expected 1"));
    }
    {
        ScopedCapture cap;
        // With too few operands there are two messages, first about the length and then about the
        // conversion, and the operator comes back as a Fallback.
        EXPECT_EQ(fallback_op(one("w")), "w");
        EXPECT_TRUE(cap->contains(wrong_length(0, "w", 1)));
        EXPECT_TRUE(cap->contains(failed("w")));
        EXPECT_EQ(cap->records().size(), 2u);
    }
    {
        ScopedCapture cap;
        // An operator without operands is still recognised when numbers stand before it; they are
        // reported and thrown away.
        auto ins = one("1 2 3 h");
        EXPECT_TRUE(std::holds_alternative<ClosePath>(ins));
        EXPECT_TRUE(cap->contains(wrong_length(3, "h", 0)));
    }
    {
        ScopedCapture cap;
        auto ins = one("1 2 3 4 5 re");
        ASSERT_TRUE(std::holds_alternative<RectPath>(ins));
        // Of the five numbers the first is dropped, so the fields are filled from 2 to 5 and not
        // from 1 to 4.
        const auto& r = std::get<RectPath>(ins);
        EXPECT_EQ(r.x, integer(2));
        EXPECT_EQ(r.y, integer(3));
        EXPECT_EQ(r.width, integer(4));
        EXPECT_EQ(r.height, integer(5));
        EXPECT_TRUE(cap->contains(wrong_length(5, "re", 4)));
    }
    {
        ScopedCapture cap;
        EXPECT_EQ(fallback_op(one("1 rg")), "rg");
        EXPECT_TRUE(cap->contains(wrong_length(1, "rg", 3)));
        EXPECT_TRUE(cap->contains(failed("rg")));
    }
    // Every arity shows in the length message.
    for (auto [text, message] : {std::pair<std::string_view, std::string>{"1 2 3 4 5 6 7 cm", wrong_length(7, "cm", 6)},
                                 {"1 Td", wrong_length(1, "Td", 2)},
                                 {"1 RG", wrong_length(1, "RG", 3)},
                                 {"1 K", wrong_length(1, "K", 4)},
                                 {"1 BT", wrong_length(1, "BT", 0)}}) {
        // A fresh capture for each text keeps a message of an earlier one from satisfying this
        // check.
        ScopedCapture cap;
        (void)typed(text);
        EXPECT_TRUE(cap->contains(message)) << text;
    }
}

// Operators of numbers alone given exactly their numbers, operators without
// operands given none, and a string shown alone are built directly; every
// other stack goes through the records' own conversion. Both ways must give
// the same records and the same messages, around each edge of the direct way.
TEST(ContentOps, DirectlyBuiltRecordsMatchTheirConversion) {
    // The cases step around the edge of the direct way: exactly the right operands, one too many,
    // one too few, and a value of another kind among those used or among those dropped. In "(x) 1
    // 2 Td" the string is dropped, so the record is still built, while in "1 (x) Td" it is used
    // and the conversion fails.
    struct Case {
        std::string_view text;
        std::size_t index;          // the kind in declaration order
        std::string_view operands;  // the record's fields, or its fallback operator
        // Too many operands give one message and too few give two. A wrong kind in the right
        // number gives one, and a wrong kind on top of too many gives two, as in "(x) 1 Tj".
        std::size_t messages;
    } cases[] = {
        {"1 2 Td", 56, "1 2", 0},
        {"0 1 2 Td", 56, "1 2", 1},
        {"2 Td", 71, "Td", 2},
        {"1 (x) Td", 71, "Td", 1},
        {"(x) 1 2 Td", 56, "1 2", 1},
        {"/N 1 2 Td", 56, "1 2", 1},
        {"1 2 3 4 5 6 7 8 9 Tm", 58, "4 5 6 7 8 9", 1},
        {"1 0 0 1 0.5 -2.25 cm", 4, "1 0 0 1 0.5 -2.25", 0},
        {"0 0 0 1 k", 43, "0 0 0 1", 0},
        {"0.5 G", 38, "0.5", 0},
        {"q", 2, "", 0},
        {"1 q", 2, "", 1},
        {"(x) Q", 3, "", 1},
        {"(x) Tj", 60, "x", 0},
        {"<4142> Tj", 60, "AB", 0},
        {"1 (x) Tj", 60, "x", 1},
        {"(x) (y) Tj", 60, "y", 1},
        {"(x) 1 Tj", 71, "Tj", 2},
        {"/x Tj", 71, "Tj", 1},
        {"[(x)] Tj", 71, "Tj", 1},
        {"1 2 (x) \"", 62, "1 2 x", 0},
        {"1 (x) \"", 71, "\"", 2},
        {"(x) '", 61, "x", 0},
    };
    auto number_text = [](const Number& n) {
        return n.is_integer() ? fmt::format("{}", *n.integer_value()) : fmt::format("{}", *n.real_value());
    };
    for (const auto& c : cases) {
        ScopedCapture cap;
        const auto ins = one(c.text);
        // Settles the kind first, since the field texts below are chosen by it and would say
        // little about another record.
        ASSERT_EQ(ins.index(), c.index) << c.text;
        // Writes the fields of the record in operand order, parted by spaces, so that one table
        // column can describe records of different types. "1 2 (x)" before the double quote
        // operator becomes "1 2 x".
        std::string fields = std::visit(
            [&](const auto& record) {
                using T = std::decay_t<decltype(record)>;
                std::string out;
                auto add = [&](std::string_view part) {
                    if (!out.empty()) out += ' ';
                    out += part;
                };
                // For a fallback the operator itself stands in for the fields, which is why the
                // table lists "Td" or "Tj" there.
                if constexpr (std::same_as<T, Fallback>) {
                    add(record.op.view());
                } else if constexpr (std::same_as<T, ShowText> || std::same_as<T, NextLineAndShowText>) {
                    add(record.text.view());
                } else if constexpr (std::same_as<T, ShowTextWithParameters>) {
                    // Word spacing comes before character spacing, the order in which the two
                    // numbers stand before the operator.
                    add(number_text(record.word_spacing));
                    add(number_text(record.char_spacing));
                    add(record.text.view());
                } else if constexpr (std::same_as<T, NextLine>) {
                    add(number_text(record.tx));
                    add(number_text(record.ty));
                } else if constexpr (std::same_as<T, SetTextMatrix> || std::same_as<T, Transform>) {
                    for (const Number* n : {&record.a, &record.b, &record.c, &record.d, &record.e, &record.f})
                        add(number_text(*n));
                } else if constexpr (std::same_as<T, NonStrokeColorCmyk>) {
                    for (const Number* n : {&record.c, &record.m, &record.y, &record.k}) add(number_text(*n));
                } else if constexpr (std::same_as<T, StrokeColorDeviceGray>) {
                    add(number_text(record.gray));
                }
                // Records without a branch above, such as those of q and Q, give an empty text and
                // match the empty operands of their cases.
                return out;
            },
            ins);
        EXPECT_EQ(fields, c.operands) << c.text;
        EXPECT_EQ(cap->records().size(), c.messages) << c.text;
    }
}

TEST(ContentOps, NumbersKeepTheirKind) {
    // The same value written two ways: 2 must arrive as an integer and 2.0 as a real, so the
    // reader may not fold one into the other.
    auto cap_int = one("2 J");
    auto cap_real = one("2.0 J");
    EXPECT_EQ(std::get<LineCap>(cap_int).cap, integer(2));
    EXPECT_EQ(std::get<LineCap>(cap_real).cap, real(2.0));
    // No range check: a text rendering mode of 99 is passed on as it is.
    EXPECT_EQ(std::get<TextRenderingMode>(one("99 Tr")).mode, integer(99));
    auto font = one("/F1 12 Tf");
    ASSERT_TRUE(std::holds_alternative<TextFont>(font));
    EXPECT_EQ(std::get<TextFont>(font).font, "F1");
    EXPECT_EQ(std::get<TextFont>(font).size, integer(12));
    // Both operands are there but in the wrong order; they are not swapped into place, and the
    // operator falls back.
    EXPECT_EQ(fallback_op(one("12 /F1 Tf")), "Tf");
    // One matrix may mix the kinds: -1 stays an integer while .5, written without a leading zero,
    // and -7.25 are reals.
    auto m = std::get<Transform>(one("1 0 0 -1 .5 -7.25 cm"));
    EXPECT_EQ(m.d, integer(-1));
    EXPECT_EQ(m.e, real(0.5));
    EXPECT_EQ(m.f, real(-7.25));
}

TEST(ContentOps, BadPathOperandsSkipOnlyThatOperator) {
    // One broken path operator used to end the whole content stream.
    struct Case {
        // Most texts here have one operand too few. "(a) (b) l" has the right number of the wrong
        // kind, so operands equals arity and no length warning is expected of it.
        std::string_view text;
        std::string_view op;
        std::size_t operands;
        std::size_t arity;
    } cases[] = {
        {"1 m", "m", 1, 2},       {"(a) (b) l", "l", 2, 2},   {"1 2 3 v", "v", 3, 4},
        {"1 2 3 re", "re", 3, 4}, {"1 2 3 4 5 c", "c", 5, 6}, {"1 2 3 y", "y", 3, 4},
    };
    for (const auto& c : cases) {
        ScopedCapture cap;
        // Five operators go in and four instructions come out: the broken one is gone, and the
        // good line after it must still get its own 5 as x.
        auto all = typed(fmt::format("q {} 5 6 l S Q", c.text));
        ASSERT_EQ(all.size(), 4u) << c.text;
        EXPECT_TRUE(std::holds_alternative<SaveState>(all[0]));
        ASSERT_TRUE(std::holds_alternative<LineTo>(all[1])) << c.text;
        EXPECT_EQ(std::get<LineTo>(all[1]).x, integer(5));
        EXPECT_TRUE(std::holds_alternative<StrokePath>(all[2]));
        EXPECT_TRUE(std::holds_alternative<RestoreState>(all[3]));
        EXPECT_EQ(cap->count(failed(c.op)), 1u) << c.text;
        // The length warning belongs to the cases with a wrong count; the conversion failure above
        // is expected in both sorts.
        if (c.operands != c.arity) {
            EXPECT_TRUE(cap->contains(wrong_length(c.operands, c.op, c.arity))) << c.text;
        }
    }
    // A content stream of nothing but broken path operators yields nothing.
    EXPECT_TRUE(typed("1 m 2 l 3 re").empty());
}

TEST(ContentOps, ColourLists) {
    {
        // No operands at all is a valid, empty list here, not a failure.
        auto sc = one("sc");
        ASSERT_TRUE(std::holds_alternative<NonStrokeColor>(sc));
        EXPECT_TRUE(std::get<NonStrokeColor>(sc).components.empty());
    }
    {
        // Seven components are kept as they are, so there is no upper bound to match at this
        // number.
        auto sc = one("0.1 0.2 0.3 0.4 0.5 0.6 0.7 SC");
        ASSERT_TRUE(std::holds_alternative<StrokeColor>(sc));
        EXPECT_EQ(std::get<StrokeColor>(sc).components.size(), 7u);
    }
    {
        // Only the conversion warning: the lists take any count.
        ScopedCapture cap;
        // A name is no component for sc, whereas scn below takes it as the pattern.
        EXPECT_EQ(fallback_op(one("/N sc")), "sc");
        EXPECT_EQ(cap->records().size(), 1u);
        EXPECT_TRUE(cap->contains(failed("sc")));
    }
    {
        auto scn = std::get<NonStrokeColorNamed>(one("/P0 scn"));
        EXPECT_TRUE(scn.components.empty());
        EXPECT_EQ(scn.pattern, std::optional<Name>(Name("P0")));
    }
    {
        // The name is taken out of the list wherever it stands, and the numbers around it keep
        // their order: 0.2 and 0.4 remain as the components.
        auto scn = std::get<StrokeColorNamed>(one("0.2 /P0 0.4 SCN"));
        ASSERT_EQ(scn.components.size(), 2u);
        EXPECT_EQ(scn.components[0], real(0.2));
        EXPECT_EQ(scn.components[1], real(0.4));
        EXPECT_EQ(scn.pattern, std::optional<Name>(Name("P0")));
    }
    // With two names the later one is the pattern.
    EXPECT_EQ(std::get<NonStrokeColorNamed>(one("/A /B scn")).pattern, std::optional<Name>(Name("B")));
    {
        // Neither components nor a pattern are required, so a bare scn is still a typed record and
        // not a Fallback.
        auto scn = std::get<NonStrokeColorNamed>(one("scn"));
        EXPECT_TRUE(scn.components.empty());
        EXPECT_FALSE(scn.pattern);
    }
    {
        ScopedCapture cap;
        EXPECT_EQ(fallback_op(one("(s) scn")), "scn");
        const auto records = cap->records();
        ASSERT_EQ(records.size(), 2u);
        // The unknown object is reported first and the failed conversion after it. 115 is the byte
        // of the letter s, as the message prints strings as lists of bytes.
        EXPECT_EQ(records[0].message, "encountered unknown object String(String([115])) when parsing scn/SCN");
        EXPECT_EQ(records[1].message, failed("scn"));
    }
}

TEST(ContentOps, MarkedContentPropertiesTakeAnyObject) {
    // The properties may be a name, a dictionary or even a plain number; the record takes the
    // value without judging its type.
    for (std::string_view props : {"/Props", "<</MCID 7>>", "3"}) {
        auto bdc = one(fmt::format("/Span {} BDC", props));
        ASSERT_TRUE(std::holds_alternative<BeginMarkedContentWithProperties>(bdc)) << props;
        EXPECT_EQ(std::get<BeginMarkedContentWithProperties>(bdc).tag, "Span");
    }
    auto bdc = std::get<BeginMarkedContentWithProperties>(one("/Span <</MCID 7>> BDC"));
    // Stops the test before the pointer is used if the properties are not a dictionary.
    ASSERT_NE(bdc.properties.as_dict(), nullptr);
    EXPECT_EQ(bdc.properties.as_dict()->get<int>("MCID"), 7);
    EXPECT_EQ(std::get<MarkedContentPointWithProperties>(one("/T /P DP")).properties.as_name()->view(), "P");
}

TEST(ContentOps, TextShowing) {
    EXPECT_EQ(std::get<ShowText>(one("(Hello) Tj")).text, "Hello");
    // No white space is needed between the closing parenthesis and the operator.
    EXPECT_EQ(std::get<NextLineAndShowText>(one("(a)'")).text, "a");
    auto q = std::get<ShowTextWithParameters>(one("1 .5 (b) \""));
    EXPECT_EQ(q.word_spacing, integer(1));
    EXPECT_EQ(q.char_spacing, real(0.5));
    EXPECT_EQ(q.text, "b");
    EXPECT_EQ(fallback_op(one("/x Tj")), "Tj");
    auto tj = std::get<ShowTexts>(one("[(a) -120 (b) 3.5] TJ"));
    // The array keeps its strings and numbers mixed and in order, so the -120 between the two
    // strings is element 1.
    auto elements = tj.array.iter<Object>().collect();
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[1].as_number()->integer_value(), -120);
    for (std::string_view text : {"(a) Tj", "(a) '", "1 2 (a) \"", "[(a)] TJ"})
        EXPECT_TRUE(shows_text(one(text))) << text;
    // BT opens a text object but draws nothing, so it must not count as showing text.
    EXPECT_FALSE(shows_text(one("BT")));
}

// The tokenizer's reading of a text array gives exactly the elements the
// array's own reading gives, or leaves the array to that reading.
TEST(ContentOps, TextArrayElementsAreTheArraysOwn) {
    // A null elements pointer means that the tokenizer left the array alone; the array member can
    // be read in both cases. Where the elements are there, they must agree with that slower
    // reading one by one.
    struct Case {
        std::string_view array;
        bool read;  // whether the tokenizer reads the elements itself
    } cases[] = {
        {"[(a) -120 (b) 3.5]", true},
        {"[]", true},
        {"[ <00 41> -250.5 (x\\)y\\101\nz) +7 (q) .5 <7> -.25 ]", true},
        // Two numbers in a row may begin a reference: left to the array's reading.
        {"[(a) +7 .5 -.25]", false},
        {"[(a)%note\n-5(b)]", true},
        {"[<4g> (ok) <>]", true},
        {"[(a) 1 0 R (b)]", false},
        {"[(a) 5 6 (b)]", false},
        {"[--5 (a)]", false},
        {"[5- (a)]", true},
        {"[(a) /N (b)]", false},
        {"[(a) [1] (b)]", false},
        {"[(a) <</K 1>> (b)]", false},
        {"[(a) true]", false},
        // With room after them for the quick reading of plain numbers, which
        // takes those without a check against the array's skipping; every
        // other form is checked as before.
        {"[(a) 12.25 (b) -.5 (c) 5. (d) +.5 (e) -0 (f) 007 (g) 1.5-3 (h) 5-- (i) 0.000000000000000001 "
         "(j) 1234567890123456789 (k) 99999999999999999999 (l) 3 (m) -123456789012345678 (n)                    ]",
         true},
    };
    for (const Case& c : cases) {
        // A second, simple array follows each case. It has to be read by the tokenizer even when
        // the first one was left alone, and it would show storage shared between the two.
        const auto all = typed(fmt::format("{} TJ [(z) 9] TJ", c.array));
        ASSERT_EQ(all.size(), 2u) << c.array;
        const auto* tj = std::get_if<ShowTexts>(&all[0]);
        ASSERT_NE(tj, nullptr) << c.array;
        EXPECT_EQ(tj->elements != nullptr, c.read) << c.array;
        // The second array is read while the first instruction still holds its elements.
        const auto* second = std::get_if<ShowTexts>(&all[1]);
        // The second list must hold just its own string and number, not what the first array left
        // behind.
        ASSERT_TRUE(second && second->elements) << c.array;
        ASSERT_EQ(second->elements->elements().size(), 2u) << c.array;
        EXPECT_EQ(as_text(second->elements->string_bytes(second->elements->elements()[0])), "z");
        // Without elements there is nothing to compare; that the pointer should be null was
        // checked above.
        if (!tj->elements) continue;
        std::vector<Object> expected;
        // The array's own cursor gives the expected values, so escapes and hex digits are decoded
        // by both readers from the same bytes: the escaped text in the third case has to become
        // x)yA, a line break and z.
        auto it = tj->array.flex_iter();
        while (auto element = it.next<Object>()) expected.push_back(std::move(*element));
        const auto got = tj->elements->elements();
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(got.size(), expected.size()) << c.array;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i].is_string) {
                // The kinds must agree at each place too, before the bytes or the numbers are
                // compared.
                ASSERT_NE(expected[i].as_string(), nullptr) << c.array << " " << i;
                EXPECT_EQ(as_text(tj->elements->string_bytes(got[i])), expected[i].as_string()->view())
                    << c.array << " " << i;
            } else {
                ASSERT_NE(expected[i].as_number(), nullptr) << c.array << " " << i;
                EXPECT_EQ(got[i].number, *expected[i].as_number()) << c.array << " " << i;
            }
        }
    }
}

// A text array far larger than any real one is left to the array's own
// reading, which holds none of its elements at once.
TEST(ContentOps, HugeTextArraysAreLeftToTheArraysReading) {
    std::string text = "[";
    // 5000 rounds of a number and a string make 10000 elements. Numbers and strings alternate, so
    // it is the size and not two numbers in a row that turns the tokenizer away.
    for (int i = 0; i < 5000; ++i) text += "-1 (a)";
    text += "] TJ";
    const auto tj = std::get<ShowTexts>(one(text));
    EXPECT_EQ(tj.elements, nullptr);
    // The elements are still all there when they are read through the array.
    EXPECT_EQ(tj.array.iter<Object>().collect().size(), 10000u);
    // A single string of 2097152 bytes is turned away as well, so the number of elements is not
    // the sole measure.
    const std::string long_string = "[(" + std::string(std::size_t{1} << 21, 'x') + ")] TJ";
    EXPECT_EQ(std::get<ShowTexts>(one(long_string)).elements, nullptr);
}

TEST(ContentOps, UnknownOperatorsAreFallbacksWithoutMessages) {
    ScopedCapture cap;
    // The list holds changed spellings of real operators (CM, Bt, tJ), so case matters, and a
    // longer one (BDCX), so a matching beginning is not enough.
    for (std::string_view op : {"xyz", "ID", "EI", "abcd", "BDCX", "CM", "Bt", "tJ", "true", "null"}) {
        EXPECT_EQ(fallback_op(one(fmt::format("1 2 {}", op))), op);
    }
    EXPECT_TRUE(cap->records().empty());
    // A keyword between operands takes the operands before it along.
    auto all = typed("1 false 2 w");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(fallback_op(all[0]), "false");
    EXPECT_EQ(std::get<LineWidth>(all[1]).width, integer(2));
    // No length warning for w proves that it saw just the 2; had the 1 stayed on the stack, there
    // would have been two operands for one.
    EXPECT_TRUE(cap->records().empty());
}

TEST(ContentOps, InlineImageOperator) {
    auto image = std::get<InlineImage>(one("BI /W 2 /H 1 /CS /G /F /AHx ID 0102> EI"));
    // The raw data keeps the end mark ">" and the space before EI; the filter stops at the mark,
    // so decoding gives just the bytes 1 and 2.
    EXPECT_EQ(as_text(image.stream.data().bytes()), "0102> ");
    ASSERT_EQ(image.stream.filters().size(), 1u);
    auto decoded = image.stream.decoded();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<std::uint8_t>{1, 2}));
    // Without its data "BI" is a Fallback, and the content goes on.
    ScopedCapture cap;
    // There is no EI, so the image data cannot be closed off. The image counts as the one operand
    // of BI, hence a length of 0 where 1 is expected.
    auto all = typed("q BI /F /Fl ID abc");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(fallback_op(all[1]), "BI");
    EXPECT_TRUE(cap->contains(wrong_length(0, "BI", 1)));
    EXPECT_TRUE(cap->contains(failed("BI")));
    // The last byte read again is "c", a path operator with no operands: skipped.
    EXPECT_TRUE(cap->contains(failed("c")));
}

TEST(ContentOps, EmptyContentAndOperatorCount) {
    EXPECT_TRUE(typed("").empty());
    EXPECT_TRUE(typed(" % nothing\n").empty());
    ScopedCapture cap;
    // Seven operators are counted, the broken m and w and the unknown xyz among them. The two
    // errors are m with one operand and w with none; an unknown operator is not an error.
    const auto count = content::count_operators(SharedBytes::copy_of("q 1 0 0 1 0 0 cm 1 m xyz /F 9 Tf w Q"));
    EXPECT_EQ(count.operators, 7u);
    EXPECT_EQ(count.errors, 2u);
    EXPECT_FALSE(count.stopped_early);

    // Reading that ends before the content does is told apart from the end:
    // a byte that begins no token, an unterminated string, a broken inline image.
    struct Case {
        // Operands left over at the end, as in "1 w Q 1 2", are neither an operator nor an early
        // stop. In the stopped cases just the q before the trouble is counted, and a whole inline
        // image counts as one operator.
        std::string_view text;
        std::uint64_t operators;
        bool stopped_early;
    } cases[] = {
        {"q 1 w Q", 3, false},     {"q 1 w Q 1 2", 3, false}, {"q ) Q", 1, true},
        {"q (open Tj Q", 1, true}, {"q BI /W 1 ID", 1, true}, {"q BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q", 3, false},
    };
    for (const auto& c : cases) {
        const auto n = content::count_operators(SharedBytes::copy_of(c.text));
        EXPECT_EQ(n.operators, c.operators) << c.text;
        EXPECT_EQ(n.stopped_early, c.stopped_early) << c.text;
    }
}

namespace {

// Prints values as doubles, so these lines compare what the numbers are worth and not whether they
// were integers or reals.
std::string numbers_text(const Number* numbers, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += fmt::format(" {}", numbers[i].as_f64());
    return out;
}

// Strings go in parentheses and numbers stand bare, so a string that holds digits cannot pass for
// a number.
std::string elements_text(const content::TextArray& array) {
    std::string out;
    for (const auto& e : array.elements()) {
        out +=
            e.is_string ? fmt::format(" ({})", as_text(array.string_bytes(e))) : fmt::format(" {}", e.number.as_f64());
    }
    return out;
}

// One line per instruction: the record's kind and, for the text operators
// the quick walk hands over, the values they carry.
std::string describe(const TypedInstruction& ins) {
    if (const auto* t = std::get_if<ShowText>(&ins)) return fmt::format("Tj ({})", as_text(t->text.as_bytes()));
    // An array that the tokenizer left alone, such as [(a) 1 0 R], is written as "TJ array"
    // without its elements, which tells it apart from an empty one, written "TJ".
    if (const auto* t = std::get_if<ShowTexts>(&ins))
        return t->elements ? "TJ" + elements_text(*t->elements) : "TJ array";
    if (const auto* t = std::get_if<NextLine>(&ins)) return "Td" + numbers_text(&t->tx, 2);
    if (const auto* t = std::get_if<SetTextMatrix>(&ins)) return "Tm" + numbers_text(&t->a, 6);
    return fmt::format("kind {}", ins.index());
}

// What one run over a text gave: a line per instruction and the warnings in the order they came.
// Two runs agree when both lists are equal.
struct Walk {
    std::vector<std::string> lines;
    std::vector<std::string> messages;
};

// Runs the same text through either way of stepping. Both branches must write the same wording for
// the same instruction, so a change to describe has to be made in the quick branch as well.
Walk walk(std::string_view text, bool quick) {
    ScopedCapture cap;
    Walk w;
    TypedIter it(SharedBytes::copy_of(text));
    if (!quick) {
        while (const TypedInstruction* ins = it.advance()) w.lines.push_back(describe(*ins));
    } else {
        const TypedInstruction* ins = nullptr;
        content::QuickOp op = content::QuickOp::None;
        // The call fills in both variables. For None the finished record is in ins; for the other
        // values no record is looked at, and the operands are taken from the iterator's stack.
        while (it.advance_quick(ins, op)) {
            // The operands are turned into text here, before the next call moves the iterator on.
            const content::Stack& s = it.operands();
            switch (op) {
                case content::QuickOp::ShowText:
                    w.lines.push_back(fmt::format("Tj ({})", as_text(s.string_at(0)->as_bytes())));
                    break;
                case content::QuickOp::ShowTexts:
                    // This value comes with elements that were read. Arrays without them have to
                    // arrive as None, or the line could not match the "TJ array" of the typed
                    // walk.
                    w.lines.push_back("TJ" + elements_text(*s.text_array_at(0)));
                    break;
                case content::QuickOp::NextLine:
                    w.lines.push_back("Td" + numbers_text(s.kept_numbers(), 2));
                    break;
                case content::QuickOp::SetTextMatrix:
                    w.lines.push_back("Tm" + numbers_text(s.kept_numbers(), 6));
                    break;
                case content::QuickOp::None:
                    // The remaining operators, and text operators whose operands do not suit the
                    // quick form, go through the same description as in the typed walk.
                    w.lines.push_back(describe(*ins));
                    break;
            }
        }
    }
    // The messages are copied out while the capture still exists, since it ends with this
    // function.
    for (const auto& r : cap->records()) w.messages.push_back(r.message);
    return w;
}

}  // namespace

// The quick walk reads what the typed walk reads, with the same warnings,
// whichever form the text operators' operands take.
TEST(ContentOps, QuickWalkReadsAsTheTypedWalk) {
    // The cases mix plain text operators with missing, extra and wrong operands, arrays holding a
    // reference, two arrays before one TJ, and graphics operators in between, so that the walk
    // keeps changing between its two ways of handing over.
    const std::string_view cases[] = {
        "BT /F1 9 Tf 2 -3.5 Td (ab) Tj ET",
        "1 0 0 1 72 700 Tm [(a) -250 (b\\)c)] TJ <0041 42> Tj",
        "1 Td 1 2 3 Td /N 2 Td",
        "(a) (b) Tj /N Tj 3 Tj Tj",
        "1 2 3 4 5 Tm 1 2 3 4 5 6 7 Tm (x) 1 2 3 4 5 6 Tm",
        "[(a) 1 0 R] TJ [] TJ (a) [(b)] TJ [(c)] [(d)] TJ",
        "q 1 0 0 1 0 0 cm 0 g 10 10 m 20 20 l S Q",
        "[(a)] TJ [(b)] TJ 0 -12 Td [(c) 5] TJ",
    };
    for (std::string_view text : cases) {
        const Walk typed_walk = walk(text, false);
        const Walk quick_walk = walk(text, true);
        EXPECT_EQ(quick_walk.lines, typed_walk.lines) << text;
        // Equal lines are not enough: a shortcut that dropped a length or conversion warning would
        // show up here.
        EXPECT_EQ(quick_walk.messages, typed_walk.messages) << text;
    }
}

}  // namespace content_ops_test
