/*
 * Turns one content-stream operator and its stacked operands into a typed record inside a
 * TypedInstruction. Control enters at detail::convert, which empties the output, lets dispatch
 * choose the record type from the operator bytes, and then decides what a failure leaves behind: a
 * Fallback or nothing. Between the two, the convert template builds the common shapes directly and
 * hands the rest to the record's from_stack. That reads its operands through Operands or, for
 * colour operators of variable length, through all_numbers and scn_fn. Surplus operands of a
 * fixed-arity operator are logged and ignored, while a missing or mistyped one fails the record.
 */
#include "pdf_syntax/content/ops.hpp"

#include <folivane_support/log.hpp>
#include <type_traits>
#include <utility>

#include "convert.hpp"

namespace pdf_syntax::content::ops {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::content::ops";

[[gnu::cold, gnu::noinline]] void warn_wrong_length(std::size_t got, std::size_t expected, std::string_view op) {
    // The message names the operator between the two counts, so the arguments do not follow the
    // parameter order. Three operands before l give "wrong stack length 3 for operator l, expected
    // 2".
    folivane_support::log::warn(TARGET, "wrong stack length {} for operator {}, expected {}", got, op, expected);
}

// The test stays in line at every operator; only the message is a call.
[[gnu::always_inline]] inline void warn_length(const Stack& stack, std::size_t expected, std::string_view op) {
    // A mismatch is only reported here and never stops the conversion. Whether the record survives
    // depends on the operands that are actually read afterwards.
    if (stack.size() != expected) warn_wrong_length(stack.size(), expected, op);
}

// Logs the operator but not the operands. A stack that is too short therefore gives two messages
// for one instruction: the wrong length first, then this one.
void warn_conversion(std::string_view op) {
    folivane_support::log::warn(TARGET, "failed to convert operands for operator {}", op);
}

// The operands of a fixed-arity operator: the last n of the stack, taken in
// order, each of exactly the kind asked for. A missing or mismatched operand
// marks the conversion failed; the record is then discarded by `finish`.
class Operands {
public:
    // Reading starts at size minus arity, so surplus operands at the bottom are skipped: with 8 on
    // the stack and arity 6 it starts at index 2. The comparison keeps the unsigned subtraction
    // from wrapping when there are too few: with 4 and arity 6 it starts at 0, reads four, and the
    // fifth and sixth reads fail.
    Operands(const Stack& stack, std::size_t arity, std::string_view op)
        : stack_(stack), op_(op), next_(stack.size() > arity ? stack.size() - arity : 0) {
        warn_length(stack, arity, op);
    }

    // The index moves on even when the read fails, so each later operand is still taken from its
    // own position.
    Number number() {
        const std::size_t i = next_++;
        if (i < stack_.size())
            if (const Number* v = stack_.number_at(i)) return *v;
        // The default value returned after this only lets the caller finish building its record.
        // It never gets out, because finish drops the record once the flag is set.
        failed_ = true;
        return {};
    }
    // A number where a name is expected fails either way: a kept number makes take return null,
    // and a number held as an object is refused by as_name.
    Name name() {
        if (const Object* o = take())
            if (const Name* v = o->as_name()) return *v;
        failed_ = true;
        return {};
    }
    // Uses string_at on the stack instead of going through take, in the same way as number uses
    // number_at.
    String string() {
        const std::size_t i = next_++;
        if (i < stack_.size())
            if (const String* v = stack_.string_at(i)) return *v;
        failed_ = true;
        return {};
    }
    // Only the kind of the operand is checked. The elements of the array are passed on as they
    // are, whatever they hold.
    Array array() {
        if (const Object* o = take())
            if (const Array* v = o->as_array()) return *v;
        failed_ = true;
        return {};
    }
    // Any kind of object.
    Object object() {
        // The index is saved first because take advances next_, and the fallback below needs the
        // position of this same operand.
        const std::size_t i = next_;
        if (const Object* o = take()) return *o;
        // Reached in range only when take found a number kept as a number, so number_at is not
        // null here. The number is wrapped into an Object, which makes it as acceptable as any
        // other kind.
        if (i < stack_.size()) return Object(*stack_.number_at(i));
        failed_ = true;
        return {};
    }
    // Hands out a pointer instead of a copy, so the caller can test for failure and then copy the
    // stream once. The operand belongs to the stack, and the pointer must not be used after the
    // stack changes.
    const Stream* stream() {
        if (const Object* o = take())
            if (const Stream* v = o->as_stream()) return v;
        failed_ = true;
        return nullptr;
    }

    // The last step for a record: every operand must have been read before this, since a failure
    // is only noticed here. Callers pass the record as an rvalue so that T is deduced as the plain
    // record type.
    template <class T>
    std::optional<T> finish(T&& record) {
        // One warning is logged per record, however many operands failed. For 12 /F1 Tf both the
        // name and the number are mismatched, yet the message appears once.
        if (failed_) return fail<T>();
        return std::optional<T>(std::move(record));
    }
    // Also called directly when no record can be built at all, as for an inline image without its
    // stream. T must then be named by the caller, as nothing is there to deduce it from.
    template <class T>
    std::optional<T> fail() {
        warn_conversion(op_);
        return std::nullopt;
    }

private:
    // The next operand unless it is missing or a number kept as a number
    // (which no kind but a number or any object accepts).
    const Object* take() {
        // The index may run past the end on a short stack. That is harmless, because it is
        // compared with the size before each use.
        const std::size_t i = next_++;
        return i < stack_.size() ? stack_.object_at(i) : nullptr;
    }

    // Held by reference, so an Operands object must not outlive the stack it reads. In this code
    // it is a local of from_stack.
    const Stack& stack_;
    std::string_view op_;
    std::size_t next_;
    // Once set it is never cleared, so a good operand after a bad one cannot rescue the record.
    bool failed_ = false;
};

// For operators that take any count of numbers. There is no expected length to compare with, so
// the only warning is the one for operands that are not all numbers.
std::optional<NumberList> all_numbers(const Stack& stack, std::string_view op) {
    auto numbers = stack.get_all<Number>();
    if (!numbers) warn_conversion(op);
    return numbers;
}

}  // namespace

// A record without operands cannot fail: leftovers on the stack cause a warning and the record is
// returned all the same. The other operandless records below behave alike.
std::optional<BeginCompatibility> BeginCompatibility::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return BeginCompatibility{};
}

std::optional<EndCompatibility> EndCompatibility::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return EndCompatibility{};
}

std::optional<SaveState> SaveState::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return SaveState{};
}

std::optional<RestoreState> RestoreState::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return RestoreState{};
}

std::optional<Transform> Transform::from_stack(const Stack& stack) {
    Operands args(stack, 6, OPERATOR);
    // The braces matter: in a braced list the calls run from left to right, so the first field
    // gets the first operand. With parentheses the order would be unspecified and the fields could
    // be mixed up.
    Transform record{args.number(), args.number(), args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<LineWidth> LineWidth::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    LineWidth record{args.number()};
    return args.finish(std::move(record));
}

// The number is kept as written, without a check that it is an integer or a known style. Line join
// and text rendering mode are treated the same way, so range checks belong to whoever uses the
// record.
std::optional<LineCap> LineCap::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    LineCap record{args.number()};
    return args.finish(std::move(record));
}

std::optional<LineJoin> LineJoin::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    LineJoin record{args.number()};
    return args.finish(std::move(record));
}

std::optional<MiterLimit> MiterLimit::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    MiterLimit record{args.number()};
    return args.finish(std::move(record));
}

// The array comes first and the number second, as in [3 2] 0 d. An empty array is a normal value
// here and does not fail the record.
std::optional<DashPattern> DashPattern::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    DashPattern record{args.array(), args.number()};
    return args.finish(std::move(record));
}

// Any name is accepted, including one that is not a standard intent.
std::optional<RenderingIntent> RenderingIntent::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    RenderingIntent record{args.name()};
    return args.finish(std::move(record));
}

std::optional<FlatnessTolerance> FlatnessTolerance::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    FlatnessTolerance record{args.number()};
    return args.finish(std::move(record));
}

std::optional<SetGraphicsState> SetGraphicsState::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    SetGraphicsState record{args.name()};
    return args.finish(std::move(record));
}

std::optional<MoveTo> MoveTo::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    MoveTo record{args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<LineTo> LineTo::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    LineTo record{args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<CubicTo> CubicTo::from_stack(const Stack& stack) {
    Operands args(stack, 6, OPERATOR);
    CubicTo record{args.number(), args.number(), args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

// Four numbers instead of six, because the v operator uses the current point as its first control
// point. That point is not known here, so it must be supplied by the code that follows the path.
std::optional<CubicStartTo> CubicStartTo::from_stack(const Stack& stack) {
    Operands args(stack, 4, OPERATOR);
    CubicStartTo record{args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

// The counterpart for y, where the end point also serves as the second control point. The record
// holds just the four written numbers and does not repeat the end point.
std::optional<CubicEndTo> CubicEndTo::from_stack(const Stack& stack) {
    Operands args(stack, 4, OPERATOR);
    CubicEndTo record{args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<ClosePath> ClosePath::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return ClosePath{};
}

// The operands are x, y, width and height. Negative sizes are passed through unchanged.
std::optional<RectPath> RectPath::from_stack(const Stack& stack) {
    Operands args(stack, 4, OPERATOR);
    RectPath record{args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<StrokePath> StrokePath::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return StrokePath{};
}

std::optional<CloseAndStrokePath> CloseAndStrokePath::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return CloseAndStrokePath{};
}

std::optional<FillPathNonZero> FillPathNonZero::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return FillPathNonZero{};
}

// The F operator paints as f does but keeps a record type of its own, so code that handles the
// fill must cover both.
std::optional<FillPathNonZeroCompatibility> FillPathNonZeroCompatibility::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return FillPathNonZeroCompatibility{};
}

std::optional<FillPathEvenOdd> FillPathEvenOdd::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return FillPathEvenOdd{};
}

std::optional<FillAndStrokeNonZero> FillAndStrokeNonZero::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return FillAndStrokeNonZero{};
}

std::optional<FillAndStrokeEvenOdd> FillAndStrokeEvenOdd::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return FillAndStrokeEvenOdd{};
}

std::optional<CloseFillAndStrokeNonZero> CloseFillAndStrokeNonZero::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return CloseFillAndStrokeNonZero{};
}

std::optional<CloseFillAndStrokeEvenOdd> CloseFillAndStrokeEvenOdd::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return CloseFillAndStrokeEvenOdd{};
}

std::optional<EndPath> EndPath::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return EndPath{};
}

std::optional<ClipNonZero> ClipNonZero::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return ClipNonZero{};
}

std::optional<ClipEvenOdd> ClipEvenOdd::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return ClipEvenOdd{};
}

std::optional<ColorSpaceStroke> ColorSpaceStroke::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    ColorSpaceStroke record{args.name()};
    return args.finish(std::move(record));
}

std::optional<ColorSpaceNonStroke> ColorSpaceNonStroke::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    ColorSpaceNonStroke record{args.name()};
    return args.finish(std::move(record));
}

std::optional<StrokeColorDeviceGray> StrokeColorDeviceGray::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    StrokeColorDeviceGray record{args.number()};
    return args.finish(std::move(record));
}

std::optional<NonStrokeColorDeviceGray> NonStrokeColorDeviceGray::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    NonStrokeColorDeviceGray record{args.number()};
    return args.finish(std::move(record));
}

std::optional<StrokeColorDeviceRgb> StrokeColorDeviceRgb::from_stack(const Stack& stack) {
    Operands args(stack, 3, OPERATOR);
    StrokeColorDeviceRgb record{args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<NonStrokeColorDeviceRgb> NonStrokeColorDeviceRgb::from_stack(const Stack& stack) {
    Operands args(stack, 3, OPERATOR);
    NonStrokeColorDeviceRgb record{args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<StrokeColorCmyk> StrokeColorCmyk::from_stack(const Stack& stack) {
    Operands args(stack, 4, OPERATOR);
    StrokeColorCmyk record{args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<NonStrokeColorCmyk> NonStrokeColorCmyk::from_stack(const Stack& stack) {
    Operands args(stack, 4, OPERATOR);
    NonStrokeColorCmyk record{args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<Shading> Shading::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    Shading record{args.name()};
    return args.finish(std::move(record));
}

// Only the resource name is stored. Nothing is looked up here, so a name with no matching resource
// still converts.
std::optional<XObject> XObject::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    XObject record{args.name()};
    return args.finish(std::move(record));
}

std::optional<InlineImage> InlineImage::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    const Stream* image = args.stream();
    // Without a stream there is nothing to build the record from, so this returns before the copy
    // below would dereference a null pointer.
    if (!image) return args.fail<InlineImage>();
    return InlineImage{*image};
}

std::optional<CharacterSpacing> CharacterSpacing::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    CharacterSpacing record{args.number()};
    return args.finish(std::move(record));
}

std::optional<WordSpacing> WordSpacing::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    WordSpacing record{args.number()};
    return args.finish(std::move(record));
}

std::optional<HorizontalScaling> HorizontalScaling::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    HorizontalScaling record{args.number()};
    return args.finish(std::move(record));
}

std::optional<TextLeading> TextLeading::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    TextLeading record{args.number()};
    return args.finish(std::move(record));
}

// The name must come before the number, as in /F1 12 Tf. The size may be zero or negative, since
// only its kind is checked.
std::optional<TextFont> TextFont::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    TextFont record{args.name(), args.number()};
    return args.finish(std::move(record));
}

std::optional<TextRenderingMode> TextRenderingMode::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    TextRenderingMode record{args.number()};
    return args.finish(std::move(record));
}

std::optional<TextRise> TextRise::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    TextRise record{args.number()};
    return args.finish(std::move(record));
}

std::optional<BeginText> BeginText::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return BeginText{};
}

std::optional<EndText> EndText::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return EndText{};
}

std::optional<NextLine> NextLine::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    NextLine record{args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<NextLineAndSetLeading> NextLineAndSetLeading::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    NextLineAndSetLeading record{args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<SetTextMatrix> SetTextMatrix::from_stack(const Stack& stack) {
    Operands args(stack, 6, OPERATOR);
    SetTextMatrix record{args.number(), args.number(), args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<NextLineUsingLeading> NextLineUsingLeading::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return NextLineUsingLeading{};
}

std::optional<ShowText> ShowText::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    ShowText record{args.string()};
    return args.finish(std::move(record));
}

std::optional<NextLineAndShowText> NextLineAndShowText::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    NextLineAndShowText record{args.string()};
    return args.finish(std::move(record));
}

// The two numbers are the word spacing and then the character spacing, followed by the string. The
// record only carries them; applying the spacings is left to its user.
std::optional<ShowTextWithParameters> ShowTextWithParameters::from_stack(const Stack& stack) {
    Operands args(stack, 3, OPERATOR);
    ShowTextWithParameters record{args.number(), args.number(), args.string()};
    return args.finish(std::move(record));
}

std::optional<ShowTexts> ShowTexts::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    // Both fields describe the same operand: with arity 1, array() reads index size minus 1, which
    // is also the index given to text_array_of. The empty test keeps that subtraction from
    // wrapping around. On an empty stack array() has already failed, so finish discards the record
    // together with its null pointer.
    ShowTexts record{args.array(), stack.empty() ? nullptr : stack.text_array_of(stack.size() - 1)};
    return args.finish(std::move(record));
}

std::optional<ColorGlyph> ColorGlyph::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    ColorGlyph record{args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<ShapeGlyph> ShapeGlyph::from_stack(const Stack& stack) {
    Operands args(stack, 6, OPERATOR);
    ShapeGlyph record{args.number(), args.number(), args.number(), args.number(), args.number(), args.number()};
    return args.finish(std::move(record));
}

std::optional<MarkedContentPoint> MarkedContentPoint::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    MarkedContentPoint record{args.name()};
    return args.finish(std::move(record));
}

std::optional<MarkedContentPointWithProperties> MarkedContentPointWithProperties::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    // The second operand is read with object() because it may be an inline dictionary or a name
    // that refers to a property list. Other kinds, numbers included, are accepted too.
    MarkedContentPointWithProperties record{args.name(), args.object()};
    return args.finish(std::move(record));
}

std::optional<BeginMarkedContent> BeginMarkedContent::from_stack(const Stack& stack) {
    Operands args(stack, 1, OPERATOR);
    BeginMarkedContent record{args.name()};
    return args.finish(std::move(record));
}

std::optional<BeginMarkedContentWithProperties> BeginMarkedContentWithProperties::from_stack(const Stack& stack) {
    Operands args(stack, 2, OPERATOR);
    BeginMarkedContentWithProperties record{args.name(), args.object()};
    return args.finish(std::move(record));
}

std::optional<EndMarkedContent> EndMarkedContent::from_stack(const Stack& stack) {
    warn_length(stack, 0, OPERATOR);
    return EndMarkedContent{};
}
// The number of components depends on the current colour space, which is not known here, so the
// list is stored at whatever length it has.
std::optional<StrokeColor> StrokeColor::from_stack(const Stack& stack) {
    auto numbers = all_numbers(stack, OPERATOR);
    if (!numbers) return std::nullopt;
    return StrokeColor{std::move(*numbers)};
}

std::optional<NonStrokeColor> NonStrokeColor::from_stack(const Stack& stack) {
    auto numbers = all_numbers(stack, OPERATOR);
    if (!numbers) return std::nullopt;
    return NonStrokeColor{std::move(*numbers)};
}

std::optional<std::pair<NumberList, std::optional<Name>>> scn_fn(const Stack& stack) {
    // Built in place and returned by name on every path, so the list is never
    // moved (and no copy of it is made).
    std::optional<std::pair<NumberList, std::optional<Name>>> result(std::in_place);
    // The bindings refer to the pair inside result, so filling them fills the return value. They
    // must not be used after the reset below.
    auto& [numbers, pattern] = *result;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (const Number* number = stack.number_at(i)) {
            numbers.push_back(*number);
            continue;
        }
        // Not a number: the operands are objects.
        const Object& operand = *stack.object_at(i);
        if (const Name* name = operand.as_name()) {
            // A later name replaces an earlier one; numbers after it still count.
            pattern = *name;
        } else {
            folivane_support::log::warn(TARGET, "encountered unknown object {} when parsing scn/SCN", operand);
            // Drops the numbers collected so far, so the caller sees a failure and never a partial
            // colour.
            result.reset();
            return result;
        }
    }
    return result;
}

std::optional<StrokeColorNamed> StrokeColorNamed::from_stack(const Stack& stack) {
    auto parts = scn_fn(stack);
    if (!parts) {
        // This comes on top of the warning from scn_fn: the first names the offending object, this
        // one the operator it belonged to.
        warn_conversion(OPERATOR);
        return std::nullopt;
    }
    return StrokeColorNamed{std::move(parts->first), std::move(parts->second)};
}

std::optional<NonStrokeColorNamed> NonStrokeColorNamed::from_stack(const Stack& stack) {
    auto parts = scn_fn(stack);
    if (!parts) {
        warn_conversion(OPERATOR);
        return std::nullopt;
    }
    return NonStrokeColorNamed{std::move(parts->first), std::move(parts->second)};
}

// Looks at the record type only, so an empty string still counts as shown text. A text operator
// whose operands did not convert is held as a Fallback and gives false.
bool shows_text(const TypedInstruction& instruction) {
    return std::holds_alternative<ShowText>(instruction) || std::holds_alternative<NextLineAndShowText>(instruction) ||
           std::holds_alternative<ShowTextWithParameters>(instruction) ||
           std::holds_alternative<ShowTexts>(instruction);
}

namespace detail {

namespace {

// Selects the operators whose failure leaves no instruction at all. ClosePath is absent because
// its conversion cannot fail, so the choice would never arise for it.
template <class T>
constexpr bool IS_PATH_CONSTRUCTION =
    std::same_as<T, MoveTo> || std::same_as<T, LineTo> || std::same_as<T, CubicTo> || std::same_as<T, CubicStartTo> ||
    std::same_as<T, CubicEndTo> || std::same_as<T, RectPath>;

// How many numbers a record of numbers alone takes; zero for any other
// record (those without operands included, which take the general way).
template <class T>
constexpr std::size_t NUMBER_ARITY = 0;
// Each count below must agree with what the record's from_stack reads. A numeric record left at
// zero would still convert, only by the slower general way. Records that mix numbers with other
// kinds, or take any count of numbers, must stay at zero.
template <>
constexpr std::size_t NUMBER_ARITY<Transform> = 6;
template <>
constexpr std::size_t NUMBER_ARITY<LineWidth> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<LineCap> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<LineJoin> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<MiterLimit> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<FlatnessTolerance> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<MoveTo> = 2;
template <>
constexpr std::size_t NUMBER_ARITY<LineTo> = 2;
template <>
constexpr std::size_t NUMBER_ARITY<CubicTo> = 6;
template <>
constexpr std::size_t NUMBER_ARITY<CubicStartTo> = 4;
template <>
constexpr std::size_t NUMBER_ARITY<CubicEndTo> = 4;
template <>
constexpr std::size_t NUMBER_ARITY<RectPath> = 4;
template <>
constexpr std::size_t NUMBER_ARITY<StrokeColorDeviceGray> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<NonStrokeColorDeviceGray> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<StrokeColorDeviceRgb> = 3;
template <>
constexpr std::size_t NUMBER_ARITY<NonStrokeColorDeviceRgb> = 3;
template <>
constexpr std::size_t NUMBER_ARITY<StrokeColorCmyk> = 4;
template <>
constexpr std::size_t NUMBER_ARITY<NonStrokeColorCmyk> = 4;
template <>
constexpr std::size_t NUMBER_ARITY<CharacterSpacing> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<WordSpacing> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<HorizontalScaling> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<TextLeading> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<TextRenderingMode> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<TextRise> = 1;
template <>
constexpr std::size_t NUMBER_ARITY<NextLine> = 2;
template <>
constexpr std::size_t NUMBER_ARITY<NextLineAndSetLeading> = 2;
template <>
constexpr std::size_t NUMBER_ARITY<SetTextMatrix> = 6;
template <>
constexpr std::size_t NUMBER_ARITY<ColorGlyph> = 2;
template <>
constexpr std::size_t NUMBER_ARITY<ShapeGlyph> = 6;

// The record of numbers alone built straight from the kept numbers.
template <class T, std::size_t... I>
void emplace_numbers(const Number* numbers, std::optional<TypedInstruction>& out, std::index_sequence<I...>) {
    // Guards the arity table at compile time: a count of 3 for LineTo, which holds two numbers,
    // would not build. It also rules out extra fields, which the braces below would silently leave
    // at their defaults.
    static_assert(sizeof(T) == sizeof(Number) * sizeof...(I), "a record of numbers alone, in their order");
    // Expands to one element per index, so LineTo becomes LineTo{numbers[0], numbers[1]}. The
    // caller must have checked that the array holds at least that many.
    out.emplace(std::in_place_type<T>, T{numbers[I]...});
}

// Tries a shortcut suited to the record type and otherwise falls through to from_stack, where all
// warnings are raised. A shortcut may therefore only accept input that from_stack would convert
// silently. On failure `out` is not touched, so it must be empty on entry.
template <OperatorTrait T>
Outcome convert(const Stack& stack, std::optional<TypedInstruction>& out) {
    // The usual instruction, exactly as many numbers as the record takes,
    // is built directly: the record's own conversion would give the same
    // values with no warning, through a checked read of each operand.
    if constexpr (NUMBER_ARITY < T >> 0) {
        // The count must match exactly. 10 20 l is built here, while 5 10 20 l goes on to
        // from_stack, which warns and uses 10 and 20. A null pointer also leads to the general
        // way.
        if (const Number* numbers = stack.kept_numbers(); numbers && stack.size() == NUMBER_ARITY<T>) {
            emplace_numbers<T>(numbers, out, std::make_index_sequence<NUMBER_ARITY<T>>());
            return Outcome::Typed;
        }
    } else if constexpr (std::is_empty_v<T>) {
        // A record without operands, given none.
        if (stack.empty()) {
            out.emplace(std::in_place_type<T>);
            return Outcome::Typed;
        }
    } else if constexpr (std::same_as<T, ShowText>) {
        // A shown string alone is copied into the instruction once.
        if (stack.size() == 1)
            if (const String* text = stack.string_at(0)) {
                out.emplace(std::in_place_type<ShowText>, ShowText{*text});
                return Outcome::Typed;
            }
    }
    if (auto record = T::from_stack(stack)) {
        out.emplace(std::in_place_type<T>, std::move(*record));
        return Outcome::Typed;
    }
    // `out` is still empty at this point, and for a path operator it stays so. The other failures
    // are given a Fallback by the caller.
    if constexpr (IS_PATH_CONSTRUCTION<T>) return Outcome::BadPath;
    return Outcome::BadOperands;
}

// Exact, case-sensitive match on the operator bytes, branching on the length,
// then the first byte, then the rest: no hashing and no allocation.
Outcome dispatch(const Stack& stack, Bytes op, std::optional<TypedInstruction>& out) {
    // Only read after the length is known, so an empty operator goes to the default case without
    // touching the pointer.
    const std::uint8_t* b = op.data();
    switch (op.size()) {
        case 1:
            switch (b[0]) {
                case '"':
                    return convert<ShowTextWithParameters>(stack, out);
                case '\'':
                    return convert<NextLineAndShowText>(stack, out);
                case 'B':
                    return convert<FillAndStrokeNonZero>(stack, out);
                case 'F':
                    return convert<FillPathNonZeroCompatibility>(stack, out);
                case 'G':
                    return convert<StrokeColorDeviceGray>(stack, out);
                case 'J':
                    return convert<LineCap>(stack, out);
                case 'K':
                    return convert<StrokeColorCmyk>(stack, out);
                case 'M':
                    return convert<MiterLimit>(stack, out);
                case 'Q':
                    return convert<RestoreState>(stack, out);
                case 'S':
                    return convert<StrokePath>(stack, out);
                case 'W':
                    return convert<ClipNonZero>(stack, out);
                case 'b':
                    return convert<CloseFillAndStrokeNonZero>(stack, out);
                case 'c':
                    return convert<CubicTo>(stack, out);
                case 'd':
                    return convert<DashPattern>(stack, out);
                case 'f':
                    return convert<FillPathNonZero>(stack, out);
                case 'g':
                    return convert<NonStrokeColorDeviceGray>(stack, out);
                case 'h':
                    return convert<ClosePath>(stack, out);
                case 'i':
                    return convert<FlatnessTolerance>(stack, out);
                case 'j':
                    return convert<LineJoin>(stack, out);
                case 'k':
                    return convert<NonStrokeColorCmyk>(stack, out);
                case 'l':
                    return convert<LineTo>(stack, out);
                case 'm':
                    return convert<MoveTo>(stack, out);
                case 'n':
                    return convert<EndPath>(stack, out);
                case 'q':
                    return convert<SaveState>(stack, out);
                case 's':
                    return convert<CloseAndStrokePath>(stack, out);
                case 'v':
                    return convert<CubicStartTo>(stack, out);
                case 'w':
                    return convert<LineWidth>(stack, out);
                case 'y':
                    return convert<CubicEndTo>(stack, out);
                default:
                    break;
            }
            // Needed after the inner switch, whose own break only leaves that switch. Without it a
            // lone T, which no case above takes, would run into the two-byte case and read b[1]
            // past its end.
            break;
        case 2:
            switch (b[0]) {
                case 'B':
                    if (b[1] == 'X') return convert<BeginCompatibility>(stack, out);
                    if (b[1] == '*') return convert<FillAndStrokeEvenOdd>(stack, out);
                    // The image has to arrive as a single stream operand, so its dictionary and
                    // data must have been put together before this call.
                    if (b[1] == 'I') return convert<InlineImage>(stack, out);
                    if (b[1] == 'T') return convert<BeginText>(stack, out);
                    // A known first byte with an unknown second one, such as BQ, ends up here and
                    // is reported as Unknown.
                    break;
                case 'C':
                    if (b[1] == 'S') return convert<ColorSpaceStroke>(stack, out);
                    break;
                case 'D':
                    if (b[1] == 'o') return convert<XObject>(stack, out);
                    if (b[1] == 'P') return convert<MarkedContentPointWithProperties>(stack, out);
                    break;
                case 'E':
                    if (b[1] == 'X') return convert<EndCompatibility>(stack, out);
                    if (b[1] == 'T') return convert<EndText>(stack, out);
                    break;
                case 'M':
                    if (b[1] == 'P') return convert<MarkedContentPoint>(stack, out);
                    break;
                case 'R':
                    if (b[1] == 'G') return convert<StrokeColorDeviceRgb>(stack, out);
                    break;
                case 'S':
                    if (b[1] == 'C') return convert<StrokeColor>(stack, out);
                    break;
                case 'T':
                    // The second byte is case-sensitive and changes the operator: Td is NextLine
                    // while TD is NextLineAndSetLeading, and Tj takes a string while TJ takes an
                    // array.
                    if (b[1] == 'c') return convert<CharacterSpacing>(stack, out);
                    if (b[1] == 'w') return convert<WordSpacing>(stack, out);
                    if (b[1] == 'z') return convert<HorizontalScaling>(stack, out);
                    if (b[1] == 'L') return convert<TextLeading>(stack, out);
                    if (b[1] == 'f') return convert<TextFont>(stack, out);
                    if (b[1] == 'r') return convert<TextRenderingMode>(stack, out);
                    if (b[1] == 's') return convert<TextRise>(stack, out);
                    if (b[1] == 'd') return convert<NextLine>(stack, out);
                    if (b[1] == 'D') return convert<NextLineAndSetLeading>(stack, out);
                    if (b[1] == 'm') return convert<SetTextMatrix>(stack, out);
                    if (b[1] == '*') return convert<NextLineUsingLeading>(stack, out);
                    if (b[1] == 'j') return convert<ShowText>(stack, out);
                    if (b[1] == 'J') return convert<ShowTexts>(stack, out);
                    break;
                case 'W':
                    if (b[1] == '*') return convert<ClipEvenOdd>(stack, out);
                    break;
                case 'b':
                    if (b[1] == '*') return convert<CloseFillAndStrokeEvenOdd>(stack, out);
                    break;
                case 'c':
                    if (b[1] == 'm') return convert<Transform>(stack, out);
                    if (b[1] == 's') return convert<ColorSpaceNonStroke>(stack, out);
                    break;
                case 'd':
                    if (b[1] == '0') return convert<ColorGlyph>(stack, out);
                    if (b[1] == '1') return convert<ShapeGlyph>(stack, out);
                    break;
                case 'f':
                    if (b[1] == '*') return convert<FillPathEvenOdd>(stack, out);
                    break;
                case 'g':
                    if (b[1] == 's') return convert<SetGraphicsState>(stack, out);
                    break;
                case 'r':
                    if (b[1] == 'i') return convert<RenderingIntent>(stack, out);
                    if (b[1] == 'e') return convert<RectPath>(stack, out);
                    if (b[1] == 'g') return convert<NonStrokeColorDeviceRgb>(stack, out);
                    break;
                case 's':
                    if (b[1] == 'c') return convert<NonStrokeColor>(stack, out);
                    if (b[1] == 'h') return convert<Shading>(stack, out);
                    break;
                default:
                    break;
            }
            break;
        case 3:
            switch (b[0]) {
                case 'B':
                    if (b[1] == 'M' && b[2] == 'C') return convert<BeginMarkedContent>(stack, out);
                    if (b[1] == 'D' && b[2] == 'C') return convert<BeginMarkedContentWithProperties>(stack, out);
                    break;
                case 'E':
                    if (b[1] == 'M' && b[2] == 'C') return convert<EndMarkedContent>(stack, out);
                    break;
                case 'S':
                    if (b[1] == 'C' && b[2] == 'N') return convert<StrokeColorNamed>(stack, out);
                    break;
                case 's':
                    if (b[1] == 'c' && b[2] == 'n') return convert<NonStrokeColorNamed>(stack, out);
                    break;
                default:
                    break;
            }
            break;
        default:
            // Covers the empty operator and those longer than three bytes.
            break;
    }
    return Outcome::Unknown;
}

}  // namespace

// The only place where a Fallback is made. An unreadable width such as /A w becomes a Fallback
// holding the operator w, whereas /A 20 m leaves `out` empty and is reported as BadPath, so
// callers must check `out` before using it.
Outcome convert(const Stack& operands, Operator&& op, std::optional<TypedInstruction>& out) {
    // Clears what the caller's value held before. Otherwise a failed path operator would leave the
    // previous instruction in place and it would look like a new one.
    out.reset();
    // The bytes are viewed from op here, so this has to come before op is moved into the Fallback.
    const Outcome outcome = dispatch(operands, op.as_bytes(), out);
    if (outcome == Outcome::Unknown || outcome == Outcome::BadOperands)
        out.emplace(std::in_place_type<Fallback>, Fallback{std::move(op)});
    return outcome;
}

}  // namespace detail

}  // namespace pdf_syntax::content::ops
