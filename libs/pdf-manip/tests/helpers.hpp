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

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"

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

inline bool have_tool(const char* name) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0;
}

struct RunResult {
    int status = -1;
    std::string output;
};

inline RunResult run_tool(const std::string& command) {
    RunResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 65536> buf;
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    r.status = ::pclose(pipe);
    return r;
}

class TempDir {
public:
    explicit TempDir(std::string_view tag) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() / fmt::format("pdf-manip-{}-{}-{}", tag, ::getpid(), ++counter);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

}  // namespace manip_test
