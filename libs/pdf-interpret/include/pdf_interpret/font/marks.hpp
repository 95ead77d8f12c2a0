// Combining-mark placement.
//
// Many documents draw an accented letter as two glyphs: the letter and an
// accent glyph placed over it (often drawn first) whose name reads as a
// Unicode combining mark. Extracted text must give the letter followed by its
// mark, once, in logical order. The tracker of one interpretation numbers the
// outline glyphs as they are made, watches the shown ones, decides
// geometrically which mark sits on which base, and records the pairing in a
// log of the interpreting thread; the outline glyphs then answer their text
// with the marks moved onto their bases.
//
// Logs live per thread: a glyph's placed text is answered only on the thread
// that interpreted it, while its tracker is alive. Two process-wide atomic
// counters hand out log ids and count the placements held, so that the text
// accessors skip every log lookup while no mark has been placed anywhere.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_interpret/geometry.hpp"

namespace pdf_interpret::font {
class Glyph;
class FontKind;
struct OutlineGlyph;
}  // namespace pdf_interpret::font

namespace pdf_interpret::font::marks {

// Per thread, initially off. While on, the font kinds read a code without
// their combining-mark readings (glyph names whose only reading is a mark),
// so a mark glyph re-read under it tells whether its mark came from such a
// reading.
extern thread_local bool MARK_ROWS_SET_ASIDE;

// Turns MARK_ROWS_SET_ASIDE on for its lifetime and restores the value it found.
class ScopedSetAside {
public:
    ScopedSetAside() : previous_(MARK_ROWS_SET_ASIDE) { MARK_ROWS_SET_ASIDE = true; }
    ~ScopedSetAside() { MARK_ROWS_SET_ASIDE = previous_; }
    ScopedSetAside(const ScopedSetAside&) = delete;
    ScopedSetAside& operator=(const ScopedSetAside&) = delete;

private:
    bool previous_;
};

// Gives log ids, from 0.
extern std::atomic<std::uint64_t> NEXT_LOG;
// Placements in all live logs of all threads.
extern std::atomic<std::uint64_t> PLACEMENTS_HELD;
// Whether any live log holds a placement; without one no text is re-read
// and no mark travels, which callers check before any further work.
inline bool any_placement_held() { return PLACEMENTS_HELD.load(std::memory_order_relaxed) != 0; }

// U+0300–U+036F, U+1AB0–U+1AFF, U+1DC0–U+1DFF, U+20D0–U+20FF, U+FE20–U+FE2F.
bool is_combining_mark(char32_t c);
// The mark when the UTF-8 text is exactly one combining-mark character.
std::optional<char32_t> one_mark_character(std::string_view text);
// The same for a text that may be absent.
inline std::optional<char32_t> mark_of_text(const std::optional<std::string>& text) {
    return text ? one_mark_character(std::string_view(*text)) : std::nullopt;
}
// Empty once characters 9 to 13, 32 and the Unicode White_Space characters
// from U+0085 up are trimmed from both ends.
bool is_whitespace_text(std::string_view text);

// Hashes a sequence number or log id: the key times 0x9E3779B97F4A7C15.
struct NumberHasher {
    std::size_t operator()(std::uint64_t key) const { return static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull); }
};

// A glyph kept as a possible partner: its font, sequence number, full
// transform (glyph-space thousandths to device space), code and the bytes
// the code was read with (0 when not known).
struct Candidate {
    std::shared_ptr<const FontKind> font;
    std::uint64_t sequence = 0;
    geometry::Affine transform;
    std::uint32_t code = 0;
    std::uint32_t code_length = 0;

    // Overwrites this candidate in place with another glyph.
    void refill(const std::shared_ptr<const FontKind>& font, std::uint64_t sequence, const geometry::Affine& transform,
                std::uint32_t code, std::uint32_t code_length);
};

// Where a base or a mark lies on its baseline in device space.
struct Extent {
    std::uint64_t sequence = 0;
    double x0 = 0;
    double x1 = 0;
    double y = 0;
    double scale = 0;
};

// A base glyph kept by candidate, or by the extent already computed for it.
using LastBase = std::variant<Candidate, Extent>;

struct PendingMark {
    Extent extent;
    char32_t mark = 0;
};

// What the tracker makes of a shown glyph.
struct Seen {
    std::variant<std::monostate, Candidate, PendingMark> value;

    // Type 3 glyphs and glyphs without site are neither; a glyph whose text
    // is one mark character that a re-read does not give again is a mark
    // (when upright, axis-aligned and of non-empty span); any other glyph
    // with non-blank text is a base.
    static Seen of(const Glyph& glyph, const geometry::Affine& full_transform);
};

struct Placement {
    char32_t mark = 0;
    // The mark was drawn before its base.
    bool drawn_before = false;
    // 0 undecided, 1 the mark travels with its base, 2 it stays where it was drawn.
    std::uint8_t state = 0;
};

// The pairings of one tracker.
struct MarkLog {
    std::vector<Placement> placements;
    // Base sequence number → placement indices, in offer order.
    absl::flat_hash_map<std::uint64_t, std::vector<std::uint32_t>, NumberHasher> by_base;
    // Mark sequence number → placement index.
    absl::flat_hash_map<std::uint64_t, std::uint32_t, NumberHasher> by_mark;
    // Sequence number → (partner sequence number, the partner's candidate):
    // the glyph whose text changes once the later of the two is read.
    absl::flat_hash_map<std::uint64_t, std::pair<std::uint64_t, Candidate>, NumberHasher> rereads;
};

class MarkPlacement {
public:
    MarkPlacement() = default;
    MarkPlacement(MarkPlacement&& other) noexcept;
    MarkPlacement& operator=(MarkPlacement&& other) noexcept;
    MarkPlacement(const MarkPlacement&) = delete;
    MarkPlacement& operator=(const MarkPlacement&) = delete;
    // Removes the log from the thread's logs.
    ~MarkPlacement();

    // (log id, sequence number) of the next outline glyph. The log id is
    // taken on first use, with an empty log on this thread.
    std::pair<std::uint64_t, std::uint64_t> site() {
        if (!log_id_) [[unlikely]]
            open_log();
        return {*log_id_, count_++};
    }
    // A glyph about to be shown (not in render mode 7), with its full
    // transform: the CTM times the glyph transform.
    void observe(const Glyph& glyph, const geometry::Affine& full_transform);

    // Glyphs observed so far.
    std::uint64_t observed() const { return observed_; }
    std::optional<std::uint64_t> log_id() const { return log_id_; }

private:
    // `own` is the shown glyph's candidate (a mark keeps it while it waits).
    void step_with(Seen seen, std::optional<Candidate> own);
    void offer(char32_t mark, std::uint64_t mark_sequence, std::uint64_t base_sequence, bool drawn_before);
    void note_reread(std::uint64_t key, std::uint64_t partner, Candidate candidate);
    void release();
    // Takes the log id, with an empty log on this thread.
    [[gnu::cold]] [[gnu::noinline]] void open_log();

    std::optional<std::uint64_t> log_id_;
    std::optional<Candidate> pending_candidate_;
    std::optional<LastBase> last_base_;
    std::optional<PendingMark> pending_mark_;
    std::uint64_t count_ = 0;
    std::uint64_t observed_ = 0;
};

// The text of a glyph re-read with MARK_ROWS_SET_ASIDE on.
std::optional<std::string> reread(const FontKind& font, std::uint32_t code, std::uint32_t code_length = 0);

// An outline glyph's text with the marks placed: a mark that travels with
// its base reads as nothing and its base reads with the mark appended.
// Whichever of the two is read first decides.
std::optional<std::string> placed_text(const OutlineGlyph& glyph);
// The text that extraction reports for an outline glyph: placed_text for a
// mark glyph, or for any glyph while a placement exists; otherwise its text.
std::optional<std::string> as_unicode(const OutlineGlyph& glyph);
// True when as_unicode gives the glyph's own text unchanged (no mark glyph,
// no placement anywhere), so a caller may read `glyph.text` in place.
bool unicode_is_own_text(const OutlineGlyph& glyph);

// What reread_previous answers when there is something to re-read.
struct Reread {
    std::optional<std::string> text;
};
// The new text of the glyph shown just before `glyph` (log id and sequence
// number), when reading `glyph` changed it; none when nothing changed.
std::optional<Reread> reread_previous(const OutlineGlyph& glyph, std::uint64_t previous_log,
                                      std::uint64_t previous_sequence);

}  // namespace pdf_interpret::font::marks
