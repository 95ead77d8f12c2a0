// Sampled functions: sample reading at every depth, multilinear
// interpolation, encoding and decoding, short and long data.
#include <gtest/gtest.h>

#include <cmath>
#include <folivane_support/log.hpp>
#include <string>
#include <vector>

#include "pdf_interpret/function.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace function_sampled_test {

using namespace pdf_interpret::function;
using pdf_interpret::interpret::InterpreterWarning;
using pdf_interpret::interpret::WarningSink;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;
using namespace std::string_literals;

namespace {

// One stream object with the table over it.
struct StreamDoc {
    // Kept beside the table that is built over it, so that a StreamDoc carries its whole document.
    pdf_syntax::SharedBytes bytes;
    pdf_syntax::xref::XRef xref;

    // The length entry is computed from the data, so binary samples with zero bytes or line ends
    // are still read in full. limits reaches the decoder by way of the table.
    StreamDoc(const std::string& dict, const std::string& data, pdf_syntax::PdfLimits limits = {}) {
        const std::string text = "%PDF-1.7\n1 0 obj\n<< " + dict + " /Length " + std::to_string(data.size()) +
                                 " >>\nstream\n" + data + "\nendstream\nendobj\n";
        pdf_syntax::xref::MapRepr map;
        // Byte offset of "1 0 obj", just after the 8-character header and its newline.
        map.map.emplace(ObjectIdentifier{1, 0}, pdf_syntax::xref::EntryType::normal(9));
        // Must be set before the next statement, which builds the table from these bytes.
        bytes = pdf_syntax::SharedBytes::copy_of(text);
        xref = pdf_syntax::xref::XRef::from_map(bytes, std::move(map), limits);
    }
    Object object() const { return *xref.get<Object>(ObjectIdentifier{1, 0}); }
};

// The StreamDoc is a temporary that ends with the return statement, so the Function must not
// depend on it afterwards. Without a sink argument, warnings go to a default one.
std::optional<Function> sampled(const std::string& dict, const std::string& data,
                                const WarningSink& sink = WarningSink()) {
    return Function::new_with_sink(StreamDoc("/FunctionType 0 " + dict, data).object(), sink);
}

// Samples of `bits` bits each as one bit string, most significant bit first.
std::string pack(const std::vector<std::uint32_t>& samples, int bits) {
    // Only the lowest held bits of acc are still waiting; bits above them were written already and
    // are cut off by the 0xFF mask. At most 7 bits are left over between samples, so a 32-bit
    // sample makes 39 and fits the 64-bit accumulator.
    std::string out;
    std::uint64_t acc = 0;
    int held = 0;
    for (std::uint32_t s : samples) {
        // The sample isn't masked, so it has to fit in the given width: a larger value would spill
        // into the bits of the one before it.
        acc = (acc << bits) | s;
        held += bits;
        // With 12-bit samples 0, 4095 and 2048, the first writes 00 and keeps 4 bits, the second
        // makes 16 bits and writes 0F FF, and the third writes 80 and keeps 4.
        while (held >= 8) {
            out.push_back(static_cast<char>((acc >> (held - 8)) & 0xFF));
            held -= 8;
        }
    }
    // The last bits are moved to the top of their byte and padded with zeros, so the example above
    // ends with 00 and takes 5 bytes.
    if (held > 0) out.push_back(static_cast<char>((acc << (8 - held)) & 0xFF));
    return out;
}

// Uses EXPECT because ASSERT can't return from a function with a float result. On failure it gives
// NaN, which also fails the caller's numeric comparison, and the caller's loop carries on.
float eval1(const Function& f, float x) {
    auto out = f.eval({x});
    EXPECT_TRUE(out) << x;
    return out && !out->empty() ? (*out)[0] : std::nanf("");
}

}  // namespace

// With no Encode or Decode entry, grid point i is reached at i / (n - 1) and a sample s comes out
// as s / (2^bits - 1). Reading the samples back one by one therefore checks how they were
// unpacked.
TEST(Sampled, SampleDepths) {
    struct Case {
        int bits;
        std::string data;
        std::vector<std::uint32_t> samples;  // the values the data holds, in order
    } cases[] = {
        {1, "\xB0", {1, 0, 1, 1, 0, 0, 0, 0}},
        {2, "\x1B", {0, 1, 2, 3}},
        {4, "\xA5", {10, 5}},
        {8, "\x00\x7F\xFF"s, {0, 127, 255}},
        {12, "\x12\x3A\xBC", {0x123, 0xABC}},
        {16, "\x12\x34\xFF\xFF", {4660, 65535}},
        {24, "\x01\x02\x03\x00\x00\x00"s, {0x010203, 0}},
        {32, "\x80\x00\x00\x00\xFF\xFF\xFF\xFF"s, {0x80000000u, 0xFFFFFFFFu}},
        {12, pack({0, 4095, 2048}, 12), {0, 4095, 2048}},
        {24, pack({0xFFFFFF, 1, 0x800000}, 24), {0xFFFFFF, 1, 0x800000}},
    };
    for (const auto& c : cases) {
        const std::size_t n = c.samples.size();
        auto f = sampled("/BitsPerSample " + std::to_string(c.bits) + " /Domain [0 1] /Range [0 1] /Size [" +
                             std::to_string(n) + "]",
                         c.data);
        ASSERT_TRUE(f) << c.bits;
        // Worked out in double, where 2^32 - 1 is exact; a 32-bit shift by 32 would be undefined.
        const double max = std::ldexp(1.0, c.bits) - 1;
        for (std::size_t i = 0; i < n; ++i) {
            // Needs at least two samples, or it would divide by zero. With three, the points lie
            // at 0, 0.5 and 1.
            const float x = static_cast<float>(i) / static_cast<float>(n - 1);
            EXPECT_NEAR(eval1(*f, x), c.samples[i] / max, 1e-6) << c.bits << " bits, sample " << i;
        }
        // Halfway between the first two samples.
        const float half = 0.5f / static_cast<float>(n - 1);
        // The first sample becomes a double before the addition, because the two 32-bit samples
        // 0x80000000 and 0xFFFFFFFF would wrap round in unsigned arithmetic.
        EXPECT_NEAR(eval1(*f, half), (static_cast<double>(c.samples[0]) + c.samples[1]) / 2.0 / max, 1e-5) << c.bits;
    }
}

// Three kinds of refusal: a sample width that isn't supported, a required entry that is absent,
// and entries that are present but unusable. The absent entries are the ones that must leave no
// log record.
TEST(Sampled, UnsupportedDepthsAreRefused) {
    for (int bits : {0, 3, 7, 64, 255}) {
        folivane_support::log::ScopedCapture cap;
        EXPECT_FALSE(
            sampled("/BitsPerSample " + std::to_string(bits) + " /Domain [0 1] /Range [0 1] /Size [2]", "\x00\xFF"));
        EXPECT_TRUE(cap->contains("invalid bits per sample: " + std::to_string(bits))) << bits;
    }
    folivane_support::log::ScopedCapture cap;
    // These four calls leave out BitsPerSample, Domain, Range and Size in turn.
    EXPECT_FALSE(sampled("/Domain [0 1] /Range [0 1] /Size [2]", "\x00\xFF"));
    EXPECT_FALSE(sampled("/BitsPerSample 8 /Range [0 1] /Size [2]", "\x00\xFF"));
    EXPECT_FALSE(sampled("/BitsPerSample 8 /Domain [0 1] /Size [2]", "\x00\xFF"));
    EXPECT_FALSE(sampled("/BitsPerSample 8 /Domain [0 1] /Range [0 1]", "\x00\xFF"));
    EXPECT_TRUE(cap->records().empty()) << "missing entries refuse silently";

    // An empty Range is logged although an absent one isn't. It shares the capture above, so the
    // check for no records has to come first.
    EXPECT_FALSE(sampled("/BitsPerSample 8 /Domain [0 1] /Range [] /Size [2]", "\x00\xFF"));
    EXPECT_TRUE(cap->contains("encountered Type0 function with invalid range length 0."));
    // The first two sizes multiply to just under 2^64 and still fit in 64 bits; the final factor
    // of 2 pushes the product over.
    EXPECT_FALSE(sampled("/BitsPerSample 8 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [4294967295 4294967295 2]", ""));
    EXPECT_TRUE(cap->contains("Type0 function /Size product overflows; rejecting function."));
}

// One input with two grid points and one 8-bit output needs exactly 2 bytes. Both too few and too
// many are logged, but the function is built all the same.
TEST(Sampled, SampleCountMismatch) {
    const std::string dict = "/BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [2]";
    {
        folivane_support::log::ScopedCapture cap;
        // The length is given because a plain literal would end at its first zero byte and lose
        // the samples.
        auto exact = sampled(dict, std::string("\x00\xFF", 2));
        ASSERT_TRUE(exact);
        EXPECT_FLOAT_EQ(eval1(*exact, 0.5f), 0.5f);
        EXPECT_FLOAT_EQ(eval1(*exact, 1.0f), 1.0f);
        EXPECT_TRUE(cap->records().empty());
    }
    {
        folivane_support::log::ScopedCapture cap;
        auto short_data = sampled(dict, std::string("\x00", 1));
        ASSERT_TRUE(short_data);
        EXPECT_TRUE(cap->contains("Type0 function didn't have the expected number of sample entries."));
        // Input 0 lies right on grid point 0, so the missing neighbour isn't needed. Any input
        // that has to blend with it gets no result.
        EXPECT_FLOAT_EQ(eval1(*short_data, 0.0f), 0.0f);
        EXPECT_FALSE(short_data->eval({0.5f})) << "grid point 1 is missing";
    }
    {
        folivane_support::log::ScopedCapture cap;
        auto long_data = sampled(dict, std::string("\x00\xFF\x80", 3));
        ASSERT_TRUE(long_data);
        EXPECT_TRUE(cap->contains("Type0 function didn't have the expected number of sample entries."));
        EXPECT_FLOAT_EQ(eval1(*long_data, 1.0f), 1.0f) << "the third byte is ignored";
    }
}

// Point (x, y) is at index x + 2 * y, so (0, 1) is the third sample. Decode [0 255] leaves 8-bit
// samples at their stored value.
TEST(Sampled, TwoInputsInterpolateBilinearly) {
    // Samples by grid point (x, y), x varying fastest: (0,0)=0 (1,0)=100 (0,1)=200 (1,1)=255.
    auto f = sampled("/BitsPerSample 8 /Domain [0 1 0 1] /Range [0 255] /Decode [0 255] /Size [2 2]",
                     std::string("\x00\x64\xC8\xFF", 4));
    ASSERT_TRUE(f);
    struct Case {
        // Each corner counts by its closeness: (0.5, 0.5) gives every corner a quarter, or 138.75,
        // and (0.25, 0) gives 0.75 * 0 + 0.25 * 100 = 25.
        float x, y, expected;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 100},
        {0, 1, 200},
        {1, 1, 255},
        {0.5f, 0.5f, (0 + 100 + 200 + 255) / 4.0f},
        {1, 0.5f, (100 + 255) / 2.0f},
        {0.25f, 0, 25},
    };
    for (const auto& c : cases) {
        auto out = f->eval({c.x, c.y});
        ASSERT_TRUE(out);
        EXPECT_NEAR((*out)[0], c.expected, 1e-4) << c.x << ", " << c.y;
    }
}

TEST(Sampled, ThreeInputsTwoOutputs) {
    // Size [2 3 2], two outputs: sample value = 10·i + 20·j + 30·k (+ 1 for the second output).
    std::vector<std::uint32_t> samples;
    // The first input has to be the innermost loop, with the two outputs of a point side by side.
    // Point (1, 2, 1) starts at index 2 * (1 + 2 * (2 + 3 * 1)) = 22 and holds 80 and 81.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 2; ++i) {
                samples.push_back(10 * i + 20 * j + 30 * k);
                samples.push_back(10 * i + 20 * j + 30 * k + 1);
            }
    auto f = sampled(
        "/BitsPerSample 16 /Domain [0 1 0 2 0 1] /Range [0 65535 0 65535] /Decode [0 65535 0 65535] /Size [2 3 2]",
        pack(samples, 16));
    ASSERT_TRUE(f);
    // The domain runs from 0 to Size - 1 for each input, so inputs are grid coordinates as they
    // stand. The first point gives 10 * 0.3 + 20 * 1.7 + 30 * 0.6 = 55, with the middle input
    // between points 1 and 2.
    const float points[][3] = {{0.3f, 1.7f, 0.6f}, {1, 2, 1}, {0, 0, 0}, {0.5f, 0.25f, 0.75f}};
    for (const auto& p : points) {
        auto out = f->eval({p[0], p[1], p[2]});
        ASSERT_TRUE(out);
        ASSERT_EQ(out->size(), 2u);
        // The samples are linear in each coordinate, so interpolation is exact.
        const float expected = 10 * p[0] + 20 * p[1] + 30 * p[2];
        EXPECT_NEAR((*out)[0], expected, 1e-3) << p[0] << " " << p[1] << " " << p[2];
        EXPECT_NEAR((*out)[1], expected + 1, 1e-3);
    }
}

// An input is clamped to the domain, mapped by Encode to a grid position, clamped to the grid, and
// its sample is mapped by Decode and clamped to the range. The rows change one of these stages at
// a time.
TEST(Sampled, EncodeDecodeAndClamping) {
    const std::string ramp("\x00\x40\x80\xC0\xFF", 5);
    struct Case {
        std::string dict;
        // In the row with Encode [0 10], 0.8 maps to 8, is held at the last grid point 4 and reads
        // the full sample. With Encode [4 0], input 0 starts at that same point.
        float x;
        // In the row with one Decode pair for two Range pairs, samples are still spaced two per
        // grid point. Input 1 therefore reads the third byte, 128, and not the second, though only
        // one output is returned.
        std::vector<float> expected;
    } cases[] = {
        // Inputs below the domain are clamped to it.
        {"/Domain [0 1] /Range [0 1] /Size [5]", -3, {0}},
        // Encode past the grid: clamped to Size − 1.
        {"/Domain [0 1] /Range [0 1] /Size [5] /Encode [0 10]", 0.8f, {1}},
        // Encode reversed.
        {"/Domain [0 1] /Range [0 1] /Size [5] /Encode [4 0]", 0, {1}},
        // Decode reversed, and into another interval.
        {"/Domain [0 1] /Range [0 1] /Size [5] /Decode [1 0]", 0, {1}},
        {"/Domain [0 1] /Range [0 10] /Size [5] /Decode [0 10]", 1, {10}},
        // Range clamps the decoded value.
        {"/Domain [0 1] /Range [0 0.5] /Size [5]", 1, {0.5f}},
        // Fewer Decode pairs than outputs: that many outputs.
        {"/Domain [0 1] /Range [0 1 0 1] /Size [2] /Decode [0 1]", 1, {128 / 255.0f}},
        // A Size entry of 1 makes that input irrelevant.
        {"/Domain [0 1 0 1] /Range [0 1] /Size [5 1]", 1, {1}},
    };
    for (const auto& c : cases) {
        auto f = sampled("/BitsPerSample 8 " + c.dict, ramp);
        ASSERT_TRUE(f) << c.dict;
        Values input{c.x};
        // The only row with two inputs is found by its Size text, so changing that text there
        // means changing it here. The value 0.7 is arbitrary: one grid point leaves nothing to
        // choose.
        if (c.dict.find("[5 1]") != std::string::npos) input.push_back(0.7f);
        auto out = f->eval(input);
        ASSERT_TRUE(out) << c.dict;
        ASSERT_EQ(out->size(), c.expected.size()) << c.dict;
        for (std::size_t j = 0; j < out->size(); ++j) EXPECT_NEAR((*out)[j], c.expected[j], 1e-6) << c.dict;
    }
}

// Too many and too few arguments share one message per function: six failed calls leave a single
// record.
TEST(Sampled, WrongArgumentCountIsLoggedOnce) {
    folivane_support::log::ScopedCapture cap;
    auto f = sampled("/BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [2]", std::string("\x00\xFF", 2));
    ASSERT_TRUE(f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(f->eval({0.5f, 0.5f}));
        EXPECT_FALSE(f->eval({}));
    }
    EXPECT_EQ(cap->count("wrong number of arguments for sampled function"), 1u);
}

// With no inputs the product of the sizes is 1, so there is one grid point with a sample for each
// of the two outputs. 0.2 and 0.8 are 51 / 255 and 204 / 255.
TEST(Sampled, EmptySizeIsAConstant) {
    auto f = sampled("/BitsPerSample 8 /Domain [] /Range [0 1 0 1] /Size []", std::string("\x33\xCC", 2));
    ASSERT_TRUE(f);
    auto out = f->eval({});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2u);
    EXPECT_FLOAT_EQ((*out)[0], 0.2f);
    EXPECT_FLOAT_EQ((*out)[1], 0.8f);
}

TEST(Sampled, ManyInputsWithFewSamplesFailQuickly) {
    // 40 inputs of 2 grid points each would need 2^40 corners per evaluation.
    std::string domain, size;
    // One input set lies halfway along every axis, so no corner can be skipped. The other lies on
    // grid point 0 throughout and needs a single sample.
    Values between, on_grid;
    for (int i = 0; i < 40; ++i) {
        domain += "0 1 ";
        size += "2 ";
        between.push_back(0.5f);
        on_grid.push_back(0.0f);
    }
    folivane_support::log::ScopedCapture cap;
    auto f = sampled("/BitsPerSample 8 /Domain [" + domain + "] /Range [0 1] /Size [" + size + "]",
                     std::string(4096, '\x80'));
    // Construction succeeds with 4096 bytes for 2^40 grid points: that product fits in 64 bits,
    // and a short sample table is no reason to refuse.
    ASSERT_TRUE(f);
    // There is no timer here. A walk over every corner would show as a test that doesn't finish.
    EXPECT_FALSE(f->eval(between));
    auto out = f->eval(on_grid);
    ASSERT_TRUE(out);
    EXPECT_FLOAT_EQ((*out)[0], 128 / 255.0f);
}

TEST(Sampled, StreamOverTheSizeLimitWarnsTheSink) {
    std::vector<InterpreterWarning> warnings;
    // The sink writes to warnings by reference, so the vector is declared first and outlives it.
    const WarningSink sink([&](const InterpreterWarning& w) { warnings.push_back(w); });
    pdf_syntax::PdfLimits limits;
    // The 32 hex digits decode to 16 bytes, the amount that Size asks for, so the limit of 4 is
    // the only thing wrong with the stream.
    limits.max_decoded_stream_size = 4;
    const StreamDoc doc(
        "/FunctionType 0 /BitsPerSample 8 /Domain [0 1] /Range [0 1] /Size [16] /Filter /ASCIIHexDecode",
        std::string(32, 'A') + ">", limits);
    EXPECT_FALSE(Function::new_with_sink(doc.object(), sink));
    // Stops here if the count is off, because the next lines index the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, InterpreterWarning::Kind::StreamTooLarge);
    EXPECT_EQ(warnings[0].limit, 4u);
    // Emptied so that the last check speaks only of the call to create, which is given no sink yet
    // must refuse the same stream.
    warnings.clear();
    EXPECT_FALSE(Function::create(doc.object())) << "the silent construction";
    EXPECT_TRUE(warnings.empty());
}

}  // namespace function_sampled_test
