// Assembles PDF files byte by byte for the reader tests: objects at known
// offsets, classic sections, cross-reference streams and object streams, so
// that incremental updates, hybrid files and broken chains can be built in
// code.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace objkit_test {

class RawFile {
public:
    // One cross-reference row: type 1 (offset, generation) or type 2
    // (container, index).
    struct Row {
        std::uint32_t number;
        int type;
        std::uint64_t field2;
        std::uint32_t field3;
    };

    explicit RawFile(std::string_view version = "1.7") { data = fmt::format("%PDF-{}\n%\xE2\xE3\xCF\xD3\n", version); }

    // "N G obj\n{body}\nendobj\n"; returns the offset.
    std::size_t object(std::uint32_t number, std::string_view body, std::uint16_t generation = 0) {
        const std::size_t at = data.size();
        offsets[number] = at;
        data += fmt::format("{} {} obj\n{}\nendobj\n", number, generation, body);
        return at;
    }
    // A stream object with /Length set to the data's size (unless given in
    // `entries`).
    std::size_t stream(std::uint32_t number, std::string_view entries, std::string_view bytes,
                       bool with_length = true) {
        const std::string dict =
            with_length ? fmt::format("<< {} /Length {} >>", entries, bytes.size()) : fmt::format("<< {} >>", entries);
        return object(number, fmt::format("{}\nstream\n{}\nendstream", dict, bytes));
    }
    // An uncompressed object stream holding the given (number, body) pairs.
    std::size_t object_stream(std::uint32_t number, const std::vector<std::pair<std::uint32_t, std::string>>& members,
                              std::string_view extra_entries = "") {
        std::string header;
        std::string body;
        for (const auto& [n, text] : members) {
            header += fmt::format("{} {} ", n, body.size());
            body += text + " ";
        }
        return stream(number,
                      fmt::format("/Type /ObjStm /N {} /First {} {}", members.size(), header.size(), extra_entries),
                      header + body);
    }

    // A classic section listing the rows (type 1 only) and its trailer.
    std::size_t classic_xref(const std::vector<Row>& rows, std::string_view trailer_entries) {
        const std::size_t at = data.size();
        data += "xref\n0 1\n0000000000 65535 f \n";
        for (const Row& r : rows) {
            data += fmt::format("{} 1\n{:010} {:05} {} \n", r.number, r.field2, r.field3, r.type == 1 ? 'n' : 'f');
        }
        data += fmt::format("trailer\n<< {} >>\n", trailer_entries);
        return at;
    }
    // An uncompressed cross-reference stream (/W [1 4 2]) as object `number`.
    std::size_t xref_stream(std::uint32_t number, const std::vector<Row>& rows, std::string_view trailer_entries) {
        std::string bytes;
        std::string index;
        for (const Row& r : rows) {
            index += fmt::format("{} 1 ", r.number);
            bytes.push_back(static_cast<char>(r.type));
            for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>((r.field2 >> (8 * k)) & 0xFF));
            bytes.push_back(static_cast<char>((r.field3 >> 8) & 0xFF));
            bytes.push_back(static_cast<char>(r.field3 & 0xFF));
        }
        return stream(number, fmt::format("/Type /XRef /W [1 4 2] /Index [{}] {}", index, trailer_entries), bytes);
    }
    // A type 1 row for an object written earlier.
    Row at(std::uint32_t number, std::uint16_t generation = 0) const {
        return Row{number, 1, offsets.at(number), generation};
    }
    static Row in(std::uint32_t number, std::uint32_t container, std::uint32_t index) {
        return Row{number, 2, container, index};
    }

    void finish(std::size_t startxref) { data += fmt::format("startxref\n{}\n%%EOF\n", startxref); }

    std::string data;
    std::map<std::uint32_t, std::size_t> offsets;
};

}  // namespace objkit_test
