// Content-stream reading: the tokenizer that cuts decoded content bytes into
// operands and operators (inline images included), and the typed reader on
// top of it that the interpreter consumes.
//
// Reading never fails a whole stream for a local fault: unreadable operands
// are dropped with the operands before them, and the stream ends early only
// where its bytes can no longer be split into tokens. Messages go to the
// targets "pdf_syntax::content" and "pdf_syntax::content::ops".
//
// The iterators hold the content through its shared owner, so the arrays,
// dictionaries and inline images they hand out stay valid after the
// iterator, and the caller's buffer, are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/content/instruction.hpp"
#include "pdf_syntax/content/ops.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::content {

class TypedIter;

struct OperatorCount {
    // Operators read, whatever became of them.
    std::uint64_t operators = 0;
    // Known operators whose operands did not convert.
    std::uint64_t errors = 0;
    // Whether the reading ended before the end of the content.
    bool stopped_early = false;
};

namespace detail {
// What the end checks of inline images may still spend, shared by an
// iterator and every look-ahead reader it starts.
struct LookaheadBudget {
    std::uint64_t remaining = 0;
    bool exhausted_logged = false;
};
}  // namespace detail

// How far the look-ahead of an inline-image end check may nest (a check reads
// the following content, which may hold further inline images to check).
inline constexpr unsigned MAX_INLINE_IMAGE_CHECK_DEPTH = 8;

class UntypedIter {
public:
    explicit UntypedIter(SharedBytes data);

    // The next operator with the operands before it, or none at the end.
    std::optional<Instruction> next();

    // Where the next call starts reading.
    std::size_t offset() const { return offset_; }

    // Whether the iteration ended before the end of the data, at bytes that
    // could not be split into tokens (a byte that begins no token, an
    // unterminated operand, an unreadable inline image).
    bool stopped_early() const { return stopped_early_; }

private:
    friend class TypedIter;
    friend OperatorCount count_operators(const SharedBytes& data);
    UntypedIter(SharedBytes data, detail::LookaheadBudget* budget, unsigned depth);

    // Reads the next instruction into `stack` (emptied first) and `op`; false
    // at the end. The typed reader keeps both between calls, so reading an
    // instruction moves no operands and allocates nothing for them.
    bool read_next(Stack& stack, Operator& op);

    detail::LookaheadBudget& budget() { return shared_budget_ ? *shared_budget_ : own_budget_; }
    void charge(std::uint64_t bytes);
    // Where reading goes on after an operand at `start` that could not be
    // read: after the token it still forms, or none when it forms none.
    // Out of line with the other rare paths, so that the loop over the
    // instructions stays small.
    [[gnu::cold, gnu::noinline]] std::optional<std::size_t> skip_malformed_operand(std::size_t start) const;
    // Ends the iteration at a byte that begins no token.
    [[gnu::cold, gnu::noinline]] void fail_operator();
    // Reads the inline image after "BI" and pushes it; false ends the iteration.
    bool read_inline_image(byte_reader::Reader& reader, Stack& stack);
    // The ASCII85 end at or after `from`: the end of "~>" and the end of the "EI" after it.
    std::optional<std::pair<std::size_t, std::size_t>> find_a85_end_from(std::size_t from);
    // Whether an "EI" whose pair ends just before `rest` really ends the image.
    bool candidate_stands(std::size_t rest);
    // Whether an inline image dictionary can be read at `at`.
    bool image_dict_at(std::size_t at);
    // Whether every byte from `from` to the end is below 0x80.
    bool ascii_from(std::size_t from);

    SharedBytes data_;
    std::size_t offset_ = 0;
    bool stopped_early_ = false;
    unsigned depth_ = 0;
    detail::LookaheadBudget own_budget_;
    detail::LookaheadBudget* shared_budget_ = nullptr;
    // The last search for an ASCII85 end: where it began and what it found.
    std::optional<std::size_t> a85_from_;
    std::optional<std::pair<std::size_t, std::size_t>> a85_found_;
    // The start of the run of bytes below 0x80 that ends the data.
    std::optional<std::size_t> ascii_tail_;
};

// The text instructions that some producers write for every glyph or word
// ("x y Td" and "(s) Tj", or "a b c d e f Tm" and "[...] TJ"), in their
// usual form: exactly the numbers they take, one string, or one text array
// as the tokenizer read it.
enum class QuickOp : std::uint8_t {
    // A typed instruction.
    None,
    // Tj: operands().string_at(0) is the string.
    ShowText,
    // TJ: operands().text_array_at(0) holds the elements.
    ShowTexts,
    // Td: operands().kept_numbers() are tx and ty.
    NextLine,
    // Tm: operands().kept_numbers() are a to f.
    SetTextMatrix,
};

class TypedIter {
public:
    explicit TypedIter(SharedBytes data) : untyped_(std::move(data)) {}

    // The next typed instruction, or none at the end. A path-construction
    // operator ("m", "l", "c", "v", "y", "re") whose operands do not convert is
    // skipped after its warnings; other operators whose operands do not convert,
    // and unknown operators, come back as Fallback.
    std::optional<ops::TypedInstruction> next();
    // The same instruction kept in the iterator, valid until the next call;
    // null at the end. A loop that only looks at each instruction saves the
    // building and moving of a fresh value per instruction.
    const ops::TypedInstruction* advance();
    // The same walk as `advance`, but a text instruction in the form QuickOp names is
    // not built into an instruction: `quick` says which it is and the
    // operands stay in operands() until the next call; `typed` is the
    // instruction otherwise. The record either way carries the same values,
    // and neither form converts with a warning. False at the end.
    bool advance_quick(const ops::TypedInstruction*& typed, QuickOp& quick);
    // The operands of the instruction last read.
    const Stack& operands() const { return operands_; }

private:
    friend class UntypedIter;
    explicit TypedIter(UntypedIter untyped) : untyped_(std::move(untyped)) {}
    // One instruction; none with `path_fault` set for a skipped path operator.
    std::optional<ops::TypedInstruction> step(bool& path_fault);

    UntypedIter untyped_;
    // The operands and operator of the instruction being converted, kept for the next.
    Stack operands_;
    Operator op_;
    // The instruction `advance` gives.
    std::optional<ops::TypedInstruction> current_;
};

// The byte count of unfiltered inline image data from its dictionary, or none
// (a filter, a missing size, an unknown colour space, a count beyond 64 bits).
std::optional<std::uint64_t> compute_raw_inline_image_size(const object::Dict& dict);

// For ASCII85 image data ("A85" or "ASCII85Decode" as the first filter): the
// length of the data through "~>", and the number of bytes through the "EI"
// that follows it (white space between them); none when there is no such end.
std::optional<std::pair<std::size_t, std::size_t>> find_a85_inline_image_end(Bytes data, const object::Dict& dict);

// Reads a whole content stream with the typed reader and counts its operators.
OperatorCount count_operators(const SharedBytes& data);

}  // namespace pdf_syntax::content
