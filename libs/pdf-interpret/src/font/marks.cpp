/*
 * Joins combining marks that a font draws as separate glyphs to the letters they sit on.
 * MarkPlacement watches glyphs in drawing order and keeps the last letter or a waiting mark; when
 * the two line up, it records a placement in a log that belongs to the current thread. Later,
 * as_unicode looks up a glyph by its log id and sequence number and decides, once for each
 * placement, whether the letter carries the mark. reread_previous gives the earlier glyph of a
 * pair its text again once the later one is known. A process-wide count of placements lets most
 * reads skip the logs.
 */
#include "pdf_interpret/font/marks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "folivane_support/text.hpp"
#include "pdf_interpret/font.hpp"

namespace pdf_interpret::font::marks {

// Read by glyph_name_reading. It is per thread, so a reread on one thread doesn't change what
// another thread reads from the same names.
thread_local bool MARK_ROWS_SET_ASIDE = false;
std::atomic<std::uint64_t> NEXT_LOG{0};
std::atomic<std::uint64_t> PLACEMENTS_HELD{0};

namespace {

using geometry::Affine;

using LogMap = absl::flat_hash_map<std::uint64_t, MarkLog, NumberHasher>;

// One map for each thread, so no lock is needed, but a log can be found only on the thread that
// opened it. Elsewhere with_log returns false and the glyph keeps its plain reading.
LogMap& mark_logs() {
    thread_local LogMap logs;
    return logs;
}

// Runs `step` on this thread's log `log_id`; false when there is none.
template <class F>
bool with_log(std::optional<std::uint64_t> log_id, F&& step) {
    if (!log_id) return false;
    LogMap& logs = mark_logs();
    auto it = logs.find(*log_id);
    if (it == logs.end()) return false;
    std::forward<F>(step)(it->second);
    return true;
}

// Decodes UTF-8 into code points; none for ill-formed text.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        char32_t c = 0;
        if (b0 < 0x80) {
            n = 1;
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            n = 2;
            c = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            n = 3;
            c = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            n = 4;
            c = b0 & 0x07;
        } else {
            return std::nullopt;
        }
        // Compares with what is left rather than adding to i; a sequence cut off by the end makes
        // the whole text ill-formed.
        if (text.size() - i < n) return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (b & 0x3F);
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

using folivane_support::text::is_white_space;

// Upright and axis-aligned: the only placements in which "above the letter"
// is a horizontal overlap on a shared baseline.
bool upright(const Affine& t) {
    // The tolerance grows with the scale: with a = 12, b may be up to 0.000012. A NaN fails the
    // comparisons and so isn't upright.
    return t.a > 0 && t.d > 0 && std::abs(t.b) <= 1e-6 * t.a && std::abs(t.c) <= 1e-6 * t.d;
}

// w0 is in thousandths of the font size, so 500 becomes 0.5.
double advance_of(const FontKind& font, std::uint32_t code, std::uint32_t length) {
    return font.code_advance_of_length(code, length).w0 / 1000.0;
}

// The horizontal range a letter covers on its baseline. With a = 0.012 the scale s is 12, and a w0
// of 500 gives a width of 0.5 * 12 = 6.
std::optional<Extent> extent_of(const Candidate& base) {
    if (!base.font || !upright(base.transform)) return std::nullopt;
    const double s = base.transform.a * 1000.0;
    const double width = std::max(advance_of(*base.font, base.code, base.code_length) * s, 0.0);
    const double x0 = base.transform.e;
    const double x1 = x0 + width;
    // Written as a negation so that a NaN width is refused along with a zero one.
    if (!(x1 > x0)) return std::nullopt;
    return Extent{base.sequence, x0, x1, base.transform.f, s};
}

// The mark must cover the middle of the letter, not just touch it. At scale 12 the baselines may
// differ by 0.35 * 12 = 4.2; a mark from 100 to 110 then takes a letter from 102 to 108, whose
// centre is 105.
bool attaches(const Extent& mark, const Extent& base) {
    const double reach = 0.35 * std::fmax(mark.scale, base.scale);
    if (!(std::abs(mark.y - base.y) <= reach)) return false;
    const double centre = (base.x0 + base.x1) / 2.0;
    return centre >= mark.x0 && centre <= mark.x1;
}

}  // namespace

bool is_combining_mark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

std::optional<char32_t> one_mark_character(std::string_view text) {
    // A mark takes two or three bytes in UTF-8.
    // Asked for every glyph drawn, so the one character is decoded in place:
    // its lead byte must announce exactly the bytes there are (an ASCII
    // first byte, a ligature's "fi", is never one mark).
    if (text.size() < 2 || text.size() > 3) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t n = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        c = b0 & 0x0F;
    }
    // n is still 0 for any other lead byte, so this refuses those too, as well as a two-byte
    // character followed by something else. CC B8 passes and gives 0x0338.
    if (n != text.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    if (!is_combining_mark(c)) return std::nullopt;
    return c;
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] bool is_whitespace_text(std::string_view text) {
    // Asked for every glyph drawn: most texts are one ASCII letter, which
    // answers at its first byte without decoding. A non-whitespace ASCII
    // character makes the answer false whether or not later bytes decode.
    bool ascii = true;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80) {
            ascii = false;
            break;
        }
        if (!is_white_space(b)) return false;
    }
    // Reached with each byte ASCII white space, or with no bytes at all: empty text counts as
    // white space.
    if (ascii) return true;
    auto chars = decode_utf8(text);
    // Ill-formed text is treated as visible, not as white space.
    if (!chars) return false;
    return std::all_of(chars->begin(), chars->end(), is_white_space);
}

[[gnu::hot]] void Candidate::refill(const std::shared_ptr<const FontKind>& f, std::uint64_t seq, const Affine& t,
                                    std::uint32_t c, std::uint32_t length) {
    // Runs of one font keep the handle: no count to change per glyph.
    if (font != f) font = f;
    sequence = seq;
    transform = t;
    code = c;
    code_length = length;
}

std::optional<std::string> reread(const FontKind& font, std::uint32_t code, std::uint32_t code_length) {
    // Must live until the reading below is done, since the set-aside state lasts as long as this
    // object.
    ScopedSetAside aside;
    return font.char_code_to_unicode_of_length(code, code_length);
}

// Sorts a glyph into a mark that may be placed, a letter that may carry one, or neither. Without a
// mark_site there is no sequence number to record it under, so it is neither.
Seen Seen::of(const Glyph& glyph, const Affine& t) {
    const OutlineGlyph* g = glyph.as_outline();
    if (!g || !g->mark_site || !g->font) return Seen{};
    const std::uint64_t sequence = g->mark_site->second;
    if (auto mark = mark_of_text(g->text)) {
        // A mark that reads the same with mark readings set aside came from
        // a ToUnicode map or a cmap: the document means it as it is.
        if (mark_of_text(reread(*g->font, g->code, g->code_length)) != mark) {
            if (!upright(t)) return Seen{};
            const double s = t.a * 1000.0;
            double x0 = t.e;
            double x1 = t.e + std::max(advance_of(*g->font, g->code, g->code_length) * s, 0.0);
            // A mark may advance by 0 and would then have an empty range, so its drawn outline
            // widens it. With the origin at 100, no advance and an outline from 101 to 108, the
            // range is 100 to 108.
            geometry::BezPath outline = g->outline();
            if (!outline.empty()) {
                outline.apply_affine(t);
                const geometry::Rect box = outline.bounding_box();
                // An outline with a non-finite or empty box is ignored, which leaves the range
                // from the advance.
                if (std::isfinite(box.x0) && std::isfinite(box.x1) && std::isfinite(box.y0) && std::isfinite(box.y1) &&
                    box.x0 < box.x1) {
                    x0 = std::min(x0, box.x0);
                    x1 = std::max(x1, box.x1);
                }
            }
            if (!(x0 < x1)) return Seen{};
            return Seen{PendingMark{Extent{sequence, x0, x1, t.f, s}, *mark}};
        }
    }
    // Marks that the document itself maps also come through here and count as letters, so another
    // mark can be placed on them.
    if (!g->text || is_whitespace_text(*g->text)) return Seen{};
    return Seen{Candidate{g->font, sequence, t, g->code, g->code_length}};
}

MarkPlacement::MarkPlacement(MarkPlacement&& other) noexcept
    : log_id_(std::exchange(other.log_id_, std::nullopt)),
      pending_candidate_(std::move(other.pending_candidate_)),
      last_base_(std::move(other.last_base_)),
      pending_mark_(std::move(other.pending_mark_)),
      count_(other.count_),
      observed_(other.observed_) {}

MarkPlacement& MarkPlacement::operator=(MarkPlacement&& other) noexcept {
    if (this != &other) {
        // Must come before the new id is taken, or the log held so far could no longer be found to
        // erase.
        release();
        log_id_ = std::exchange(other.log_id_, std::nullopt);
        pending_candidate_ = std::move(other.pending_candidate_);
        last_base_ = std::move(other.last_base_);
        pending_mark_ = std::move(other.pending_mark_);
        count_ = other.count_;
        observed_ = other.observed_;
    }
    return *this;
}

MarkPlacement::~MarkPlacement() { release(); }

void MarkPlacement::release() {
    if (!log_id_) return;
    LogMap& logs = mark_logs();
    if (auto it = logs.find(*log_id_); it != logs.end()) {
        // Read before the erase, which destroys the vector being counted. Relaxed order is enough:
        // the count guards no other data, as the logs are per thread.
        PLACEMENTS_HELD.fetch_sub(it->second.placements.size(), std::memory_order_relaxed);
        logs.erase(it);
    }
    log_id_.reset();
}

void MarkPlacement::open_log() {
    log_id_ = NEXT_LOG.fetch_add(1, std::memory_order_relaxed);
    LogMap& logs = mark_logs();
    if (auto it = logs.find(*log_id_); it != logs.end()) {
        // The old entry's placements leave the count along with it, or the count would never
        // return to zero and the fast reads would stay off.
        PLACEMENTS_HELD.fetch_sub(it->second.placements.size(), std::memory_order_relaxed);
        it->second = MarkLog{};
    } else {
        logs.emplace(*log_id_, MarkLog{});
    }
}

[[gnu::hot]] void MarkPlacement::observe(const Glyph& glyph, const Affine& full_transform) {
    ++observed_;
    const OutlineGlyph* g = glyph.as_outline();
    // Most glyphs are letters shown while no mark waits for its base: keep
    // the letter as the last base without classifying it further.
    TextClass text_class = TextClass::Unknown;
    if (g) text_class = g->text_class != TextClass::Unknown ? g->text_class : text_class_of(g->text);
    if (!pending_mark_ && g && text_class != TextClass::Mark) {
        if (g->mark_site && text_class == TextClass::Other) {
            if (last_base_ && std::holds_alternative<Candidate>(*last_base_)) {
                // Reuses the candidate in place, so a run of letters in one font doesn't touch the
                // font's reference count.
                std::get<Candidate>(*last_base_)
                    .refill(g->font, g->mark_site->second, full_transform, g->code, g->code_length);
            } else {
                last_base_ = Candidate{g->font, g->mark_site->second, full_transform, g->code, g->code_length};
            }
        } else {
            // White space, or a glyph without a mark_site, ends the run: a mark after it can't
            // reach back to an earlier letter.
            last_base_.reset();
        }
        return;
    }
    Seen seen = Seen::of(glyph, full_transform);
    std::optional<Candidate> own;
    if (g && !std::holds_alternative<std::monostate>(seen.value)) {
        // The glyph itself is kept beside its reading, since a mark that has to wait must be read
        // again once its letter arrives.
        own = Candidate{g->font, g->mark_site ? g->mark_site->second : 0, full_transform, g->code, g->code_length};
    }
    step_with(std::move(seen), std::move(own));
}

void MarkPlacement::step_with(Seen seen, std::optional<Candidate> own) {
    // All three are taken out first, so whatever a branch below doesn't put back is forgotten.
    std::optional<PendingMark> pending = std::exchange(pending_mark_, std::nullopt);
    std::optional<LastBase> last = std::exchange(last_base_, std::nullopt);
    // Has two roles: the glyph of the waiting mark, or the letter whose extent alone is in
    // last_base_.
    std::optional<Candidate> pending_candidate = std::exchange(pending_candidate_, std::nullopt);

    if (auto* base = std::get_if<Candidate>(&seen.value)) {
        if (!pending) {
            last_base_ = std::move(*base);
            return;
        }
        // The mark was drawn first and waits for the letter under it.
        std::optional<Extent> extent = extent_of(*base);
        // The letter's position can't be compared, so the waiting mark is given up and the letter
        // isn't kept either.
        if (!extent) return;
        if (attaches(pending->extent, *extent)) {
            offer(pending->mark, pending->extent.sequence, extent->sequence, true);
            if (pending_candidate)
                note_reread(extent->sequence, pending->extent.sequence, std::move(*pending_candidate));
        }
        // Kept whether or not the mark attached, so that a mark drawn after this letter can still
        // use it. The extent is already worked out and isn't computed again.
        last_base_ = *extent;
        pending_candidate_ = std::move(*base);
        return;
    }
    if (auto* mark = std::get_if<PendingMark>(&seen.value)) {
        std::optional<Extent> base_extent;
        std::optional<Candidate> base_candidate;
        if (last) {
            if (auto* extent = std::get_if<Extent>(&*last)) {
                base_extent = *extent;
                base_candidate = std::move(pending_candidate);
            } else {
                auto& candidate = std::get<Candidate>(*last);
                // Measured before the move on the next line, which takes the font handle away from
                // the candidate.
                base_extent = extent_of(candidate);
                base_candidate = std::move(candidate);
            }
        }
        if (base_extent && attaches(mark->extent, *base_extent)) {
            offer(mark->mark, mark->extent.sequence, base_extent->sequence, false);
            if (base_candidate) note_reread(mark->extent.sequence, base_extent->sequence, std::move(*base_candidate));
            return;
        }
        // No letter fits yet, so the mark waits, for exactly one more glyph.
        pending_mark_ = *mark;
        pending_candidate_ = std::move(own);
        return;
    }
    // Neither: whatever waited is given up.
}

// Records a placement with state 0, undecided; placed_text settles it when either glyph is first
// read. The cap keeps each index within 32 bits.
void MarkPlacement::offer(char32_t mark, std::uint64_t mark_sequence, std::uint64_t base_sequence, bool drawn_before) {
    with_log(log_id_, [&](MarkLog& log) {
        if (log.placements.size() >= std::numeric_limits<std::uint32_t>::max()) return;
        const auto index = static_cast<std::uint32_t>(log.placements.size());
        log.placements.push_back(Placement{mark, drawn_before, 0});
        // A letter can have several entries, for example one mark drawn before it and one after; a
        // mark has a single one.
        log.by_base[base_sequence].push_back(index);
        log.by_mark[mark_sequence] = index;
        PLACEMENTS_HELD.fetch_add(1, std::memory_order_relaxed);
    });
}

// The key is the glyph drawn later and the partner the one drawn earlier, whichever of them is the
// mark. The earlier one may have been read before the pair existed, which is what reread_previous
// makes up for.
void MarkPlacement::note_reread(std::uint64_t key, std::uint64_t partner, Candidate candidate) {
    with_log(log_id_,
             [&](MarkLog& log) { log.rereads.insert_or_assign(key, std::make_pair(partner, std::move(candidate))); });
}

// State 1 means the letter carries the mark, state 2 that each glyph reads alone. The first read
// decides and the state then stays, so later reads of either glyph agree and the mark isn't given
// twice.
std::optional<std::string> placed_text(const OutlineGlyph& glyph) {
    if (auto mark = mark_of_text(glyph.text); mark && glyph.font) {
        std::optional<std::string> again = reread(*glyph.font, glyph.code, glyph.code_length);
        if (mark_of_text(again) != mark) {
            if (glyph.mark_site && any_placement_held()) {
                std::uint8_t state = 0;
                with_log(glyph.mark_site->first, [&](MarkLog& log) {
                    auto it = log.by_mark.find(glyph.mark_site->second);
                    if (it == log.by_mark.end()) return;
                    Placement& p = log.placements[it->second];
                    // A mark read first was either drawn first, and its letter will still bring it
                    // (1), or the letter was passed without it (2).
                    if (p.state == 0) p.state = p.drawn_before ? 1 : 2;
                    state = p.state;
                });
                // The letter's text has this mark, so the mark's own glyph gives none.
                if (state == 1) return std::nullopt;
            }
            // Not carried by a letter: the mark reads as its font gives it without the table's
            // combining rows.
            return again;
        }
    }
    std::optional<std::string> text = glyph.text;
    if (!glyph.mark_site || !any_placement_held()) return text;
    std::string marks;
    with_log(glyph.mark_site->first, [&](MarkLog& log) {
        auto it = log.by_base.find(glyph.mark_site->second);
        if (it == log.by_base.end()) return;
        for (std::uint32_t index : it->second) {
            Placement& p = log.placements[index];
            // The mirror image of the choice for a mark: 1 when the letter was drawn first, 2 when
            // the mark was. Read in drawing order, both come to 1.
            if (p.state == 0) p.state = p.drawn_before ? 2 : 1;
            if (p.state == 1) folivane_support::text::append_utf8(marks, p.mark);
        }
    });
    if (marks.empty()) return text;
    // Unicode puts combining marks after their base, so "=" with 0338 reads as the equals sign
    // followed by the mark. A letter without text gives the marks alone.
    return text.value_or(std::string()) + marks;
}

// True when glyph.text can be used as it stands. One placement held anywhere in the process sends
// every glyph through placed_text; with none, only marks go there.
[[gnu::hot]] bool unicode_is_own_text(const OutlineGlyph& glyph) {
    if (any_placement_held()) return false;
    if (glyph.text_class != TextClass::Unknown) return glyph.text_class != TextClass::Mark;
    return !mark_of_text(glyph.text);
}

std::optional<std::string> as_unicode(const OutlineGlyph& glyph) {
    if (!unicode_is_own_text(glyph)) return placed_text(glyph);
    return glyph.text;
}

std::optional<Reread> reread_previous(const OutlineGlyph& glyph, std::uint64_t previous_log,
                                      std::uint64_t previous_sequence) {
    // Both glyphs must belong to the same log, because sequence numbers are looked up within one
    // log.
    if (!glyph.mark_site || !any_placement_held() || glyph.mark_site->first != previous_log) return std::nullopt;
    std::optional<Candidate> partner;
    with_log(previous_log, [&](MarkLog& log) {
        auto it = log.rereads.find(glyph.mark_site->second);
        // The pair counts only if the partner is the very glyph the caller names as previous;
        // otherwise its text stands and nothing is returned.
        if (it != log.rereads.end() && it->second.first == previous_sequence) partner = it->second.second;
    });
    if (!partner || !partner->font) return std::nullopt;
    OutlineGlyph previous;
    previous.font = partner->font;
    previous.code = partner->code;
    previous.code_length = partner->code_length;
    previous.text = partner->font->char_code_to_unicode_of_length(partner->code, partner->code_length);
    previous.mark_site = std::make_pair(previous_log, previous_sequence);
    // The reread may itself hold no text: an earlier mark that its letter now carries gives a
    // Reread with an empty optional, which differs from returning no Reread at all.
    return Reread{as_unicode(previous)};
}

}  // namespace pdf_interpret::font::marks
