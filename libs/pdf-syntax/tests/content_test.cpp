// The content-stream tokenizer: operands and operators, comments and white
// space, nesting, and inline images with the three ways their data ends.
#include "pdf_syntax/content.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <folivane_support/log.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace content_test {

using namespace pdf_syntax;
using content::Instruction;
using content::UntypedIter;
using object::Object;

namespace {

using folivane_support::log::ScopedCapture;
using namespace std::string_view_literals;

std::string render(const Object& o) {
    switch (o.kind()) {
        case Object::Kind::Null:
            return "null";
        case Object::Kind::Boolean:
            return *o.as_bool() ? "true" : "false";
        case Object::Kind::Number: {
            const auto& n = *o.as_number();
            return n.is_integer() ? fmt::format("{}", *n.integer_value()) : fmt::format("{}r", *n.real_value());
        }
        case Object::Kind::String:
            return fmt::format("({})", o.as_string()->view());
        case Object::Kind::Name:
            return fmt::format("/{}", o.as_name()->view());
        case Object::Kind::Dict:
            return std::string(as_text(o.as_dict()->data().bytes()));
        case Object::Kind::Array:
            return fmt::format("[{}]", as_text(o.as_array()->data().bytes()));
        case Object::Kind::Stream:
            return fmt::format("image<{}>", as_text(o.as_stream()->data().bytes()));
    }
    return "?";
}

// "op a b | op2" for the instructions of `text`.
std::string tokens(std::string_view text) {
    UntypedIter it(SharedBytes::copy_of(text));
    std::string out;
    for (int guard = 0; guard < 1000; ++guard) {
        auto ins = it.next();
        if (!ins) break;
        if (!out.empty()) out += " | ";
        out += std::string(ins->op.view());
        for (const Object& o : ins->operands) out += " " + render(o);
    }
    return out;
}

std::string nested(int depth, std::string_view inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
}

}  // namespace

TEST(ContentTokens, OperandsOperatorsCommentsAndWhiteSpace) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"q 1 0 0 1 0 0 cm", "q | cm 1 0 0 1 0 0"},
        {"% note\n1 2 m", "m 1 2"},
        {"1 % between\r2 %x\n l", "l 1 2"},
        {"1 2 m%c\r3 4 l%end", "m 1 2 | l 3 4"},
        // NUL, TAB, FF, CR and LF all separate tokens.
        {"q\0\t\f\r\nQ\r\n"sv, "q | Q"},
        {"(a)Tj(b)'[(c)-2]TJ", "Tj (a) | ' (b) | TJ [(c)-2]"},
        {"0.5 -.25 +3 4. w", "w 0.5r -0.25r 3 4r"},
        {"/A#42 /F1 12 Tf", "Tf /AB /F1 12"},
        {"<48 49> <> Tj", "Tj (HI) ()"},
        // A short hexadecimal string is decoded as its end is looked for: a
        // byte that is no digit (a "<" too) empties it, yet it ends at its ">".
        {"<4G>Tj<4<1>Tj<41 4>Tj", "Tj () | Tj () | Tj (A@)"},
        // Keywords standing alone are operators, not operands.
        {"true", "true"},
        {"1 true 2 w", "true 1 | w 2"},
        {"1 0 R", "R 1 0"},
        {"B#49x", "BIx"},
        {"ThisOperatorIsLongerThan23Bytes", "ThisOperatorIsLongerThan23Bytes"},
        // Tokens end at delimiters without white space between them.
        {"/F1(x)5[1]w/ Tj", "w /F1 (x) 5 [1] | Tj /"},
        {"/A#4 /#2F%c\nDo", "Do /A#4 //"},
        {"1 2 3 rg/GS0 gs", "rg 1 2 3 | gs /GS0"},
        {"12.5-3 .5 Tz", "Tz 12.5r 0.5r"},
        {"(x)'(y)\"", "' (x) | \" (y)"},
        // A malformed operand that forms a token is dropped with what came before.
        {"1 2 3x 4 5 m", "m 4 5"},
        {"1 2 3x", ""},
        // Operands at the end without an operator are dropped.
        {"q 1 2", "q"},
        {"", ""},
        {"  % only a comment", ""},
        // Unreadable operands end the content without a message.
        {"q (abc", "q"},
        {"q <41 Tj Q", "q"},
        {"q [1 2 Tj Q", "q"},
        {"q <</A 1 Q", "q"},
    };
    for (const auto& c : cases) {
        ScopedCapture cap;
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
        EXPECT_TRUE(cap->records().empty()) << c.text;
    }
}

// One-digit numbers are read without the number reader, and a string after
// kept numbers stays a string until the operands are looked at as objects:
// both must give what the general reading gives, at every byte that may
// follow and in every order of kinds.
TEST(ContentTokens, OneDigitNumbersAndKeptStringsReadAsEveryOperand) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"3 4 w", "w 3 4"},
        {"3(x)3<41>3[1]3/N 3%c\n3\0w"sv, "w 3 (x) 3 (A) 3 [1] 3 /N 3 3"},
        // A delimiter that begins no token ends the content after the number.
        {"3{w", ""},
        {"3}w", ""},
        {"3>w", ""},
        // Not a one-digit number: the general reading decides.
        {"3- 3-4 3. w", "w 3 3 3r"},
        {"3#x 5 w", "w 5"},
        {"30 w", "w 30"},
        {"q 3", "q"},
        {"3", ""},
        {"3)w", ""},
        // Strings and numbers in any order keep it.
        {"(a) 1 w", "w (a) 1"},
        {"1 2 (a)\"", "\" 1 2 (a)"},
        {"(a)(b)Tj", "Tj (a) (b)"},
        {"(a)/N[1]<42>w", "w (a) /N [1] (B)"},
        {"1 2 3 4 5 6 7 8 9 (x) w", "w 1 2 3 4 5 6 7 8 9 (x)"},
        {"1 2 3 4 5 6 7 8 (x) 9 w", "w 1 2 3 4 5 6 7 8 (x) 9"},
        {"(x) 1 2 3 4 5 6 7 8 9 w", "w (x) 1 2 3 4 5 6 7 8 9"},
        // A string dropped with a malformed operand after it leaves nothing.
        {"(a) 3x Tj (b) Tj", "Tj | Tj (b)"},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

// With room after them the plain numbers are read in line by the content
// loop, and every other form by the number reader: each spelling must come
// out as the number reader gives it, of the same kind and value, before white
// space and before a delimiter.
TEST(ContentTokens, NumbersReadInLineAsTheNumberReaderGivesThem) {
    const std::string_view spellings[] = {
        "0",
        "7",
        "42",
        "-17",
        "+5",
        "3.25",
        ".5",
        "-.5",
        "5.",
        "007",
        "-0",
        "-",
        ".",
        "-0.000",
        "9.62500000",
        "0.500000000",
        "123456789012345678",
        "-123456789012345678",
        "1234567890123456789",
        "0.12345678901234567",
        "12345678.12345678",
        "1234567890123456.5",
        "99999999999999999999.5",
        "12.5-3",
        "5--3-",
        "1.5-3",
        "1.",
    };
    const std::string room(48, ' ');
    for (std::string_view spelling : spellings) {
        for (std::string_view after : {" w", "/N w"}) {
            const std::string text = std::string(spelling) + std::string(after) + room;
            byte_reader::Reader reader(as_bytes(std::string_view(text)));
            const auto expected = object::number::read_number(reader);
            ASSERT_TRUE(expected) << spelling;
            UntypedIter it(SharedBytes::copy_of(text));
            const auto ins = it.next();
            ASSERT_TRUE(ins) << spelling;
            EXPECT_EQ(ins->op.view(), "w") << spelling;
            ASSERT_GE(ins->operands.size(), 1u) << spelling;
            const object::Number* got = ins->operands[0].as_number();
            ASSERT_NE(got, nullptr) << spelling;
            EXPECT_EQ(got->is_integer(), expected->is_integer()) << spelling;
            EXPECT_EQ(got->as_f64(), expected->as_f64()) << spelling;
            EXPECT_EQ(std::signbit(got->as_f64()), std::signbit(expected->as_f64())) << spelling;
        }
    }
}

TEST(ContentTokens, ByteThatBeginsNoTokenEndsTheContentWithAWarning) {
    for (std::string_view text : {"1 2 ) 3 4 m", "q ] Q", "q } Q", "q > Q", "q { Q"}) {
        ScopedCapture cap;
        const std::string got = tokens(text);
        EXPECT_TRUE(got.empty() || got == "q") << text;
        EXPECT_EQ(cap->count("failed to read operator in content stream"), 1u) << text;
    }
}

TEST(ContentTokens, NestedArraysAndDictionariesAsOperands) {
    EXPECT_EQ(tokens("[1 [2 [3 <</X [4]>>]] (x) /N <<>>] d"), "d [1 [2 [3 <</X [4]>>]] (x) /N <<>>]");
    EXPECT_EQ(tokens("/Span <</MCID 3 /A [true false null] /D <</E 1>>>> BDC EMC"),
              "BDC /Span <</MCID 3 /A [true false null] /D <</E 1>>>> | EMC");
    // In content, N G R inside a dictionary is two numbers and a word.
    EXPECT_EQ(tokens("/P <</R 1 0 R>> BDC"), "BDC /P <</R 1 0 R>>");

    // 255 levels around a number are read; one more is refused and, as an
    // array cannot be an operator, ends the content.
    EXPECT_EQ(tokens(nested(255, "1") + " TJ Q"), "TJ " + nested(255, "1") + " | Q");
    ScopedCapture cap;
    EXPECT_EQ(tokens("q " + nested(256, "1") + " TJ Q"), "q");
    EXPECT_TRUE(cap->contains("Inline object nesting depth exceeds 256, aborting skip"));
}

TEST(ContentInlineImages, DataEndsByCountByAscii85EndOrBySearch) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        // A computed count wins over anything in the data, "EI" included.
        {"gray count", "BI /W 2 /H 2 /CS /G /BPC 8 ID EI\xff\x00 EI Q"sv, "BI image<EI\xff\x00> | Q"sv},
        {"rgb 4 bits", "BI /W 2 /H 2 /CS /DeviceRGB /BPC 4 ID 123456 EI Q", "BI image<123456> | Q"},
        {"mask ignores BPC", "BI /IM true /W 10 /H 3 /BPC 7 ID abcdef EI Q", "BI image<abcdef> | Q"},
        {"long keys", "BI /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 ID wxyz EI Q",
         "BI image<wxyz> | Q"},
        // The end marker after a count is passed over without a look.
        {"marker not compared", "BI /W 1 /H 1 /CS /G ID z XX Q", "BI image<z> | Q"},
        {"CR LF after ID", "BI /W 1 /H 1 /CS /G ID\r\nz EI Q", "BI image<z> | Q"},
        // Operands before "BI" stay in front of the image.
        {"operands kept", "1 2 BI /W 1 /H 1 /CS /G ID z EI", "BI 1 2 image<z>"},
        {"escaped BI", "B#49 /W 1 /H 1 /CS /G ID z EI Q", "BI image<z> | Q"},
        // A resource colour space gives no count: the end is searched for, and
        // white space before "EI" belongs to the data.
        {"searched", "BI /W 2 /H 2 /CS /Cs1 ID abcd EI Q", "BI image<abcd > | Q"},
        {"count beyond data", "BI /W 100 /H 100 /CS /G ID ab EI Q", "BI image<ab > | Q"},
        {"ascii85", "BI /W 9 /H 9 /F /A85 ID 9jqo^~>\nEI Q", "BI image<9jqo^~>> | Q"},
        {"ascii85 in array", "BI /Filter [/ASCII85Decode /Fl] ID ab~>  EI", "BI image<ab~>>"},
        // "~>" counts only when "EI" and then white space or the end follow.
        {"ascii85 false ends", "BI /F /A85 ID a~>EIx b~> c ~> EI Q", "BI image<a~>EIx b~> c ~>> | Q"},
        // Without a proper ASCII85 end the search takes over.
        {"ascii85 no end", "BI /F /A85 ID ab~> EIQ", "BI image<ab~> > | Q"},
        // A candidate followed by another inline image stands, even though a
        // later "EI" is followed by bytes that would reject it.
        {"next image", "BI /F /Fl ID xxEI Q BI /W 1 /H 1 ID \xff EI", "BI image<xx> | Q | BI image<\xff >"},
    };
    for (const auto& c : cases) {
        ScopedCapture cap;
        EXPECT_EQ(tokens(c.text), c.expected) << c.name;
    }
}

TEST(ContentInlineImages, FalseEndInsideBinaryDataIsRejected) {
    // The first "EI" is followed by bytes of 0x80 and above before the next
    // "EI": it cannot be the end.
    EXPECT_EQ(tokens("BI /F /Fl ID \x80\x81"
                     "EI\x90\x91 more\xff EI Q"),
              "BI image<\x80\x81"
              "EI\x90\x91 more\xff > | Q");
}

TEST(ContentInlineImages, FalseEndInAsciiDataNeedsContentAfterIt) {
    // After the first candidate come only three instructions and no text.
    EXPECT_EQ(tokens("BI /F /Fl ID abEIcd EI Q"), "BI image<abEIcd > | Q");
    // Text shown after it makes it plausible.
    EXPECT_EQ(tokens("BI /F /Fl ID abEIcd EI BT (x) Tj ET"), "BI image<ab> | cd | EI | BT | Tj (x) | ET");
    // So does a 21st instruction: the two "EI" words and nineteen more.
    std::string many = "BI /F /Fl ID abEIcd EI";
    for (int i = 0; i < 19; ++i) many += " q";
    EXPECT_TRUE(tokens(many).starts_with("BI image<ab> | cd | EI | q"));
    // One fewer leaves twenty instructions: rejected.
    std::string fewer = "BI /F /Fl ID abEIcd EI";
    for (int i = 0; i < 18; ++i) fewer += " q";
    EXPECT_TRUE(tokens(fewer).starts_with("BI image<abEIcd > | q"));
}

TEST(ContentInlineImages, PathOperatorThatCannotBeReadEndsTheCheck) {
    // After the candidate: "EI", then "m" with one operand, which says the
    // bytes are not content, then text that the check must not see.
    EXPECT_EQ(tokens("BI /F /Fl ID abEI EI 1 m BT (x) Tj ET EI Q"), "BI image<abEI EI 1 m BT (x) Tj ET > | Q");
}

TEST(ContentInlineImages, BrokenImagesEndTheContentOrLoseOnlyTheImage) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        // "ID" must be followed by one white-space byte (NUL does not count).
        {"data right after ID", "q BI /W 1 /H 1 /CS /G IDz EI Q", "q"},
        {"NUL after ID", "q BI /W 1 /H 1 /CS /G ID\0z EI Q"sv, "q"},
        // The dictionary takes keys and values only, up to "ID".
        {"stray item", "q BI /W 1 2 /H 1 ID z EI Q", "q"},
        {"no ID", "q BI /W 1 /H 1", "q"},
        {"bad value", "q BI /W (1 ID z EI Q", "q"},
        // No "EI" at all: "BI" without its image, then the last byte once more.
        {"missing EI", "q BI /F /Fl ID abc", "q | BI | c"},
        {"missing EI, one data byte", "BI /F /Fl ID x", "BI | x"},
        {"missing EI, no data", "BI /F /Fl ID ", "BI"},
    };
    for (const auto& c : cases) {
        ScopedCapture cap;
        EXPECT_EQ(tokens(c.text), c.expected) << c.name;
    }
}

TEST(ContentInlineImages, EndChecksNestOnlyToABoundedDepth) {
    // Every check reads the content after its candidate, which begins with
    // another image whose end needs a check of its own: unbounded, this
    // recursion would exhaust the stack.
    std::string text = "BI /F /Fl ID x";
    for (int i = 0; i < 20000; ++i) text += " EI BI /F /Fl ID x";
    text += " EI Q";
    ScopedCapture cap;
    UntypedIter it(SharedBytes::copy_of(text));
    auto first = it.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->op, "BI");
    ASSERT_EQ(first->operands.size(), 1u);
    EXPECT_NE(first->operands[0].as_stream(), nullptr);
    std::size_t count = 1;
    while (it.next()) ++count;
    EXPECT_GT(count, 1u);
}

TEST(ContentInlineImages, ManyFalseCandidatesCostBoundedWork) {
    // Each "EI" is followed by an unterminated string: every check would read
    // to the end of the content, quadratic in its length without a budget.
    std::string text = "BI /F /Fl ID ";
    for (int i = 0; i < 200000; ++i) text += "(EI";
    text += " EI Q";
    ScopedCapture cap;
    UntypedIter it(SharedBytes::copy_of(text));
    auto image = it.next();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->operands.size(), 1u);
    ASSERT_NE(image->operands[0].as_stream(), nullptr);
    // Once the budget is spent the next candidate is taken as the end.
    EXPECT_LT(image->operands[0].as_stream()->data().size(), text.size() - 20);
    EXPECT_TRUE(cap->contains("inline image end checks exceeded their budget, taking the next EI"));
}

TEST(ContentInlineImages, RawSizeFromTheDictionary) {
    struct Case {
        std::string_view dict;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"/W 2 /H 2 /CS /G /BPC 8", 4},
        {"/W 2 /H 2 /CS /I", 4},
        {"/W 2 /H 2 /CS /DeviceRGB /BPC 4", 6},
        {"/W 3 /H 1 /CS /RGB /BPC 1", 2},
        {"/W 1 /H 1 /CS /CMYK", 4},
        {"/Width 1 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16", 4},
        {"/W 2 /Width 5 /H 1 /CS /G", 2},
        {"/IM true /W 10 /H 3 /BPC 7", 6},
        {"/ImageMask true /W 9 /H 2", 4},
        // The short key decides when it is present.
        {"/IM false /ImageMask true /W 9 /H 2 /CS /G", 18},
        {"/W 2.9 /H 2 /CS /G", 4},
        {"/W -3 /H 2 /CS /G", 0},
        {"/W 2 /CS /G", std::nullopt},
        {"/W 2 /H 2", std::nullopt},
        {"/W 2 /H 2 /CS /Lab", std::nullopt},
        {"/W 2 /H 2 /CS [/Indexed /RGB 1 <000000FFFFFF>]", std::nullopt},
        {"/W 2 /H 2 /CS /G /F /Fl", std::nullopt},
        {"/W 2 /H 2 /CS /G /Filter []", std::nullopt},
        // Beyond 64 bits: no count rather than a wrapped one.
        {"/W 9223372036854775807 /H 9223372036854775807 /CS /CMYK /BPC 16", std::nullopt},
        {"/IM true /W 100000000000000000000000 /H 100000000000000000000", std::nullopt},
    };
    for (const auto& c : cases) {
        const SharedBytes bytes = SharedBytes::copy_of(std::string(c.dict) + " ID ");
        byte_reader::Reader reader(bytes);
        auto dict = reader::read_without_context<object::dict::InlineImageDict>(reader);
        ASSERT_TRUE(dict) << c.dict;
        EXPECT_EQ(content::compute_raw_inline_image_size(dict->dict), c.size) << c.dict;
    }
}

TEST(ContentInlineImages, Ascii85EndFromTheDictionary) {
    struct Case {
        std::string_view dict;
        std::string_view data;
        std::optional<std::pair<std::size_t, std::size_t>> end;
    } cases[] = {
        {"/F /A85", "ab~>\nEI Q", std::pair<std::size_t, std::size_t>(4, 7)},
        {"/F /A85", "ab~>EI", std::pair<std::size_t, std::size_t>(4, 6)},
        {"/F [/A85]", "~> EI", std::pair<std::size_t, std::size_t>(2, 5)},
        {"/Filter /ASCII85Decode", "~>~> EI\t", std::pair<std::size_t, std::size_t>(4, 7)},
        {"/F /A85", "ab~>EIQ", std::nullopt},
        {"/F /A85", "~", std::nullopt},
        {"/F /AHx", "ab~> EI", std::nullopt},
        {"/F [1 /A85]", "ab~> EI", std::nullopt},
        {"/W 1", "ab~> EI", std::nullopt},
    };
    for (const auto& c : cases) {
        const SharedBytes bytes = SharedBytes::copy_of(std::string(c.dict) + " ID ");
        byte_reader::Reader reader(bytes);
        auto dict = reader::read_without_context<object::dict::InlineImageDict>(reader);
        ASSERT_TRUE(dict) << c.dict;
        EXPECT_EQ(content::find_a85_inline_image_end(as_bytes(c.data), dict->dict), c.end) << c.dict << c.data;
    }
}

TEST(ContentInlineImages, ValuesOutliveTheIteratorAndTheCallersBuffer) {
    std::optional<Instruction> image;
    std::optional<Instruction> shown;
    {
        std::string text = "BI /W 2 /H 1 /CS /G /D [1 0] ID \x01\x02 EI [(kept) 5] TJ";
        UntypedIter it(SharedBytes::copy_of(text));
        image = it.next();
        shown = it.next();
        text.assign(text.size(), 'x');
    }
    ASSERT_TRUE(image && shown);
    const auto* stream = image->operands[0].as_stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(as_text(stream->data().bytes()), "\x01\x02");
    EXPECT_EQ(stream->dict().get<object::Array>("D")->iter<int>().collect(), (std::vector<int>{1, 0}));
    auto elements = shown->operands[0].as_array()->iter<Object>().collect();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].as_string()->view(), "kept");
}

TEST(ContentTokens, OperatorTokenRead) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> op;
        std::size_t offset;
    } cases[] = {
        {"Tj(x)", "Tj", 2},         {"B#49 /W", "BI", 4},     {"d0\n", "d0", 2},
        {"/Name", std::nullopt, 0}, {"[1]", std::nullopt, 0}, {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const SharedBytes bytes = SharedBytes::copy_of(c.text);
        byte_reader::Reader reader(bytes);
        auto op = reader::read_without_context<content::Operator>(reader);
        ASSERT_EQ(op.has_value(), c.op.has_value()) << c.text;
        if (op) {
            EXPECT_EQ(op->view(), *c.op) << c.text;
        }
        EXPECT_EQ(reader.offset(), c.offset) << c.text;
    }
    EXPECT_EQ(fmt::format("{}", content::Operator::from_bytes("\xff")), "{non-ascii key}");
}

}  // namespace content_test
