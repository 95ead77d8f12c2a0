// Fixtures and peer-tool helpers shared by the manipulation tests.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"

namespace manip_test {

using folivane_objkit::document::Document;
using folivane_test::PdfBuilder;

inline Document load(const std::string& bytes) {
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : Document();
}

// Pages that show their label in Helvetica; the font and the media box sit
// on the page-tree root, so every page inherits them.
inline std::string text_document(const std::vector<std::string>& labels) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (const auto& label : labels) {
        const auto c = b.add_stream("", fmt::format("BT /F1 24 Tf 72 700 Td ({}) Tj ET", label));
        const auto p =
            b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(c)));
        kids += PdfBuilder::ref(p) + " ";
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] /Resources << /Font << "
                             "/F1 {} >> >> >>",
                             kids, labels.size(), PdfBuilder::ref(font)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// The labels the pages show, read back from their content, in page order.
inline std::vector<std::string> page_labels(const Document& doc) {
    std::vector<std::string> out;
    for (const auto& [n, id] : doc.get_pages()) {
        const auto bytes = doc.get_page_content(id);
        const std::string text(bytes.begin(), bytes.end());
        const auto open = text.find('(');
        const auto close = text.find(')', open);
        out.push_back(
            open == std::string::npos || close == std::string::npos ? "?" : text.substr(open + 1, close - open - 1));
    }
    return out;
}

using folivane_test::have_tool;
using folivane_test::read_file;
using folivane_test::RunResult;
using folivane_test::TempDir;
using folivane_test::write_file;

// The tool's output with its error text, for failure messages.
inline RunResult run_tool(const std::string& command) {
    return folivane_test::run_tool(command, folivane_test::Stderr::Merge);
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Saves the document and checks it with qpdf when qpdf is there.
inline void save_and_check(Document& doc, const std::filesystem::path& path) {
    auto saved = doc.save(path);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    if (!have_tool("qpdf")) return;
    const auto r = run_tool("qpdf --check " + quoted(path));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

inline std::string pdftotext_page(const std::filesystem::path& path, int page) {
    return run_tool(fmt::format("pdftotext -f {0} -l {0} {1} -", page, quoted(path))).output;
}

// zlib of `size` zero bytes, made in pieces so the plain data never exists.
inline std::vector<std::uint8_t> zero_bomb(std::size_t size) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<std::uint8_t> out;
    std::vector<Bytef> buf(1 << 16);
    std::size_t left = size;
    int rc = Z_OK;
    do {
        const std::size_t n = std::min(left, zeros.size());
        left -= n;
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&z, flush);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0);
    EXPECT_EQ(rc, Z_STREAM_END);
    deflateEnd(&z);
    return out;
}

// About 300 KB that inflate to 300 MiB, made once for all the tests.
inline const std::vector<std::uint8_t>& zero_bomb_300_mib() {
    static const std::vector<std::uint8_t> bomb = zero_bomb(std::size_t{300} << 20);
    return bomb;
}

}  // namespace manip_test
