// The decoder behind both object models' CCITTFaxDecode filters, installed
// through the hook as the programs install it.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "folivane_ccitt/pdf_backend.hpp"
#include "folivane_objkit/object.hpp"

#include "bits.hpp"

namespace pdf_filters_test {

namespace {

namespace hook = pdf_syntax::filter::ccitt;

using ccitt_test::bits;

// Group 4, 8 columns: white 2 black 3 white 3, then the same row twice by
// vertical codes; the EOFB follows.
const std::string_view THREE_ROWS = "001 0111 10 1  1 1 1  1 1 1  000000000001 000000000001";

struct Installed {
    Installed() : previous(hook::set_backend(nullptr)) { folivane_ccitt::install_pdf_backend(); }
    ~Installed() { hook::set_backend(previous); }
    hook::Backend previous;
};

// The read-side byte sink packs runs a word at a time; this model packs
// them a byte at a time, each completed byte (or group of whole bytes) in
// one append that the byte limit counts, which is where the sink's output
// must stop too.
struct BytewiseSink {
    std::uint64_t max_rows, max_bytes;
    std::vector<std::uint8_t> out{};
    std::vector<bool> partial{};
    std::uint32_t rows = 0;
    bool by_rows = false, by_bytes = false;

    bool append(std::size_t n, std::uint8_t byte) {
        if (out.size() + n > max_bytes) return !(by_bytes = true);
        out.insert(out.end(), n, byte);
        return true;
    }
    std::uint8_t partial_byte() const {
        std::uint8_t b = 0;
        for (std::size_t i = 0; i < partial.size(); ++i) b |= partial[i] ? 0x80 >> i : 0;
        return b;
    }
    void push(bool bit, std::uint32_t count) {
        if (by_rows || by_bytes || rows >= max_rows || count == 0) return;
        if (!partial.empty()) {
            const std::size_t room = 8 - partial.size();
            if (count < room) {
                partial.insert(partial.end(), count, bit);
                return;
            }
            partial.insert(partial.end(), room, bit);
            append(1, partial_byte());
            partial.clear();
            count -= static_cast<std::uint32_t>(room);
        }
        if (count >= 8) append(count / 8, bit ? 0xFF : 0x00);
        partial.assign(count % 8, bit);
    }
    void next_line() {
        const bool beyond = rows >= max_rows;
        ++rows;
        if (beyond) {
            by_rows = true;
            return;
        }
        if (by_bytes) return;
        if (!partial.empty() && append(1, partial_byte())) partial.clear();
    }
};

TEST(CcittPdfFilters, ByteSinkStopsWhereByteWisePackingStops) {
    std::mt19937 rng(7);
    for (int sequence = 0; sequence < 3000; ++sequence) {
        const std::uint64_t max_rows = rng() % 4 == 0 ? rng() % 6 : UINT64_MAX;
        const std::uint64_t max_bytes = rng() % 4 == 0 ? UINT64_MAX : rng() % 300;
        hook::ByteDecoder sink(max_rows, max_bytes);
        BytewiseSink model{max_rows, max_bytes};
        for (int step = 0; step < 200; ++step) {
            const unsigned what = rng() % 20;
            if (what == 0) {
                sink.next_line();
                model.next_line();
            } else {
                const bool bit = rng() % 2;
                const std::uint32_t count = what < 12 ? rng() % 9 : what < 18 ? rng() % 130 : rng() % 2000;
                sink.push_pixels(bit ? 1 : 0, count);
                model.push(bit, count);
            }
            // Reading the bytes mid-row moves whole bytes out of the word:
            // the sink must go on from there unchanged.
            if (what == 1 || step == 199) {
                ASSERT_EQ(sink.bytes(), model.out) << "sequence " << sequence << " step " << step;
                ASSERT_EQ(sink.stopped_by_bytes(), model.by_bytes);
                ASSERT_EQ(sink.stopped_by_rows(), model.by_rows);
                ASSERT_EQ(sink.rows(), model.rows);
                ASSERT_EQ(sink.is_full(), model.by_rows || model.by_bytes);
            }
        }
    }
}

TEST(CcittPdfFilters, ByteSinkPacksWholeRowsAsItsRuns) {
    // Rows given by their changes must come out as the same pixels pushed
    // run by run: widths around word and byte edges, changes at column 0,
    // in the last column, dense and sparse, both pixel values.
    struct Change {
        std::uint32_t position;
    };
    std::mt19937 rng(11);
    for (int image = 0; image < 2000; ++image) {
        const std::uint32_t columns = image < 200 ? 1 + image : 1 + rng() % 3000;
        const bool white = rng() % 2;
        hook::ByteDecoder whole(UINT64_MAX, UINT64_MAX), runs(UINT64_MAX, UINT64_MAX);
        for (int row = 0; row < 4; ++row) {
            std::vector<Change> changes;
            const unsigned density = 1 + rng() % 64;
            for (std::uint32_t x = 0; x < columns; ++x)
                if (rng() % density == 0) changes.push_back({x});
            ASSERT_TRUE(whole.fits_row(columns));
            whole.push_row(changes.data(), changes.size(), columns, white);
            whole.next_line();
            std::uint32_t from = 0;
            for (std::size_t i = 0; i <= changes.size(); ++i) {
                const std::uint32_t to = i < changes.size() ? changes[i].position : columns;
                // white before an even change, black before an odd one
                runs.push_pixels(static_cast<std::uint8_t>((i & 1) ^ (white ? 1 : 0)), to - from);
                from = to;
            }
            runs.next_line();
        }
        ASSERT_EQ(whole.bytes(), runs.bytes()) << "columns " << columns << " white " << white;
        ASSERT_EQ(whole.rows(), runs.rows());
    }
}

TEST(CcittPdfFilters, ByteSinkTakesAWholeRowOnlyWithinItsLimits) {
    // 20 columns are 3 bytes a row.
    hook::ByteDecoder sink(2, 7);
    EXPECT_TRUE(sink.fits_row(20));
    struct Change {
        std::uint32_t position;
    } changes[] = {{3}, {9}};
    sink.push_row(changes, 2, 20, true);
    sink.next_line();
    EXPECT_EQ(sink.bytes(), (std::vector<std::uint8_t>{0xE0, 0x7F, 0xF0}));
    EXPECT_TRUE(sink.fits_row(20));
    EXPECT_FALSE(sink.fits_row(33));  // 5 bytes: over the 7-byte limit
    sink.push_row(changes, 2, 20, false);
    sink.next_line();
    EXPECT_EQ(sink.bytes(), (std::vector<std::uint8_t>{0xE0, 0x7F, 0xF0, 0x1F, 0x80, 0x00}));
    EXPECT_FALSE(sink.fits_row(1));  // the row limit is reached
    // Mid-row, after runs, rows go run by run.
    hook::ByteDecoder partway(UINT64_MAX, UINT64_MAX);
    partway.push_pixels(1, 5);
    EXPECT_FALSE(partway.fits_row(20));
}

TEST(CcittPdfFilters, WritableModelDecodesGroup4WithoutRows) {
    Installed installed;
    using folivane_objkit::object::Dictionary;
    using folivane_objkit::object::Stream;
    const Dictionary params{{"K", -1}, {"Columns", 8}};
    const auto r = Stream::decode_ccitt_fax(bits(THREE_ROWS), &params);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<std::uint8_t>{0xC7, 0xC7, 0xC7}));
    // Garbage before the first row fails as nothing was produced.
    const auto bad = Stream::decode_ccitt_fax(bits("0000000 0000000 0000000"), &params);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("CCITTFaxDecode failed"), std::string::npos) << bad.error().message();
}

TEST(CcittPdfFilters, ReadSideKeepsTheCompleteRowsOfTruncatedData) {
    Installed installed;
    pdf_syntax::filter::DecodeParms params;
    params.k = -1;
    params.columns = 8;
    pdf_syntax::filter::ImageDecodeParams image;
    image.width = 8;
    image.height = 3;
    // Two rows and the start of a third: a horizontal code whose white run
    // (with the fill bits, 11) fills the row before the black run's code
    // runs out. The failed row's whole bytes stay, the height counts two.
    const auto r = hook::decode(bits("001 0111 10 1  1 1 1  001 01"), params, image);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, (std::vector<std::uint8_t>{0xC7, 0xC7, 0xFF}));
    ASSERT_TRUE(r->image_data);
    EXPECT_EQ(r->image_data->height, 2u);
}

TEST(CcittPdfFilters, ReadSideRefusesRowsWiderThanThePixelLimit) {
    Installed installed;
    pdf_syntax::filter::DecodeParms params;
    params.k = -1;
    params.columns = 0;
    pdf_syntax::filter::ImageDecodeParams image;
    EXPECT_FALSE(hook::decode(bits(THREE_ROWS), params, image));  // Columns 0
    params.columns = 2000;
    image.max_pixels = 1000;  // not one row fits
    EXPECT_FALSE(hook::decode(bits(THREE_ROWS), params, image));
}

}  // namespace

}  // namespace pdf_filters_test
