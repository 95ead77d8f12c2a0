// Streams written by the test encoder decode to the pages they were made
// from, and jbig2dec (an independent decoder, run as a program) reads the
// same pages from them, which shows that the encoder writes T.88 and not our
// own reading of it. Each stream is also decoded with direct drawing into
// the page switched off.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "helpers.hpp"

namespace roundtrip_test {

namespace {

using namespace jbig2_test;

// The page the segments describe, composed pixel by pixel.
void compose(Pixels& page, const Pixels& region, std::int64_t rx, std::int64_t ry, unsigned op) {
    for (std::uint32_t j = 0; j < region.height; ++j)
        for (std::uint32_t i = 0; i < region.width; ++i) {
            const std::int64_t x = rx + i, y = ry + j;
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            const unsigned s = region.at(i, j), d = page.at(x, y);
            const unsigned v = op == 0 ? (s | d) : op == 1 ? (s & d) : op == 2 ? (s ^ d) : op == 3 ? 1 - (s ^ d) : s;
            page.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), v);
        }
}

Pixels filled(std::uint32_t w, std::uint32_t h, unsigned v) {
    Pixels p(w, h);
    std::fill(p.p.begin(), p.p.end(), static_cast<std::uint8_t>(v));
    return p;
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> globals;  // empty: none
    Pixels expected;
    // jbig2dec 0.19 reads the stream the same way (false where it cannot:
    // see each case).
    bool peer = true;
};

std::vector<Case> generic_cases() {
    std::vector<Case> out;
    const std::vector<std::vector<At>> layouts[4] = {
        {nominal_at(0),
         {{-128, 0}, {-3, -1}, {2, -2}, {-2, -2}},
         {{3, -1}, {-3, -1}, {5, -2}, {-5, -2}},
         {{4, -4}, {-7, 0}, {0, -3}, {-2, -3}}},
        {nominal_at(1), {{-128, 0}}, {{5, -2}}, {{-3, -4}}},
        {nominal_at(2), {{-128, 0}}, {{5, -2}}, {{-3, -4}}},
        {nominal_at(3), {{-128, 0}}, {{5, -2}}, {{-3, -4}}},
    };
    std::uint32_t seed = 1;
    for (int t = 0; t < 4; ++t)
        for (std::size_t l = 0; l < layouts[t].size(); ++l)
            for (bool tp : {false, true}) {
                const Pixels img = text_like(133, 47, seed++);
                Case c;
                c.name = "generic T" + std::to_string(t) + " AT" + std::to_string(l) + (tp ? " TPGDON" : "");
                c.stream = page_stream(
                    133, 47, 0,
                    {{1, 38, {}, 1, false, generic_region_data(img, 0, 0, 4, t, tp, layouts[t][l], false)}});
                c.expected = img;
                out.push_back(std::move(c));
            }
    return out;
}

std::vector<Case> other_cases() {
    std::vector<Case> out;
    const Pixels img = text_like(150, 60, 77);
#ifdef FOLIVANE_HAVE_LIBTIFF
    for (bool eofb : {true, false}) {
        Case c{std::string("MMR") + (eofb ? " with EOFB" : " without EOFB"),
               page_stream(150, 60, 0,
                           {{1, 38, {}, 1, false, generic_region_data(img, 0, 0, 0, 0, false, {}, true, eofb)}}),
               {},
               img};
        out.push_back(std::move(c));
    }
    {  // unknown-length MMR region
        Case c{"MMR unknown length",
               page_stream(150, 60, 0,
                           {{1, 38, {}, 1, true, generic_region_data(img, 0, 0, 0, 0, false, {}, true, true, 60)}}),
               {},
               img};
        out.push_back(std::move(c));
    }
#endif
    {  // unknown-length arithmetic region
        Case c{"arithmetic unknown length",
               page_stream(
                   150, 60, 0,
                   {{1, 38, {}, 1, true, generic_region_data(img, 0, 0, 0, 0, true, nominal_at(0), false, true, 60)}}),
               {},
               img};
        out.push_back(std::move(c));
    }
    {  // unknown length, declared 80 rows, row count 60: a 60-row region
        auto data = generic_region_data(img, 0, 0, 0, 1, false, nominal_at(1), false, true, 60);
        const auto h = u32(80);
        std::copy(h.begin(), h.end(), data.begin() + 4);
        Pixels page(150, 80);
        compose(page, img, 0, 0, 0);
        out.push_back({"unknown length, fewer rows than declared",
                       page_stream(150, 80, 0, {{1, 38, {}, 1, true, data}}),
                       {},
                       page});
    }
    // Five operators onto pages of default pixel 0 and 1, with regions
    // inside, partly outside and wholly outside the page.
    for (unsigned dp : {0u, 1u})
        for (unsigned op = 0; op <= 4; ++op) {
            const Pixels r1 = text_like(70, 30, 100 + op), r2 = text_like(40, 25, 200 + op);
            Pixels page = filled(90, 50, dp);
            compose(page, r1, 30, 28, op);
            compose(page, r2, 2, 3, op);
            Case c;
            c.name = "operator " + std::to_string(op) + " default " + std::to_string(dp);
            c.stream = page_stream(
                90, 50, dp,
                {{1, 38, {}, 1, false, generic_region_data(r1, 30, 28, op, 1, false, nominal_at(1), false)},
                 {2, 38, {}, 1, false, generic_region_data(r2, 2, 3, op, 2, true, nominal_at(2), false)},
                 {3, 38, {}, 1, false, generic_region_data(r2, 200, 10, op, 3, false, nominal_at(3), false)}});
            c.expected = page;
            out.push_back(std::move(c));
        }
    // A region at a negative position (x -8, y -5 stored as 2^32 - 8 and
    // 2^32 - 5). jbig2dec takes the position as unsigned and leaves the
    // region out.
    for (unsigned op : {0u, 4u}) {
        const Pixels r1 = text_like(70, 30, 300 + op);
        Pixels page = filled(90, 50, 0);
        compose(page, r1, -8, -5, op);
        Case c;
        c.name = "negative position, operator " + std::to_string(op);
        c.stream = page_stream(
            90, 50, 0, {{1, 38, {}, 1, false, generic_region_data(r1, -8, -5, op, 0, false, nominal_at(0), false)}});
        c.expected = page;
        c.peer = false;
        out.push_back(std::move(c));
    }
    // Refinement of an intermediate region (both templates, TPGRON, free
    // AT), drawn straight onto the page when it covers it.
    {
        const Pixels base = text_like(64, 40, 5);
        Pixels refined = base;
        for (std::uint32_t i = 0; i < 30; ++i)
            refined.set((i * 37) % 64, (i * 11) % 40, 1 - refined.at((i * 37) % 64, (i * 11) % 40));
        struct R {
            bool t1, tp;
            std::vector<At> at;
        };
        const R rs[] = {{false, false, {{-1, -1}, {-1, -1}}},
                        {false, true, {{-1, -1}, {-1, -1}}},
                        {false, false, {{-3, -1}, {2, 1}}},
                        {false, true, {{1, -2}, {-2, 2}}},
                        {true, false, {}},
                        {true, true, {}}};
        int n = 0;
        for (const R& r : rs) {
            Case c;
            c.name = "refine intermediate " + std::to_string(n++);
            // jbig2dec: "unhandled segment type 'intermediate generic region'".
            c.peer = false;
            c.stream = page_stream(
                64, 40, 0,
                {{1, 36, {}, 1, false, generic_region_data(base, 0, 0, 0, 0, false, nominal_at(0), false)},
                 {2, 42, {1}, 1, false, refinement_region_data(refined, base, 0, 0, 0, 0, 4, r.t1, r.tp, r.at)}});
            c.expected = refined;
            out.push_back(std::move(c));
        }
        // Refinement of part of the page, offset: refers to nothing.
        Pixels page(64, 40);
        compose(page, base, 0, 0, 4);
        Pixels part(30, 20);
        for (std::uint32_t y = 0; y < 20; ++y)
            for (std::uint32_t x = 0; x < 30; ++x) part.set(x, y, page.at(x + 16, y + 8) ^ ((x * y) % 13 == 0));
        compose(page, part, 16, 8, 4);
        struct P {
            bool t1, tp;
            std::vector<At> at;
        };
        const P ps[] = {{false, false, {{-1, -1}, {-1, -1}}},
                        {false, true, {{-1, -1}, {-1, -1}}},
                        {false, false, {{-2, -1}, {1, 1}}},
                        {true, false, {}},
                        {true, true, {}}};
        int m = 0;
        for (const P& r : ps) {
            Case c;
            c.name = "refine page " + std::to_string(m++);
            Pixels reference(64, 40);
            compose(reference, base, 0, 0, 4);
            c.stream = page_stream(
                64, 40, 0,
                {{1, 38, {}, 1, false, generic_region_data(base, 0, 0, 4, 0, false, nominal_at(0), false)},
                 {2, 42, {}, 1, false, refinement_region_data(part, reference, 16, 8, 0, 0, 4, r.t1, r.tp, r.at)}});
            c.expected = page;
            // jbig2dec places the page reference of a region away from the
            // origin differently (the same cases at (0, 0) agree).
            c.peer = false;
            out.push_back(std::move(c));
        }
    }
    // Refinement of the page at the origin, where jbig2dec places the
    // reference as we do.
    {
        const Pixels base = text_like(64, 40, 6);
        Pixels page(64, 40);
        compose(page, base, 0, 0, 4);
        Pixels part(30, 20);
        for (std::uint32_t y = 0; y < 20; ++y)
            for (std::uint32_t x = 0; x < 30; ++x) part.set(x, y, page.at(x, y) ^ ((x * y) % 11 == 1));
        Pixels refined = page;
        compose(refined, part, 0, 0, 4);
        struct P {
            bool t1, tp;
            std::vector<At> at;
        };
        const P ps[] = {{false, false, {{-1, -1}, {-1, -1}}},
                        {false, true, {{-1, -1}, {-1, -1}}},
                        {false, true, {{-2, -1}, {1, 1}}},
                        {true, false, {}},
                        {true, true, {}}};
        int m = 0;
        for (const P& r : ps) {
            Case c;
            c.name = "refine page at origin " + std::to_string(m++);
            // jbig2dec 0.19 shares template 1's SLTP state with another
            // context than the standard's (the reference pixel right of the
            // current one), so it decodes that stream otherwise.
            c.peer = !(r.t1 && r.tp);
            c.stream = page_stream(
                64, 40, 0,
                {{1, 38, {}, 1, false, generic_region_data(base, 0, 0, 4, 0, false, nominal_at(0), false)},
                 {2, 42, {}, 1, false, refinement_region_data(part, page, 0, 0, 0, 0, 4, r.t1, r.tp, r.at)}});
            c.expected = refined;
            out.push_back(std::move(c));
        }
    }
    // Page height unknown, given by end-of-stripe segments; segments in
    // descending number order; page information in the globals.
    {
        const Pixels top = text_like(80, 20, 9), bottom = text_like(80, 16, 10);
        Pixels page(80, 36);
        compose(page, top, 0, 0, 0);
        compose(page, bottom, 0, 20, 0);
        std::vector<SegmentOut> segs = {
            {0, 48, {}, 1, false, page_information(80, 0xFFFFFFFF, 0, true, 20)},
            {1, 38, {}, 1, false, generic_region_data(top, 0, 0, 0, 0, true, nominal_at(0), false)},
            {2, 50, {}, 1, false, u32(19)},
            {3, 38, {}, 1, false, generic_region_data(bottom, 0, 20, 0, 0, false, nominal_at(0), false)},
            {4, 50, {}, 1, false, u32(35)},
            {5, 49, {}, 1, false, {}}};
        out.push_back({"striped page of unknown height", write_segments(segs), {}, page});
        std::vector<SegmentOut> reversed(segs.rbegin(), segs.rend());
        // jbig2dec takes segments in stream order and fails on these two.
        out.push_back({"segments in descending order", write_segments(reversed), {}, page, false});
        std::vector<SegmentOut> globals = {segs[0]};
        std::vector<SegmentOut> rest(segs.begin() + 1, segs.end());
        out.push_back({"page information in the globals", write_segments(rest), write_segments(globals), page, false});
    }
    return out;
}

// Where two pages differ: count and bounding box.
std::string describe_difference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    std::uint32_t n = 0, x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                ++n;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return std::to_string(n) + " pixels differ in x " + std::to_string(x0) + ".." + std::to_string(x1) + ", y " +
           std::to_string(y0) + ".." + std::to_string(y1);
}

// With JBIG2_SEED_DIR set, each stream is also written there in the input
// layout of fuzz_jbig2 (4-byte globals length, globals, stream).
void write_seed(const Case& c) {
    const char* dir = std::getenv("JBIG2_SEED_DIR");
    if (!dir) return;
    std::string name = c.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
    std::ofstream f(std::string(dir) + "/" + name, std::ios::binary);
    const auto n = static_cast<std::uint32_t>(c.globals.size());
    const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n)};
    f.write(len, 4);
    f.write(reinterpret_cast<const char*>(c.globals.data()), static_cast<std::streamsize>(c.globals.size()));
    f.write(reinterpret_cast<const char*>(c.stream.data()), static_cast<std::streamsize>(c.stream.size()));
}

void check(const Case& c, bool with_peer) {
    SCOPED_TRACE(c.name);
    write_seed(c);
    std::optional<std::span<const std::uint8_t>> g;
    if (!c.globals.empty()) g = std::span<const std::uint8_t>(c.globals);
    const auto ours = decode_ours(c.stream, g);
    ASSERT_TRUE(ours.has_value());
    EXPECT_TRUE(*ours == c.expected);
    const auto combined = decode_ours(c.stream, g, false);
    ASSERT_TRUE(combined.has_value());
    EXPECT_TRUE(*combined == c.expected);
    if (with_peer && c.peer) {
        const auto peer = decode_jbig2dec(c.stream, c.globals.empty() ? nullptr : &c.globals);
        ASSERT_TRUE(peer.has_value());
        EXPECT_TRUE(*peer == c.expected) << describe_difference(*peer, c.expected);
    }
}

TEST(Jbig2RoundTrip, GenericTemplatesAtPixelsAndTypicalPrediction) {
    const bool peer = have_jbig2dec();
    for (const Case& c : generic_cases()) check(c, peer);
}

TEST(Jbig2RoundTrip, MmrOperatorsRefinementStripesOrderAndGlobals) {
    const bool peer = have_jbig2dec();
    for (const Case& c : other_cases()) check(c, peer);
}

}  // namespace

}  // namespace roundtrip_test
