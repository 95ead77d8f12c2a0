// Typed content operators: one record per PDF content operator, its operands
// converted to the types the operator needs.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "pdf_syntax/content/instruction.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::content::ops {

using object::Array;
using object::Name;
using object::Number;
using object::Object;
using object::Stream;
using object::String;

// Every record carries its operator bytes and converts the operand stack of
// one instruction: the last n operands when it takes n of them, each of exactly
// the required kind. A record that cannot be built logs why and gives none.
// Messages go to the target "pdf_syntax::content::ops".
template <class T>
concept OperatorTrait = requires(const Stack& stack) {
    { T::OPERATOR } -> std::convertible_to<std::string_view>;
    { T::from_stack(stack) } -> std::same_as<std::optional<T>>;
};

// The record has no fields: which alternative the variant holds is all it tells. Unknown operators
// come back as Fallback, so a consumer that wants to tolerate them quietly between BX and EX must
// track the section itself.
struct BeginCompatibility {
    static constexpr std::string_view OPERATOR = "BX";
    static std::optional<BeginCompatibility> from_stack(const Stack& stack);
};
struct EndCompatibility {
    static constexpr std::string_view OPERATOR = "EX";
    static std::optional<EndCompatibility> from_stack(const Stack& stack);
};
// The typed reader keeps no count of q against Q. A consumer with a state stack must itself handle
// a Q that has no q before it and a q left open at the end.
struct SaveState {
    static constexpr std::string_view OPERATOR = "q";
    static std::optional<SaveState> from_stack(const Stack& stack);
};
struct RestoreState {
    static constexpr std::string_view OPERATOR = "Q";
    static std::optional<RestoreState> from_stack(const Stack& stack);
};
// The six numbers keep their operand order. With "2 0 0 3 10 20 cm" the point (1, 1) maps to
// (2+10, 3+20) = (12, 23). With a seventh number in front, the last six still count. The matrix is
// combined with the current one, where Tm replaces its matrix.
struct Transform {
    static constexpr std::string_view OPERATOR = "cm";
    Number a;
    Number b;
    Number c;
    Number d;
    Number e;
    Number f;
    static std::optional<Transform> from_stack(const Stack& stack);
};
struct LineWidth {
    static constexpr std::string_view OPERATOR = "w";
    Number width;
    static std::optional<LineWidth> from_stack(const Stack& stack);
};
struct LineCap {
    static constexpr std::string_view OPERATOR = "J";
    // PDF defines 0 (butt), 1 (round) and 2 (projecting square), but the field's type admits any
    // number, so check the range before turning it into an enum.
    Number cap;
    static std::optional<LineCap> from_stack(const Stack& stack);
};
struct LineJoin {
    static constexpr std::string_view OPERATOR = "j";
    // PDF defines 0 (miter), 1 (round) and 2 (bevel); as with the cap, the type does not limit the
    // value to these.
    Number join;
    static std::optional<LineJoin> from_stack(const Stack& stack);
};
struct MiterLimit {
    static constexpr std::string_view OPERATOR = "M";
    // A ratio of miter length to line width, not a length. The ratio is 1/sin(angle/2), so a limit
    // of 10 turns joins sharper than about 11.5 degrees into bevels.
    Number limit;
    static std::optional<MiterLimit> from_stack(const Stack& stack);
};
struct DashPattern {
    static constexpr std::string_view OPERATOR = "d";
    // Kept as an array object, so its elements are not typed as numbers here and the consumer must
    // check each one. An empty array means a solid line.
    Array array;
    // The distance into the pattern at which the line starts: "[3 2] 1 d" draws 2 units, skips 2,
    // then draws 3.
    Number phase;
    static std::optional<DashPattern> from_stack(const Stack& stack);
};
struct RenderingIntent {
    static constexpr std::string_view OPERATOR = "ri";
    Name intent;
    static std::optional<RenderingIntent> from_stack(const Stack& stack);
};
struct FlatnessTolerance {
    static constexpr std::string_view OPERATOR = "i";
    Number tolerance;
    static std::optional<FlatnessTolerance> from_stack(const Stack& stack);
};
struct SetGraphicsState {
    static constexpr std::string_view OPERATOR = "gs";
    // Just the key into the ExtGState resources. This record has no access to resources, so a key
    // that names nothing shows up only when the consumer looks it up.
    Name name;
    static std::optional<SetGraphicsState> from_stack(const Stack& stack);
};
// When its operands do not convert, TypedIter skips the instruction and gives no Fallback. The
// consumer then sees the following segments continue from whatever current point it had before.
struct MoveTo {
    static constexpr std::string_view OPERATOR = "m";
    Number x;
    Number y;
    static std::optional<MoveTo> from_stack(const Stack& stack);
};
struct LineTo {
    static constexpr std::string_view OPERATOR = "l";
    Number x;
    Number y;
    static std::optional<LineTo> from_stack(const Stack& stack);
};
// The curve starts at the current point, which is not an operand and not in the record, so the
// consumer must keep track of that point.
struct CubicTo {
    static constexpr std::string_view OPERATOR = "c";
    Number x1;
    Number y1;
    Number x2;
    Number y2;
    Number x3;
    Number y3;
    static std::optional<CubicTo> from_stack(const Stack& stack);
};
// Four numbers instead of six: the first control point is the current point, which the consumer
// has to fill in, hence no x1 and y1.
struct CubicStartTo {
    static constexpr std::string_view OPERATOR = "v";
    Number x2;
    Number y2;
    Number x3;
    Number y3;
    static std::optional<CubicStartTo> from_stack(const Stack& stack);
};
// Here the second control point coincides with the end point, so x3 and y3 serve for both and
// there is no x2 and y2.
struct CubicEndTo {
    static constexpr std::string_view OPERATOR = "y";
    Number x1;
    Number y1;
    Number x3;
    Number y3;
    static std::optional<CubicEndTo> from_stack(const Stack& stack);
};
// It takes no operands that could fail to convert, which is why "h" is not among the path
// operators TypedIter can skip.
struct ClosePath {
    static constexpr std::string_view OPERATOR = "h";
    static std::optional<ClosePath> from_stack(const Stack& stack);
};
// Width and height may be negative, so x and y need not be the lower left corner: "10 20 -5 8 re"
// covers x from 5 to 10 and y from 20 to 28.
struct RectPath {
    static constexpr std::string_view OPERATOR = "re";
    Number x;
    Number y;
    Number width;
    Number height;
    static std::optional<RectPath> from_stack(const Stack& stack);
};
struct StrokePath {
    static constexpr std::string_view OPERATOR = "S";
    static std::optional<StrokePath> from_stack(const Stack& stack);
};
// Equivalent to "h S". Only the case of the letter separates it from "S", so operator bytes must
// be compared exactly.
struct CloseAndStrokePath {
    static constexpr std::string_view OPERATOR = "s";
    static std::optional<CloseAndStrokePath> from_stack(const Stack& stack);
};
struct FillPathNonZero {
    static constexpr std::string_view OPERATOR = "f";
    static std::optional<FillPathNonZero> from_stack(const Stack& stack);
};
// Paints the same as "f" but is an alternative of its own in the variant, so a consumer must
// handle both types or lose these fills.
struct FillPathNonZeroCompatibility {
    static constexpr std::string_view OPERATOR = "F";
    static std::optional<FillPathNonZeroCompatibility> from_stack(const Stack& stack);
};
// The star is neither white space nor a delimiter, so the tokenizer's longest run takes "f*" as
// one operator and not as "f" with something after it.
struct FillPathEvenOdd {
    static constexpr std::string_view OPERATOR = "f*";
    static std::optional<FillPathEvenOdd> from_stack(const Stack& stack);
};
struct FillAndStrokeNonZero {
    static constexpr std::string_view OPERATOR = "B";
    static std::optional<FillAndStrokeNonZero> from_stack(const Stack& stack);
};
struct FillAndStrokeEvenOdd {
    static constexpr std::string_view OPERATOR = "B*";
    static std::optional<FillAndStrokeEvenOdd> from_stack(const Stack& stack);
};
// Equivalent to "h B": the open subpath is closed before filling and stroking.
struct CloseFillAndStrokeNonZero {
    static constexpr std::string_view OPERATOR = "b";
    static std::optional<CloseFillAndStrokeNonZero> from_stack(const Stack& stack);
};
struct CloseFillAndStrokeEvenOdd {
    static constexpr std::string_view OPERATOR = "b*";
    static std::optional<CloseFillAndStrokeEvenOdd> from_stack(const Stack& stack);
};
// Drops the path without painting it. After "W" or "W*" this is the usual way to clip without
// drawing, so a consumer must still apply a pending clip here.
struct EndPath {
    static constexpr std::string_view OPERATOR = "n";
    static std::optional<EndPath> from_stack(const Stack& stack);
};
// The clip does not change at this operator but after the next path-painting operator or "n". The
// consumer has to remember the request and its fill rule until then.
struct ClipNonZero {
    static constexpr std::string_view OPERATOR = "W";
    static std::optional<ClipNonZero> from_stack(const Stack& stack);
};
struct ClipEvenOdd {
    static constexpr std::string_view OPERATOR = "W*";
    static std::optional<ClipEvenOdd> from_stack(const Stack& stack);
};
// The name is a device space or a key into the ColorSpace resources. Selecting a space also resets
// the stroking colour to that space's initial value, so an old colour must not be carried over.
struct ColorSpaceStroke {
    static constexpr std::string_view OPERATOR = "CS";
    Name name;
    static std::optional<ColorSpaceStroke> from_stack(const Stack& stack);
};
struct ColorSpaceNonStroke {
    static constexpr std::string_view OPERATOR = "cs";
    Name name;
    static std::optional<ColorSpaceNonStroke> from_stack(const Stack& stack);
};
struct StrokeColor {
    static constexpr std::string_view OPERATOR = "SC";
    // The right number of components depends on the current colour space, which the record does
    // not know; the consumer has to compare the counts. More than six components move the list to
    // the heap.
    NumberList components;
    static std::optional<StrokeColor> from_stack(const Stack& stack);
};
struct StrokeColorNamed {
    static constexpr std::string_view OPERATOR = "SCN";
    NumberList components;
    // "/P1 SCN" gives no components and the pattern P1, "0.2 0.5 /P1 SCN" gives two components and
    // P1, and "1 0 0 SCN" gives three components and no pattern.
    std::optional<Name> pattern;
    static std::optional<StrokeColorNamed> from_stack(const Stack& stack);
};
struct NonStrokeColor {
    static constexpr std::string_view OPERATOR = "sc";
    NumberList components;
    static std::optional<NonStrokeColor> from_stack(const Stack& stack);
};
struct NonStrokeColorNamed {
    static constexpr std::string_view OPERATOR = "scn";
    NumberList components;
    std::optional<Name> pattern;
    static std::optional<NonStrokeColorNamed> from_stack(const Stack& stack);
};
// Selects the DeviceGray space as well as the colour, so a consumer must update both; otherwise a
// later "SC" would be read in the old space.
struct StrokeColorDeviceGray {
    static constexpr std::string_view OPERATOR = "G";
    Number gray;
    static std::optional<StrokeColorDeviceGray> from_stack(const Stack& stack);
};
struct NonStrokeColorDeviceGray {
    static constexpr std::string_view OPERATOR = "g";
    Number gray;
    static std::optional<NonStrokeColorDeviceGray> from_stack(const Stack& stack);
};
// The components are meant to lie between 0 and 1, but the Number type does not hold them to that
// range.
struct StrokeColorDeviceRgb {
    static constexpr std::string_view OPERATOR = "RG";
    Number r;
    Number g;
    Number b;
    static std::optional<StrokeColorDeviceRgb> from_stack(const Stack& stack);
};
struct NonStrokeColorDeviceRgb {
    static constexpr std::string_view OPERATOR = "rg";
    Number r;
    Number g;
    Number b;
    static std::optional<NonStrokeColorDeviceRgb> from_stack(const Stack& stack);
};
struct StrokeColorCmyk {
    static constexpr std::string_view OPERATOR = "K";
    Number c;
    Number m;
    Number y;
    Number k;
    static std::optional<StrokeColorCmyk> from_stack(const Stack& stack);
};
struct NonStrokeColorCmyk {
    static constexpr std::string_view OPERATOR = "k";
    Number c;
    Number m;
    Number y;
    Number k;
    static std::optional<NonStrokeColorCmyk> from_stack(const Stack& stack);
};
// Fills the current clip region directly and uses no path. The name is a key into the Shading
// resources.
struct Shading {
    static constexpr std::string_view OPERATOR = "sh";
    Name name;
    static std::optional<Shading> from_stack(const Stack& stack);
};
// The name does not tell whether the XObject is an image or a form; that is known only once the
// consumer has looked it up in the resources.
struct XObject {
    static constexpr std::string_view OPERATOR = "Do";
    Name name;
    static std::optional<XObject> from_stack(const Stack& stack);
};
// Unlike other operators, its operand follows it in the content. On "BI" the tokenizer reads the
// dictionary and data and pushes them as one stream, so from_stack finds an operand as usual and
// the image arrives as a single instruction.
struct InlineImage {
    static constexpr std::string_view OPERATOR = "BI";
    Stream stream;
    static std::optional<InlineImage> from_stack(const Stack& stack);
};
struct CharacterSpacing {
    static constexpr std::string_view OPERATOR = "Tc";
    Number spacing;
    static std::optional<CharacterSpacing> from_stack(const Stack& stack);
};
struct WordSpacing {
    static constexpr std::string_view OPERATOR = "Tw";
    Number spacing;
    static std::optional<WordSpacing> from_stack(const Stack& stack);
};
struct HorizontalScaling {
    static constexpr std::string_view OPERATOR = "Tz";
    // A percentage, with 100 as normal width: 50 makes glyphs half as wide, so divide by 100
    // before using it as a factor.
    Number scale;
    static std::optional<HorizontalScaling> from_stack(const Stack& stack);
};
struct TextLeading {
    static constexpr std::string_view OPERATOR = "TL";
    Number leading;
    static std::optional<TextLeading> from_stack(const Stack& stack);
};
// "/F1 12 Tf" gives a name and then a number. The name makes the stack switch to objects, so the
// 12 is stored as an object too and is not found through kept_numbers().
struct TextFont {
    static constexpr std::string_view OPERATOR = "Tf";
    Name font;
    Number size;
    static std::optional<TextFont> from_stack(const Stack& stack);
};
struct TextRenderingMode {
    static constexpr std::string_view OPERATOR = "Tr";
    // PDF defines 0 to 7. Mode 3 shows nothing yet still advances the text position, and 4 to 7
    // add the glyphs to the clip.
    Number mode;
    static std::optional<TextRenderingMode> from_stack(const Stack& stack);
};
struct TextRise {
    static constexpr std::string_view OPERATOR = "Ts";
    Number rise;
    static std::optional<TextRise> from_stack(const Stack& stack);
};
struct BeginText {
    static constexpr std::string_view OPERATOR = "BT";
    static std::optional<BeginText> from_stack(const Stack& stack);
};
struct EndText {
    static constexpr std::string_view OPERATOR = "ET";
    static std::optional<EndText> from_stack(const Stack& stack);
};
// The offset counts from the start of the current line, not from the end of the last glyph shown.
// With exactly two numbers, advance_quick reports QuickOp::NextLine and builds no record, so a
// change in handling belongs in both paths. "9 1 2 Td" has three operands, so it comes as this
// record, with 1 and 2.
struct NextLine {
    static constexpr std::string_view OPERATOR = "Td";
    Number tx;
    Number ty;
    static std::optional<NextLine> from_stack(const Stack& stack);
};
// Also sets the leading to the negated second operand: "0 -14 TD" moves down 14 and leaves a
// leading of 14 for later "T*" operators.
struct NextLineAndSetLeading {
    static constexpr std::string_view OPERATOR = "TD";
    Number tx;
    Number ty;
    static std::optional<NextLineAndSetLeading> from_stack(const Stack& stack);
};
// Replaces the text matrix and the line matrix instead of multiplying into them. Its plain
// six-number form also arrives as QuickOp::SetTextMatrix from advance_quick.
struct SetTextMatrix {
    static constexpr std::string_view OPERATOR = "Tm";
    Number a;
    Number b;
    Number c;
    Number d;
    Number e;
    Number f;
    static std::optional<SetTextMatrix> from_stack(const Stack& stack);
};
struct NextLineUsingLeading {
    static constexpr std::string_view OPERATOR = "T*";
    static std::optional<NextLineUsingLeading> from_stack(const Stack& stack);
};
// A lone string operand comes as QuickOp::ShowText from advance_quick, to be read with
// string_at(0); this record covers the other walks and forms.
struct ShowText {
    static constexpr std::string_view OPERATOR = "Tj";
    String text;
    static std::optional<ShowText> from_stack(const Stack& stack);
};
// Acts as "T*" followed by "Tj", so the line move must come before the string is shown. There is
// no quick form for it.
struct NextLineAndShowText {
    static constexpr std::string_view OPERATOR = "'";
    String text;
    static std::optional<NextLineAndShowText> from_stack(const Stack& stack);
};
// Word spacing comes first: "2 0.5 (Hi)" before the operator gives word spacing 2 and character
// spacing 0.5. Both stay set for later text. The stack keeps the two numbers and the string
// without making objects, with the string at index 2.
struct ShowTextWithParameters {
    static constexpr std::string_view OPERATOR = "\"";
    Number word_spacing;
    Number char_spacing;
    String text;
    static std::optional<ShowTextWithParameters> from_stack(const Stack& stack);
};
// While a record holds `elements`, the stack's use count is above one and fresh_text_array
// allocates a new TextArray instead of clearing this one. Keeping the handle is therefore what
// keeps the elements unchanged after the next instruction is read.
struct ShowTexts {
    static constexpr std::string_view OPERATOR = "TJ";
    // Numbers in it are thousandths of text space, subtracted from the position: at font size 12
    // and normal scaling, -250 moves on by 250/1000 * 12 = 3 units.
    Array array;
    // The array's elements as the tokenizer read them; none when the array
    // holds anything other than numbers and strings (then read `array`).
    std::shared_ptr<const TextArray> elements;
    static std::optional<ShowTexts> from_stack(const Stack& stack);
};
struct ColorGlyph {
    static constexpr std::string_view OPERATOR = "d0";
    Number wx;
    Number wy;
    static std::optional<ColorGlyph> from_stack(const Stack& stack);
};
// The last four numbers are the glyph's bounding box. A glyph that starts this way takes its
// colour from the text being shown, so the consumer has to ignore colour operators inside it; the
// reader still delivers them.
struct ShapeGlyph {
    static constexpr std::string_view OPERATOR = "d1";
    Number wx;
    Number wy;
    Number llx;
    Number lly;
    Number urx;
    Number ury;
    static std::optional<ShapeGlyph> from_stack(const Stack& stack);
};
// Marks a single point and opens no sequence, so no "EMC" belongs to it.
struct MarkedContentPoint {
    static constexpr std::string_view OPERATOR = "MP";
    Name tag;
    static std::optional<MarkedContentPoint> from_stack(const Stack& stack);
};
struct MarkedContentPointWithProperties {
    static constexpr std::string_view OPERATOR = "DP";
    Name tag;
    // An inline dictionary or a name that is a key into the Properties resources. It stays an
    // Object because both kinds are valid, so test the kind before use.
    Object properties;
    static std::optional<MarkedContentPointWithProperties> from_stack(const Stack& stack);
};
struct BeginMarkedContent {
    static constexpr std::string_view OPERATOR = "BMC";
    Name tag;
    static std::optional<BeginMarkedContent> from_stack(const Stack& stack);
};
// Opens a sequence just as "BMC" does. Both must go on the same nesting stack, as one closing
// operator serves them.
struct BeginMarkedContentWithProperties {
    static constexpr std::string_view OPERATOR = "BDC";
    Name tag;
    Object properties;
    static std::optional<BeginMarkedContentWithProperties> from_stack(const Stack& stack);
};
// Carries no tag, so it closes the innermost open "BMC" or "BDC", and only the consumer's own
// stack can tell which that was.
struct EndMarkedContent {
    static constexpr std::string_view OPERATOR = "EMC";
    static std::optional<EndMarkedContent> from_stack(const Stack& stack);
};

// An operator outside the table above, or one whose operands did not convert:
// a copy of its bytes.
struct Fallback {
    // A copy is needed because TypedIter reuses its one operator for each instruction. The
    // operands are not part of the record; they can be read from operands() until the next call.
    Operator op;
};

// One typed content instruction, in the order of the operator table.
using TypedInstruction = std::variant<
    BeginCompatibility, EndCompatibility, SaveState, RestoreState, Transform, LineWidth, LineCap, LineJoin, MiterLimit,
    DashPattern, RenderingIntent, FlatnessTolerance, SetGraphicsState, MoveTo, LineTo, CubicTo, CubicStartTo,
    CubicEndTo, ClosePath, RectPath, StrokePath, CloseAndStrokePath, FillPathNonZero, FillPathNonZeroCompatibility,
    FillPathEvenOdd, FillAndStrokeNonZero, FillAndStrokeEvenOdd, CloseFillAndStrokeNonZero, CloseFillAndStrokeEvenOdd,
    EndPath, ClipNonZero, ClipEvenOdd, ColorSpaceStroke, ColorSpaceNonStroke, StrokeColor, StrokeColorNamed,
    NonStrokeColor, NonStrokeColorNamed, StrokeColorDeviceGray, NonStrokeColorDeviceGray, StrokeColorDeviceRgb,
    NonStrokeColorDeviceRgb, StrokeColorCmyk, NonStrokeColorCmyk, Shading, XObject, InlineImage, CharacterSpacing,
    WordSpacing, HorizontalScaling, TextLeading, TextFont, TextRenderingMode, TextRise, BeginText, EndText, NextLine,
    NextLineAndSetLeading, SetTextMatrix, NextLineUsingLeading, ShowText, NextLineAndShowText, ShowTextWithParameters,
    ShowTexts, ColorGlyph, ShapeGlyph, MarkedContentPoint, MarkedContentPointWithProperties, BeginMarkedContent,
    BeginMarkedContentWithProperties, EndMarkedContent, Fallback>;

// The Number list and the optional pattern name of "SCN" and "scn": numbers in
// order, the last name as the pattern; none (after a warning) for any other
// kind of operand.
std::optional<std::pair<NumberList, std::optional<Name>>> scn_fn(const Stack& stack);

// Whether the instruction shows text: "Tj", the apostrophe, the double quote or "TJ".
bool shows_text(const TypedInstruction& instruction);

}  // namespace pdf_syntax::content::ops
