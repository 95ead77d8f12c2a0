// Decoded streams compared byte for byte with qpdf's filtered stream data, over
// small documents made here and rewritten by qpdf (object streams, a
// cross-reference stream, recompressed or preserved filters).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <folivane_test/pdf_builder.hpp>
#include <fstream>
#include <sstream>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace stream_qpdf_test {

using namespace pdf_syntax;
using object::ObjectIdentifier;

namespace {

// A status of -1 stands for both a pipe that could not be opened and a command that did not exit
// normally, so callers only need to test for nonzero.
struct Output {
    std::string bytes;
    int status = -1;
};

// Runs the command through the shell and captures its standard output only; a caller that also
// wants the error text has to add 2>&1 to the command.
Output run(const std::string& command) {
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.bytes.append(buffer, n);
    // The loop above has read to end of file, so the child cannot be left blocked on a full pipe
    // while pclose waits for it.
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Judged by the echoed word rather than by the exit status, so a shell that could not be started
// also counts as no qpdf.
bool have_qpdf() { return run("command -v qpdf >/dev/null 2>&1 && echo yes").bytes == "yes\n"; }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string hex(std::string_view data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
        // A line break after each 32 bytes, that is 64 digits, puts white space inside the data,
        // which the decoder has to skip. 32 bytes exactly end in a line break and then the closing
        // mark.
        if (i % 32 == 31) out += '\n';
    }
    return out + ">";
}

// Packs four bytes big-endian into a number and writes it as five base-85 digits. The single byte
// "A" is padded to 0x41000000, whose leading digits are 20 and 75, and gives "5l" before the end
// mark.
std::string ascii85(std::string_view data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
        // The short form is allowed for a complete group only. A shorter tail of zeros must be
        // written out, since its length is known only from the number of its digits.
        if (v == 0 && n == 4) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        // A tail of n bytes keeps n + 1 digits, and a full group keeps all five.
        out.append(group, n + 1);
    }
    return out + "~>";
}

// Writes literal runs only, never repeats. The length byte is the count less one, so 100 bytes are
// announced by 99, well below 128, which is kept for the end mark.
std::string run_length(std::string_view data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, data.size() - i);
        out += static_cast<char>(n - 1);
        out.append(data.substr(i, n));
    }
    out += '\x80';
    return out;
}

// Rows of `columns` bytes, each behind the PNG Up filter byte.
std::string png_up_rows(std::string_view data, std::size_t columns) {
    std::string out;
    std::string prior(columns, '\0');
    // Only whole rows are written and a shorter tail is dropped. The sample text has 8890 bytes,
    // so at 8 columns its last 2 are lost; this does no harm, as both decoders are given the same
    // stream.
    for (std::size_t i = 0; i + columns <= data.size(); i += columns) {
        out += '\x02';
        // The difference is cut to one byte, so it wraps modulo 256, and the decoder's addition
        // wraps back. The first row is taken against zeros and thus stays unchanged.
        for (std::size_t k = 0; k < columns; ++k) out += static_cast<char>(data[i + k] - prior[k]);
        prior = std::string(data.substr(i, columns));
    }
    return out;
}

std::string sample_document() {
    std::string text;
    for (int i = 0; i < 200; ++i) text += fmt::format("line {} of the sample text, with some words\n", i);
    std::string binary;
    // 37 is odd, so the products run through all 256 byte values before repeating; 2048 bytes hold
    // each value eight times.
    for (int i = 0; i < 2048; ++i) binary += static_cast<char>((i * 37) & 0xFF);

    folivane_test::PdfBuilder b;
    // The number is reserved first because the page names its parent and the page tree names the
    // page.
    auto pages = b.reserve();
    auto content = b.add_stream("", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                      b.ref(content) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    // In a filter array the first name is decoded first, so the encoders nest the other way round:
    // flate inside, the ASCII form outside. The null in the parameters holds the place of the
    // ASCII filter, which takes none.
    std::vector<std::uint32_t> extra = {
        b.add_stream("/Filter /ASCIIHexDecode", hex(text)),
        b.add_stream("/Filter /ASCII85Decode", ascii85(binary)),
        b.add_stream("/Filter /RunLengthDecode", run_length(text)),
        b.add_stream("/Filter [ /ASCIIHexDecode /FlateDecode ]", hex(folivane_test::flate(binary))),
        b.add_stream("/Filter [ /ASCII85Decode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 16 >> ]",
                     ascii85(folivane_test::flate(png_up_rows(binary, 16)))),
        b.add_stream("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8 >>",
                     folivane_test::flate(png_up_rows(text, 8))),
        b.add_stream("", binary),
    };
    std::string refs;
    for (auto n : extra) refs += b.ref(n) + " ";
    // The catalog refers to the extra streams so that they stay reachable; qpdf leaves
    // unreferenced objects out when it rewrites a file.
    auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " /Extra [ " + refs + "] >>");
    b.trailer("/Root " + b.ref(catalog));
    return b.build();
}

// The count guards against an empty success: with no streams found there would be no problems
// either.
struct Comparison {
    int compared = 0;
    std::vector<std::string> problems;
};

// The object table comes from qpdf's listing instead of this library's own cross-reference
// parsing, so a difference found here points to reading or decoding objects.
Comparison compare_with_qpdf(const std::filesystem::path& file) {
    Comparison result;
    const std::string quoted = "'" + file.string() + "'";
    const Output table = run("qpdf --show-xref " + quoted + " 2>/dev/null");
    // qpdf also exits with a nonzero status when it only has warnings, so a file it merely
    // complains about is reported too.
    if (table.status != 0) {
        result.problems.push_back("qpdf --show-xref failed");
        return result;
    }
    xref::MapRepr map;
    std::vector<ObjectIdentifier> plain;
    std::istringstream lines(table.bytes);
    for (std::string line; std::getline(lines, line);) {
        int obj = 0, gen = 0;
        unsigned long long offset = 0;
        unsigned stream = 0, index = 0;
        // A line for a compressed object stops matching after its two numbers and returns 2, so it
        // falls through to the second pattern. Lines that fit neither are ignored.
        if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %llu", &obj, &gen, &offset) == 3) {
            map.map.insert_or_assign(ObjectIdentifier{obj, gen}, xref::EntryType::normal(offset));
            plain.push_back(ObjectIdentifier{obj, gen});
        } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %u, index = %u", &obj, &gen, &stream,
                               &index) == 4) {
            // These objects are not visited below, but they must be in the map for references to
            // them to resolve.
            map.map.insert_or_assign(ObjectIdentifier{obj, gen}, xref::EntryType::obj_stream(stream, index));
        }
    }
    const auto xref = xref::XRef::from_map(SharedBytes::copy_of(read_file(file)), std::move(map));
    for (const ObjectIdentifier id : plain) {
        // Streams are never stored inside object streams.
        auto stream = xref.get<object::Stream>(id);
        if (!stream) {
            // Not being a stream is fine, but the object must still parse as something.
            if (!xref.get<object::Object>(id))
                result.problems.push_back(fmt::format("object {} unreadable", id.obj_number));
            continue;
        }
        const Output expected = run(fmt::format("qpdf --show-object={},{} --filtered-stream-data {} 2>/dev/null",
                                                id.obj_number, id.gen_number, quoted));
        auto ours = stream->decoded();
        // Where qpdf cannot filter the data, failing is the expected result, and a successful
        // decode is the difference to report.
        if (expected.status != 0) {
            if (ours) result.problems.push_back(fmt::format("object {}: qpdf cannot filter, we can", id.obj_number));
            continue;
        }
        if (!ours) {
            result.problems.push_back(fmt::format("object {}: decoding failed", id.obj_number));
            continue;
        }
        // Counted before the bytes are compared, so a mismatch raises the count as well as the
        // list of problems.
        ++result.compared;
        if (std::string(ours->begin(), ours->end()) != expected.bytes)
            result.problems.push_back(
                fmt::format("object {}: {} bytes, qpdf {} bytes", id.obj_number, ours->size(), expected.bytes.size()));
    }
    return result;
}

}  // namespace

TEST(StreamQpdfComparison, DecodedStreamsEqualQpdfFilteredData) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf is not installed; the comparison with its filtered stream data is skipped";
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "folivane_stream_qpdf";
    std::filesystem::create_directories(dir);
    const auto original = dir / "original.pdf";
    write_file(original, sample_document());

    struct Variant {
        std::string name;
        std::string options;  // empty: the builder's file as it is
        // The builder's file has eight streams: the page content and seven extra ones. Generating
        // object streams adds at least one more.
        int min_streams;
    } variants[] = {
        {"original.pdf", "", 8},
        {"compressed.pdf", "--object-streams=generate --compress-streams=y --stream-data=compress", 9},
        {"preserved.pdf", "--object-streams=generate --stream-data=preserve", 9},
    };
    for (const auto& v : variants) {
        const auto path = dir / v.name;
        if (!v.options.empty()) {
            // Error text is merged into the output so that the assertion below can print it. The
            // source is always the first file, so no variant builds on another.
            const Output made = run(fmt::format("qpdf {} '{}' '{}' 2>&1", v.options, original.string(), path.string()));
            ASSERT_EQ(made.status, 0) << made.bytes;
        }
        const Comparison c = compare_with_qpdf(path);
        EXPECT_GE(c.compared, v.min_streams) << v.name;
        for (const auto& p : c.problems) ADD_FAILURE() << v.name << ": " << p;
    }
}

}  // namespace stream_qpdf_test
