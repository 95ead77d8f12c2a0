/*
 * Decodes up to 64 text spans from the input and drives the text-layout helpers with them; it has
 * no checks of its own, so a finding is a crash, a hang or a sanitizer report. The spans are first
 * read as one block, then one by one and in neighbouring pairs, then as a whole list for line
 * joining and dominant fonts. The last stage is a chain in which each step takes the result of the
 * one before: turn the spans, merge them, group them, reassemble the groups and turn the blocks
 * back. The page turn measured at its start is needed again at its end.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "folivane_support/bidi.hpp"
#include "folivane_support/num.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/block_text.hpp"
#include "pdf_engine/text/letter_spacing.hpp"
#include "pdf_engine/text/page_turn.hpp"
#include "pdf_engine/text/rotated_runs.hpp"
#include "pdf_engine/text/space.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_engine/text/words_join.hpp"
#include "pdf_engine/text_info.hpp"

namespace {

using namespace pdf_engine::text;

// Hands out the input from front to back, p and n moving together. Reads past the end give zero,
// so a span begun on the last byte is completed with zeros.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;

    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Small numbers mostly (so that geometry lines up), any bit pattern
    // sometimes.
    double number() {
        const std::uint8_t tag = byte();
        // Gives multiples of one half from -512 to 508. Tag 10 with byte 0xFC, which is -4, gives
        // -4 * 3 * 0.5 = -6.
        if (tag < 200) return static_cast<double>(static_cast<std::int8_t>(byte())) * (tag % 8 + 1) * 0.5;
        double v = 0;
        std::uint8_t raw[8];
        for (auto& b : raw) b = byte();
        // Copies the bit pattern as it is, so NaN, infinities and denormals can come out.
        std::memcpy(&v, raw, 8);
        return v;
    }
    std::string text() {
        // At most 23 bytes, fewer when the input ends, so no zero bytes are padded on. The bytes
        // need not be valid UTF-8.
        const std::size_t len = byte() % 24;
        std::string s;
        for (std::size_t i = 0; i < len && n > 0; ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }
};

// The order of the reads is the input layout: moving one changes what every later byte of a saved
// input means. In flags, bit 0 asks for a transform, bits 1 and 2 choose the font name, bit 3 adds
// a colour and bits 4 to 6 count the boxes. So 0x2B gives a transform, font "B", a colour and two
// boxes.
TextSpan read_span(Reader& r) {
    TextSpan s;
    s.text = r.text();
    s.x = r.number();
    s.y = r.number();
    s.width = r.number();
    s.font_size = r.number();
    s.height = r.number();
    const std::uint8_t flags = r.byte();
    if (flags & 1) {
        // Turns 0 to 3 are the quarter turns scaled by k, and 4 is a free matrix. k is read before
        // the switch, so every case consumes it.
        const std::uint8_t turn = r.byte() % 5;
        const double k = r.number();
        switch (turn) {
            case 0:
                s.transform = Matrix{k, 0, 0, k, s.x, s.y};
                break;
            case 1:
                s.transform = Matrix{0, k, -k, 0, s.x, s.y};
                break;
            case 2:
                s.transform = Matrix{-k, 0, 0, -k, s.x, s.y};
                break;
            case 3:
                s.transform = Matrix{0, -k, k, 0, s.x, s.y};
                break;
            default:
                // Values in a braced list are evaluated left to right, which keeps the order of
                // these reads fixed.
                s.transform = Matrix{r.number(), r.number(), r.number(), r.number(), s.x, s.y};
        }
    }
    if (flags & 2) s.font_name = (flags & 4) ? "A" : "B";
    if (flags & 8) s.color = std::array<std::uint8_t, 4>{r.byte(), r.byte(), r.byte(), 255};
    const std::size_t boxes = (flags >> 4) % 8;
    // Each round adds one entry to all three lists, so they stay equally long, but their length
    // need not match the text's.
    for (std::size_t i = 0; i < boxes; ++i) {
        s.char_bounds.push_back({r.number(), r.number(), r.number(), r.number()});
        s.advances.push_back(r.number());
        s.bounds_sources.push_back(static_cast<BoundsSource>(r.byte() % 3));
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    std::vector<TextSpan> spans;
    while (!r.empty() && spans.size() < 64) spans.push_back(read_span(r));

    TextBlock block{spans};
    (void)block.text();
    (void)block.text_with_cell_path_words(true);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const TextSpan& s = spans[i];
        (void)folivane_support::bidi::logical_order(s.text);
        (void)is_spaced_capital_piece(s.text);
        // Each of the two calls gets a copy of its own, so s still holds the values as read for
        // the calls below.
        TextSpan copy = s;
        untrack_spaced_letters(copy);
        TextSpan other = s;
        (void)retrack_a_finished_span(other);
        (void)s.right();
        (void)mean_char_width(s);
        texts.push_back(s.text);
        if (i + 1 < spans.size()) {
            (void)pdf_engine::words_join::spans_join(s, spans[i + 1]);
            (void)is_hyphen_wrap_candidate(s.text, spans[i + 1].text);
            (void)evaluate_space_consensus(s.text, spans[i + 1].text, s.width, static_cast<float>(s.height), s.x,
                                           s.font_size);
        }
        std::vector<InsertedSpace> inserted;
        // A box value may be NaN or far outside a byte, where a plain cast would be undefined,
        // hence the saturating one.
        for (const Box& b : s.char_bounds)
            inserted.push_back({folivane_support::num::saturating_cast<std::uint8_t>(b[0]), b[1]});
        (void)tracked_spaces_to_remove(s.text, inserted, folivane_support::num::saturating_cast<std::uint8_t>(s.y),
                                       s.width);
        std::string json;
        pdf_engine::text_info::write_json(json, pdf_engine::text_info::TextSpanInfo::from(s));
    }
    (void)pdf_engine::blocks::join_lines(texts);
    (void)size_samples(spans);
    (void)pdf_engine::blocks::dominant_font_size(spans);
    (void)pdf_engine::blocks::dominant_face_of_spans(spans);

    const PageTurn turn = page_turn_of(spans);
    std::vector<TextSpan> turned = spans;
    const Vec2 n = normalise_rotation(turn);
    for (TextSpan& s : turned) turn_span(s, n[0], n[1]);
    const std::vector<TextSpan> merged = merge_rotated_runs(turned);

    std::vector<TextBlock> groups;
    // Groups of three in order, the last one cut short by std::min: seven spans give 0-2, 3-5 and
    // 6.
    for (std::size_t i = 0; i < merged.size(); i += 3)
        groups.push_back(TextBlock{
            std::vector<TextSpan>(merged.begin() + static_cast<std::ptrdiff_t>(i),
                                  merged.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, merged.size())))});
    if (const auto d = page_direction(groups)) groups = reassemble_with_direction(std::move(groups), *d);
    std::vector<pdf_engine::blocks::Block> blocks;
    for (TextBlock& g : groups) {
        pdf_engine::blocks::Block b;
        // The text has to be taken before the next line moves the spans out of g.
        b.text = g.text();
        b.spans = std::move(g.spans);
        blocks.push_back(std::move(b));
    }
    (void)back_blocks(turn, std::move(blocks));
    return 0;
}
