// Files for the table, repair, page and open tests, written in code: files
// with a cross-reference stream and object streams, incremental updates, and
// small page trees.
#pragma once

#include <fmt/format.h>
#include <folivane_test/pdf_builder.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf_syntax/bytes.hpp"

namespace pdf_syntax::fx {

// A file whose table is a cross-reference stream (W [1 w1 2], no filter
// unless `flate` is set). Objects in `packed` go into the object stream
// numbered `objstm`; the others are written as "N 0 obj".
struct StreamFile {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<std::uint32_t, std::string> plain;
    std::uint32_t objstm = 0;
    std::vector<std::pair<std::uint32_t, std::string>> packed;
    std::string trailer;  // extra entries of the stream dictionary, e.g. "/Root 1 0 R"
    int offset_width = 4;
    bool flate = false;
    // Filled by build().
    std::map<std::uint32_t, std::size_t> offsets;
    std::size_t xref_offset = 0;

    std::string build() {
        std::string out = header;
        std::uint32_t size = 1;
        for (const auto& [n, body] : plain) {
            offsets[n] = out.size();
            out += fmt::format("{} 0 obj\n{}\nendobj\n", n, body);
            size = std::max(size, n + 1);
        }
        std::map<std::uint32_t, std::uint32_t> index_of;
        if (objstm != 0) {
            std::string head;
            std::string bodies;
            std::uint32_t i = 0;
            for (const auto& [n, body] : packed) {
                head += fmt::format("{} {} ", n, bodies.size());
                bodies += body + "\n";
                index_of[n] = i++;
                size = std::max(size, n + 1);
            }
            const std::string data = head + bodies;
            offsets[objstm] = out.size();
            out +=
                fmt::format("{} 0 obj\n<< /Type /ObjStm /N {} /First {} /Length {} >>\nstream\n{}\nendstream\nendobj\n",
                            objstm, packed.size(), head.size(), data.size(), data);
            size = std::max(size, objstm + 1);
        }
        const std::uint32_t xref_number = size;
        size += 1;
        xref_offset = out.size();
        offsets[xref_number] = xref_offset;
        std::string rows;
        auto put = [&](std::uint64_t v, int width) {
            for (int b = width - 1; b >= 0; --b) rows.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
        };
        for (std::uint32_t n = 0; n < size; ++n) {
            if (auto it = index_of.find(n); it != index_of.end()) {
                put(2, 1), put(objstm, offset_width), put(it->second, 2);
            } else if (auto o = offsets.find(n); o != offsets.end()) {
                put(1, 1), put(o->second, offset_width), put(0, 2);
            } else {
                put(0, 1), put(0, offset_width), put(n == 0 ? 65535 : 0, 2);
            }
        }
        std::string data = flate ? folivane_test::flate(rows) : rows;
        out += fmt::format("{} 0 obj\n<< /Type /XRef /Size {} /W [1 {} 2] {}{} /Length {} >>\nstream\n", xref_number,
                           size, offset_width, flate ? "/Filter /FlateDecode " : "", trailer, data.size());
        out += data;
        out += fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", xref_offset);
        return out;
    }
};

// Catalog 1, Pages 2 and `count` pages 3, 4, ... each with its own content.
inline folivane_test::PdfBuilder pages_builder(int count) {
    folivane_test::PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    std::string kids;
    for (int i = 0; i < count; ++i) {
        const auto content = b.add_stream("", fmt::format("BT /F1 12 Tf (page {}) Tj ET", i + 1));
        const auto page = b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 612 792] /Contents {} >>",
                                            b.ref(pages), b.ref(content)));
        kids += b.ref(page) + " ";
    }
    b.set(catalog, "<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count));
    b.trailer("/Root " + b.ref(catalog));
    return b;
}

inline SharedBytes shared(const std::string& text) { return SharedBytes::copy_of(text); }

// Appends an incremental update: the objects given (number -> body; an empty
// body marks the number free), a classic section and a trailer with Prev.
inline std::string append_update(const std::string& base, const std::map<std::uint32_t, std::string>& objects,
                                 const std::string& trailer_entries) {
    const std::size_t prev_pos = base.rfind("startxref");
    const std::size_t prev = std::stoull(base.substr(prev_pos + 9));
    std::string out = base;
    std::map<std::uint32_t, std::size_t> offsets;
    std::uint32_t size = 0;
    for (const auto& [n, body] : objects) {
        size = std::max(size, n + 1);
        if (body.empty()) continue;
        offsets[n] = out.size();
        out += fmt::format("{} 0 obj\n{}\nendobj\n", n, body);
    }
    const std::size_t xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f\r\n";
    for (const auto& [n, body] : objects) {
        out += fmt::format("{} 1\n", n);
        if (body.empty())
            out += "0000000000 00001 f\r\n";
        else
            out += fmt::format("{:010} 00000 n\r\n", offsets[n]);
    }
    out += fmt::format("trailer\n<< /Size {} /Prev {} {} >>\nstartxref\n{}\n%%EOF\n", size + 100, prev, trailer_entries,
                       xref);
    return out;
}

}  // namespace pdf_syntax::fx
