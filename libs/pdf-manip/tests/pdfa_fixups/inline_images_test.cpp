// The inline-image steps: interpolation, ASCII85 and LZW layers, and binary
// data re-encoded where a false "EI" could end it early. What they rewrite,
// what they must leave byte for byte, and that every image keeps its pixels
// for three renderers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "../../../objkit/tests/encoders.hpp"
#include "../helpers.hpp"
#include "folivane_objkit/content.hpp"
#include "our_render.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace fixups_inline_images_test {

using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using namespace pdf_manip::pdfa_fixups;
using fixups_test::our_render;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string zlib_of(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

std::string inflate_of(std::string_view data) {
    auto out = Stream::inflate_complete(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                                        true, std::nullopt);
    return out ? std::string(out->begin(), out->end()) : std::string("<not zlib>");
}

std::string a85_of(std::string_view data) { return objkit_test::ascii85_encode(data); }
// Upper-case digits, as the hidden-EI step writes them, without the ">".
std::string hex_of(std::string_view data) {
    std::string hex = objkit_test::hex_encode(data);
    hex.pop_back();
    return hex;
}

std::string lzw_of(std::string_view data, bool end_code = true) {
    return text_of(objkit_test::lzw_encode(data, true, end_code));
}

// LZW data whose bytes hold " EI " `count` times before the end code:
// literal codes whose bits spell those four bytes at byte boundaries nine
// bytes apart (eight codes, so every copy meets the codes alike). The
// decoded bytes are the literal codes' values.
std::pair<std::string, std::string> lzw_with_false_ei(std::size_t count = 1) {
    const std::string target = " EI ";
    for (std::size_t at = 2;; ++at) {
        const std::size_t first = at * 8;
        const std::size_t last = first + 72 * (count - 1) + 32;
        const auto target_bit = [&](std::size_t bit) {
            if (bit < first || bit >= last || (bit - first) % 72 >= 32) return false;
            const std::size_t in = (bit - first) % 72;
            return ((static_cast<std::uint8_t>(target[in / 8]) >> (7 - in % 8)) & 1) != 0;
        };
        std::vector<bool> bits;
        const auto push = [&](unsigned code) {
            for (int k = 8; k >= 0; --k) bits.push_back((code >> k) & 1);
        };
        push(256);
        std::string decoded;
        bool ok = true;
        while (bits.size() < last) {
            unsigned code = 0;
            for (std::size_t k = 0; k < 9; ++k) code = code << 1 | (target_bit(bits.size() + k) ? 1 : 0);
            if (code > 255) ok = false;
            push(code);
            decoded += static_cast<char>(code);
        }
        if (!ok) continue;
        push(257);
        while (bits.size() % 8) bits.push_back(false);
        std::string out;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            unsigned byte = 0;
            for (std::size_t k = 0; k < 8; ++k) byte = byte << 1 | (bits[i + k] ? 1 : 0);
            out += static_cast<char>(byte);
        }
        return {out, decoded};
    }
}

// The one page's content after `step` over a page that holds `content`.
std::string after(std::uint64_t (*step)(FixupContext&), const std::string& content, std::uint64_t& count) {
    auto doc = manip_test::load(folivane_test::simple_document(1, content));
    FixupOptions options;
    FixupContext context(doc, options);
    count = step(context);
    const auto bytes = doc.get_page_content(doc.get_pages().begin()->second);
    std::string text(bytes.begin(), bytes.end());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Case {
    std::string in;
    std::string want;
    std::uint64_t count;
};

void run_table(std::uint64_t (*step)(FixupContext&), std::span<const Case> cases) {
    for (const Case& c : cases) {
        std::uint64_t count = 0;
        EXPECT_EQ(after(step, c.in, count), c.want) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

TEST(InlineInterpolate, Table) {
    const std::string px(16, '\x80');
    const Case cases[] = {
        {"BI /W 4 /H 4 /BPC 8 /CS /G /I true ID " + px + " EI", "BI /W 4 /H 4 /BPC 8 /CS /G /I false ID " + px + " EI",
         1},
        {"BI /W 4 /H 4 /Interpolate true /BPC 8 /CS /G ID " + px + " EI",
         "BI /W 4 /H 4 /I false /BPC 8 /CS /G ID " + px + " EI", 1},
        {"BI /W 1 /H 1 /BPC 8 /CS /G /I\ntrue/D [1 0] ID x EI", "BI /W 1 /H 1 /BPC 8 /CS /G /I false/D [1 0] ID x EI",
         1},
        // Not the value true, or not the key.
        {"BI /W 1 /H 1 /BPC 8 /CS /G /Itrue ID x EI", "BI /W 1 /H 1 /BPC 8 /CS /G /Itrue ID x EI", 0},
        {"BI /W 1 /H 1 /I false /Interpolate false ID x EI", "BI /W 1 /H 1 /I false /Interpolate false ID x EI", 0},
        {"BI /IM true /W 1 /H 1 ID x EI", "BI /IM true /W 1 /H 1 ID x EI", 0},
        // A BI that never reaches its ID: the stream stays as it was.
        {"BI /W 1 /H 1 /I true ID x EI BI /W 1 /I true", "BI /W 1 /H 1 /I true ID x EI BI /W 1 /I true", 0},
        // Image data and shown text that read like the key are not it.
        {"BI /W 7 /H 1 /BPC 8 /CS /G ID /I true EI (BI /I true ID) Tj",
         "BI /W 7 /H 1 /BPC 8 /CS /G ID /I true EI (BI /I true ID) Tj", 0},
        {"BI /I true /W 1 ID x EI BI /Interpolate true ID y EI", "BI /I false /W 1 ID x EI BI /I false ID y EI", 2},
    };
    run_table(fix_inline_image_interpolate, cases);
}

TEST(InlineAscii85, Table) {
    const std::string zlib = zlib_of("\x10\xF0");
    // A zlib stream of one stored block whose ASCII85 text holds "z" (bytes
    // 8 to 11 are zero) and ends in the group "!!" (its Adler-32 ends in 0).
    const std::string pixels("\x80\x00\x00\x00\x00\x7F", 6);
    const std::uint32_t adler =
        adler32(1, reinterpret_cast<const Bytef*>(pixels.data()), static_cast<uInt>(pixels.size()));
    std::string stored = std::string("\x78\x01\x01\x06\x00\xF9\xFF", 7) + pixels;
    for (int shift = 24; shift >= 0; shift -= 8) stored += static_cast<char>(adler >> shift);
    ASSERT_EQ(inflate_of(stored), pixels);
    ASSERT_NE(a85_of(stored).find('z'), std::string::npos);
    ASSERT_TRUE(a85_of(stored).ends_with("!!~>")) << a85_of(stored);
    const Case cases[] = {
        // The layer decoded, the filter left to Flate; ID and EI on lines
        // of their own.
        {"q BI /W 2 /H 1 /BPC 8 /CS /G /Filter [/A85 /Fl] ID " + a85_of(zlib) + "\nEI Q",
         "q BI /W 2 /H 1 /BPC 8 /CS /G /Filter /Fl\nID " + zlib + "\nEI Q", 1},
        {"BI /W 2 /H 1 /F [/ASCII85Decode /FlateDecode] /CS /A85 ID " + a85_of(zlib) + " EI",
         "BI /W 2 /H 1 /F /FlateDecode /CS /A85\nID " + zlib + "\nEI", 1},
        // "z" is four zero bytes, a last group "!!" one more.
        {"BI /W 6 /H 1 /BPC 8 /CS /G /F [ /A85 /Fl ] ID " + a85_of(stored) + " EI",
         "BI /W 6 /H 1 /BPC 8 /CS /G /F /Fl\nID " + stored + "\nEI", 1},
        // Text that decodes to no zlib stream was no image: left alone.
        {"BI /W 5 /H 1 /BPC 8 /CS /G /F [ /A85 /Fl ] ID z!!~> EI",
         "BI /W 5 /H 1 /BPC 8 /CS /G /F [ /A85 /Fl ] ID z!!~> EI", 0},
        // Filters that the one Flate name would not describe, parameters
        // for two filters, no "A85" at all, and no end marker: left alone.
        {"BI /W 2 /H 1 /F /A85 ID 5sdq,~> EI", "BI /W 2 /H 1 /F /A85 ID 5sdq,~> EI", 0},
        {"BI /W 2 /H 1 /F [/A85 /DCT] ID 5sdq,~> EI", "BI /W 2 /H 1 /F [/A85 /DCT] ID 5sdq,~> EI", 0},
        {"BI /W 2 /H 1 /F [/A85 /Fl] /DP [null << /Predictor 12 >>] ID 5sdq,~> EI",
         "BI /W 2 /H 1 /F [/A85 /Fl] /DP [null << /Predictor 12 >>] ID 5sdq,~> EI", 0},
        {"BI /W 2 /H 1 /F /ASCII85Decode ID 5sdq,~> EI", "BI /W 2 /H 1 /F /ASCII85Decode ID 5sdq,~> EI", 0},
        {"BI /W 2 /H 1 /F [/A85 /Fl] ID 5sdq, EI", "BI /W 2 /H 1 /F [/A85 /Fl] ID 5sdq, EI", 0},
        // Bytes between "~>" and the EI are still the image's: written out
        // they would read as operators. A "~>" after the EI is content's.
        {"q BI /W 2 /H 1 /F [/A85 /Fl] ID " + a85_of(zlib) + " /BPC 8 /F /AHx ID 00FF>\nEI Q",
         "q BI /W 2 /H 1 /F [/A85 /Fl] ID " + a85_of(zlib) + " /BPC 8 /F /AHx ID 00FF>\nEI Q", 0},
        {"BI /W 2 /H 1 /F [/A85 /Fl] ID 5sdq, EI (~>) Tj", "BI /W 2 /H 1 /F [/A85 /Fl] ID 5sdq, EI (~>) Tj", 0},
    };
    run_table(decode_a85_inline_images, cases);
}

// The inline-image steps in the pass's order over a stream whose first
// image hides " EI " before binary bytes and whose second has junk after its
// ASCII85 data: the content still reads whole, with its two images.
TEST(InlineImageSteps, MalformedImageLeavesTheStreamReadable) {
    const std::string zlib = zlib_of("\x10\xF0\x10\xF0");
    const std::string content =
        "0 g\nq 64 0 0 8 10 60 cm BI /IM true /W 64 /H 1 ID \x10 EI \x80\xC0\xFF\nEI Q\n"
        "q 40 0 0 40 80 60 cm BI /W 2 /H 2 /BPC 8 /\xEES /RGB /F [/A85 /Fl] ID " +
        a85_of(zlib) + " /BPC 8 /CS /G /I true /F /AHx ID 00FFFF00>\nEI Q";
    auto doc = manip_test::load(folivane_test::simple_document(1, content));
    FixupOptions options;
    FixupContext context(doc, options);
    (void)fix_inline_image_interpolate(context);
    (void)decode_a85_inline_images(context);
    (void)recompress_lzw_inline_images(context);
    (void)fix_binary_inline_image_ei(context);
    const auto bytes = doc.get_page_content(doc.get_pages().begin()->second);
    const auto read = folivane_objkit::content::Content::decode(bytes);
    ASSERT_TRUE(read.has_value()) << text_of(bytes);
    EXPECT_EQ(read->unparsed_bytes, 0u) << text_of(bytes);
    std::size_t images = 0;
    for (const auto& op : read->operations) images += op.operator_ == "BI" ? 1 : 0;
    EXPECT_EQ(images, 2u) << text_of(bytes);
}

TEST(InlineLzw, RegionRows) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {" /W 1 /F /LZW /H 1", " /W 1 /F /Fl /H 1"},
        {" /F/LZW", " /F /Fl"},
        {" /Filter /LZWDecode", " /Filter /FlateDecode"},
        {" /Filter/LZWDecode /W 2", " /Filter /FlateDecode /W 2"},
        {" /Filter /LZW /W 2", " /Filter /FlateDecode /W 2"},
        {" /Filter/LZW", " /Filter /FlateDecode"},
        {" /F /LZWDecode", " /F /FlateDecode"},
        {" /F/LZWDecode/W 2", " /F /FlateDecode/W 2"},
        {" /F [/LZW /DCT]", " /F [/LZW /DCT]"},
        {" /F /LZWX", " /F /LZWX"},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(text_of(remove_lzw_from_inline_image_dict(in)), want) << in;
}

TEST(InlineLzw, Table) {
    const std::string pixels = "ABABABABABABABAB";
    const std::string lzw = lzw_of(pixels);
    const auto [hidden, hidden_pixels] = lzw_with_false_ei();
    ASSERT_NE(hidden.find(" EI "), std::string::npos);
    const auto [five, five_pixels] = lzw_with_false_ei(5);
    std::size_t false_eis = 0;
    for (std::size_t at = five.find(" EI "); at != std::string::npos; at = five.find(" EI ", at + 1)) ++false_eis;
    ASSERT_EQ(false_eis, 5u);
    struct LzwCase {
        std::string region;
        std::string data;
        std::string want_region;  // empty: the image is left as it was
        std::string want_pixels;
    };
    const LzwCase cases[] = {
        {" /W 16 /H 1 /BPC 8 /CS /G /Filter /LZW", lzw, " /W 16 /H 1 /BPC 8 /CS /G /Filter /FlateDecode", pixels},
        {" /W 16 /H 1 /BPC 8 /CS /G /F /LZW", lzw, " /W 16 /H 1 /BPC 8 /CS /G /F /Fl", pixels},
        {" /W 16 /H 1 /BPC 8 /CS /G /F /LZWDecode", lzw, " /W 16 /H 1 /BPC 8 /CS /G /F /FlateDecode", pixels},
        // The parameters stay: they serve the Flate data the same way.
        {" /W 16 /H 1 /CS /G /BPC 8 /Filter /LZW /DecodeParms << /Columns 16 >>", lzw,
         " /W 16 /H 1 /CS /G /BPC 8 /Filter /FlateDecode /DecodeParms << /Columns 16 >>", pixels},
        // The false EI inside the codes is passed over.
        {fmt::format(" /W {} /H 1 /BPC 8 /CS /G /Filter /LZWDecode", hidden_pixels.size()), hidden,
         fmt::format(" /W {} /H 1 /BPC 8 /CS /G /Filter /FlateDecode", hidden_pixels.size()), hidden_pixels},
        {fmt::format(" /W {} /H 1 /BPC 8 /CS /G /Filter /LZW", five_pixels.size()), five,
         fmt::format(" /W {} /H 1 /BPC 8 /CS /G /Filter /FlateDecode", five_pixels.size()), five_pixels},
        // Left alone: another filter after LZW, codes without their end,
        // other code widths, a one-element array.
        {" /W 16 /H 1 /F [/LZW /DCT]", lzw, "", ""},
        {" /W 16 /H 1 /BPC 8 /CS /G /F /LZW", lzw_of(pixels, false), "", ""},
        {" /W 16 /H 1 /F /LZW /DP << /EarlyChange 0 >>", lzw, "", ""},
        {" /W 16 /H 1 /F [/LZW]", lzw, "", ""},
    };
    for (const LzwCase& c : cases) {
        const std::string in = "q BI" + c.region + " ID " + c.data + "\nEI Q";
        std::uint64_t count = 0;
        const std::string out = after(recompress_lzw_inline_images, in, count);
        if (c.want_region.empty()) {
            EXPECT_EQ(out, in) << c.region;
            EXPECT_EQ(count, 0u) << c.region;
            continue;
        }
        EXPECT_EQ(count, 1u) << c.region;
        const std::string head = "q BI" + c.want_region + "\nID ";
        ASSERT_TRUE(out.starts_with(head)) << out;
        ASSERT_TRUE(out.ends_with("\nEI Q")) << c.region;
        EXPECT_EQ(inflate_of(out.substr(head.size(), out.size() - head.size() - 5)), c.want_pixels) << c.region;
    }
}

TEST(InlineBinaryEi, Table) {
    const std::string zlib = zlib_of("\x01\x02\x03\x04");
    const Case cases[] = {
        // The worked example: the data become hexadecimal, nothing of the
        // old image remains.
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID \x0A\xFF\nEI", "BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx\nID 0AFF>\nEI", 1},
        // A false EI inside data of known size.
        {"q BI /W 6 /H 1 /BPC 8 /CS /G ID a EI b\nEI Q", "q BI /W 6 /H 1 /BPC 8 /CS /G /F /AHx\nID 612045492062>\nEI Q",
         1},
        // White space between the data and EI goes with the old end.
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID ab  \r\nEI Q", "BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx\nID 6162>\nEI Q", 1},
        // Data that run past their size: the bytes after it are no white
        // space, so the image stays (a producer that wrote too few rows would
        // lose what follows).
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID abc\nEI 0 0 m", "BI /W 2 /H 1 /BPC 8 /CS /G ID abc\nEI 0 0 m", 0},
        {"BI /W 2 /H 2 /BPC 8 /CS /G ID ab\nEI 1 0 0 RG", "BI /W 2 /H 2 /BPC 8 /CS /G ID ab\nEI 1 0 0 RG", 0},
        // A size past the end of the content takes everything.
        {"BI /W 9 /H 1 /BPC 8 /CS /G ID abc", "BI /W 9 /H 1 /BPC 8 /CS /G /F /AHx\nID 616263>\nEI", 1},
        // Already hexadecimal, an unknown size, an ID last: left alone.
        {"BI /W 2 /H 1 /F /AHx ID 0AFF> EI", "BI /W 2 /H 1 /F /AHx ID 0AFF> EI", 0},
        {"BI /W 2 /H 1 /F [/AHx /Fl] ID 0AFF> EI", "BI /W 2 /H 1 /F [/AHx /Fl] ID 0AFF> EI", 0},
        {"BI /W 2 /H 1 /BPC 8 /CS /Indexed ID ab EI", "BI /W 2 /H 1 /BPC 8 /CS /Indexed ID ab EI", 0},
        // A Flate image: its zlib data in hexadecimal under [/AHx /Fl].
        {"BI /W 4 /H 1 /BPC 8 /CS /G /F /Fl ID " + zlib + "\nEI Q",
         "BI /W 4/H 1/BPC 8/CS/G/F[/AHx/Fl]\nID " + hex_of(zlib) + ">\nEI Q", 1},
        {"BI /W 4 /H 1 /BPC 8 /CS /G /F /Fl ID " + zlib + "xx\nEI Q",
         "BI /W 4 /H 1 /BPC 8 /CS /G /F /Fl ID " + zlib + "xx\nEI Q", 0},
    };
    run_table([](FixupContext& c) { return static_cast<std::uint64_t>(fix_binary_inline_image_ei(c)); }, cases);
}

// A Flate image with a predictor: /DP holds null and the parameters, and
// /DecodeParms is gone.
TEST(InlineBinaryEi, FlateWithPredictorGetsParametersForBothFilters) {
    const std::string zlib = zlib_of(std::string("\x02\x01\x02\x03\x04", 5));
    std::uint64_t count = 0;
    const std::string out =
        after([](FixupContext& c) { return static_cast<std::uint64_t>(fix_binary_inline_image_ei(c)); },
              "BI /W 4 /H 1 /BPC 8 /CS /G /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> ID " + zlib +
                  " EI",
              count);
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(out.starts_with("BI ")) << out;
    const std::size_t id = out.find("\nID ");
    ASSERT_NE(id, std::string::npos);
    const auto dict = inline_image_dictionary(out.substr(2, id - 2));
    ASSERT_TRUE(dict.has_value()) << out;
    EXPECT_EQ(dict->find("DecodeParms"), nullptr);
    EXPECT_EQ(dict->find("Filter"), nullptr);
    ASSERT_NE(dict->find("F"), nullptr);
    EXPECT_EQ(*dict->find("F"), Object(folivane_objkit::object::Array{Object::name("AHx"), Object::name("Fl")}));
    Dictionary parms;
    parms.set("Predictor", Object(12));
    parms.set("Columns", Object(4));
    ASSERT_NE(dict->find("DP"), nullptr);
    EXPECT_EQ(*dict->find("DP"), Object(folivane_objkit::object::Array{Object(), Object(parms)}));
    EXPECT_EQ(out.substr(id + 4), hex_of(zlib) + ">\nEI");
}

// ---- six images before and after the conversion --------------------------------

// Every inline-image dictionary of a decoded content, as written.
std::vector<std::string> image_dictionaries(const std::string& content) {
    std::vector<std::string> out;
    auto ops = folivane_objkit::content::Content::decode(bytes_of(content));
    if (!ops) return out;
    for (const auto& op : ops->operations)
        if (op.operator_ == "BI" && !op.operands.empty())
            if (const Stream* image = op.operands.front().if_stream()) {
                std::string text;
                for (const auto& entry : image->dict) {
                    text += "/" + entry.key + " ";
                    if (const std::string* name = entry.value.if_name())
                        text += "/" + *name;
                    else if (const auto* array = entry.value.if_array()) {
                        for (const auto& item : *array)
                            if (const std::string* n = item.if_name()) text += "/" + *n + " ";
                    } else if (const bool* flag = entry.value.if_bool())
                        text += *flag ? "true" : "false";
                    text += " ";
                }
                out.push_back(text);
            }
    return out;
}

// What the conversion must not leave in an image dictionary.
std::vector<std::string> leftovers(const std::string& content) {
    std::vector<std::string> found;
    for (const std::string& dict : image_dictionaries(content))
        for (const char* bad : {"/LZW ", "/LZWDecode ", "/I true", "/Interpolate true"})
            if (dict.find(bad) != std::string::npos) found.push_back(dict);
    return found;
}

// Six images, their samples 0 or 255 so that the output's calibrated
// default spaces draw them as the device spaces did. The two that ask for
// interpolation are drawn one sample to a pixel, where it changes nothing.
std::string six_image_page() {
    const std::string mask_ei("\x10\x20\x45\x49\x20\x80\xC0\xFF", 8);  // holds " EI "
    std::string rgb;
    for (int i = 0; i < 4; ++i)
        rgb += std::string{static_cast<char>(i & 1 ? 255 : 0), static_cast<char>(i & 2 ? 255 : 0), '\xFF'};
    const std::string gray16("\x00\xFF\x00\xFF\xFF\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 16);
    std::string rows;  // 4 x 4 gray, each row after its PNG filter byte (None, Up, Up, Sub)
    rows += std::string("\x00\x00\xFF\x00\xFF", 5);
    rows += std::string("\x02\xFF\x01\x00\x01", 5);
    rows += std::string("\x02\x00\x00\xFF\xFF", 5);
    rows += std::string("\x01\xFF\x01\x00\xFF", 5);
    const auto place = [](int w, int h, int x, int y) { return fmt::format("q {} 0 0 {} {} {} cm ", w, h, x, y); };
    std::string content = "0 g\n";
    content += place(64, 8, 10, 60) + "BI /IM true /W 64 /H 1 ID " + mask_ei + "\nEI Q\n";
    content +=
        place(40, 40, 80, 60) + "BI /W 2 /H 2 /BPC 8 /CS /RGB /F [/A85 /Fl] ID " + a85_of(zlib_of(rgb)) + "\nEI Q\n";
    content +=
        place(4, 4, 130, 60) + "BI /W 4 /H 4 /BPC 8 /CS /G /F /LZW /Interpolate true ID " + lzw_of(gray16) + "\nEI Q\n";
    content += place(40, 40, 10, 10) + "BI /W 4 /H 4 /BPC 8 /CS /G /F /LZW /DP << /Predictor 12 /Columns 4 >> ID " +
               lzw_of(rows) + "\nEI Q\n";
    content += place(40, 40, 60, 10) + "BI /W 4 /H 4 /BPC 8 /CS /G /F /Fl /DP << /Predictor 12 /Columns 4 >> ID " +
               zlib_of(rows) + "\nEI Q\n";
    content += place(2, 2, 130, 10) + "BI /W 2 /H 2 /BPC 8 /CS /G /I true /F /AHx ID 00FFFF00>\nEI Q";
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 110] /Contents 4 0 R >>");
    b.set_stream(4, "", content);
    b.trailer("/Root 1 0 R");
    return b.build();
}

std::string page_content(const std::string& file) {
    auto doc = manip_test::load(file);
    const auto bytes = doc.get_page_content(doc.get_pages().begin()->second);
    return std::string(bytes.begin(), bytes.end());
}

TEST(InlineImages, SixImagesKeepTheirPixelsThroughTheConversion) {
    const std::string in = six_image_page();
    EXPECT_EQ(leftovers(page_content(in)).size(), 4u);  // two LZW, /I and /Interpolate
    pdf_manip::pdfa::PdfAConvertOptions options;
    options.level = pdf_manip::pdfa::PdfATarget::Pdfa2b;
    auto converted = pdf_manip::pdfa::convert_bytes_with_report(bytes_of(in), options);
    ASSERT_TRUE(converted.has_value()) << converted.error().to_string();
    const std::string out = text_of(converted->first);
    const std::string content = page_content(out);
    EXPECT_TRUE(leftovers(content).empty()) << content;
    EXPECT_EQ(image_dictionaries(content).size(), 6u);
    // No image is left whose data a search for "EI" could cut.
    EXPECT_EQ(content.find(" EI "), std::string::npos);
    const std::string ours = our_render(out);
    EXPECT_EQ(our_render(in).size(), ours.size());
    EXPECT_TRUE(our_render(in) == ours) << "our renderer draws other pixels after the conversion";

    if (!manip_test::have_tool("pdftoppm") || !manip_test::have_tool("mutool") || !manip_test::have_tool("pdfimages"))
        GTEST_SKIP() << "pdftoppm, mutool or pdfimages missing";
    manip_test::TempDir dir("inline-six");
    manip_test::write_file(dir.file("in.pdf"), in);
    manip_test::write_file(dir.file("out.pdf"), out);
    for (const char* name : {"in", "out"}) {
        const auto pdf = manip_test::quoted(dir.file(std::string(name) + ".pdf"));
        ASSERT_EQ(manip_test::run_tool(
                      fmt::format("pdftoppm -r 72 -singlefile {} {}", pdf, manip_test::quoted(dir.path() / name)))
                      .status,
                  0);
        ASSERT_EQ(manip_test::run_tool(fmt::format("mutool draw -q -r 72 -o {} {} 1",
                                                   manip_test::quoted(dir.file(std::string(name) + "-mu.pnm")), pdf))
                      .status,
                  0);
    }
    EXPECT_TRUE(manip_test::read_file(dir.file("in.ppm")) == manip_test::read_file(dir.file("out.ppm")))
        << "pdftoppm draws other pixels after the conversion";
    EXPECT_TRUE(manip_test::read_file(dir.file("in-mu.pnm")) == manip_test::read_file(dir.file("out-mu.pnm")))
        << "mutool draws other pixels after the conversion";
    // pdfimages: six images, sizes and bits as before.
    const auto list = [&](const char* name) {
        const auto r = manip_test::run_tool("pdfimages -list " + manip_test::quoted(dir.file(name)));
        std::vector<std::string> rows;
        std::istringstream lines(r.output);
        std::string line;
        int n = 0;
        while (std::getline(lines, line))
            if (++n > 2) {
                std::istringstream fields(line);
                std::string page, num, type, width, height, color, comp, bpc;
                fields >> page >> num >> type >> width >> height >> color >> comp >> bpc;
                rows.push_back(fmt::format("{} {} {} {} {}", type, width, height, comp, bpc));
            }
        return rows;
    };
    const auto before = list("in.pdf");
    EXPECT_EQ(before.size(), 6u);
    EXPECT_EQ(list("out.pdf"), before);
}

// Images the steps cannot describe in a new form keep their bytes: an LZW
// layer under DCT, and LZW codes cut before their end code.
TEST(InlineImages, ImagesWithoutASafeNewFormKeepTheirBytes) {
    const std::string cut = lzw_of("ABABABABABABABAB", false);
    const std::string content = "q BI /W 16 /H 1 /BPC 8 /CS /G /Filter [/LZW /DCT] ID " + lzw_of("not a jpeg") +
                                "\nEI Q\nq BI /W 16 /H 1 /BPC 8 /CS /G /Filter /LZW ID " + cut + "\nEI Q";
    auto doc = manip_test::load(folivane_test::simple_document(1, content));
    (void)run_fixups(doc, FixupOptions{});
    const auto bytes = doc.get_page_content(doc.get_pages().begin()->second);
    std::string after(bytes.begin(), bytes.end());
    if (after.ends_with('\n')) after.pop_back();
    EXPECT_EQ(after, content);
    EXPECT_EQ(leftovers(after).size(), 2u);
}

}  // namespace fixups_inline_images_test
