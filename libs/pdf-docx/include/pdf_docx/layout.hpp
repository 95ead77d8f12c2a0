// What the DOCX export lays a page out into, and the font families the
// package names: paragraphs of styled runs, tables of cell texts, and
// inline pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pdf_docx::layout {

struct Run {
    std::string text;
    // The PDF font's name; may be empty.
    std::string font_name;
    double font_size = 12.0;  // points
    bool bold = false;
    bool italic = false;
    friend bool operator==(const Run&, const Run&) = default;
};

struct Table {
    // One list of cell texts per row.
    std::vector<std::vector<std::string>> rows;
    std::size_t column_count = 0;
    friend bool operator==(const Table&, const Table&) = default;
};

struct DocxImage {
    // The media file's bytes; empty in a page element, whose bytes live in
    // the document's image list under the same name.
    std::vector<std::uint8_t> data;
    // "image/jpeg" or "image/png".
    std::string content_type;
    // The media file's name, unique in the package.
    std::string name;
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    friend bool operator==(const DocxImage&, const DocxImage&) = default;
};

struct Paragraph {
    std::vector<Run> runs;
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

using Image = DocxImage;

using PageElement = std::variant<Paragraph, Table, Image>;

// One of "Times New Roman", "Arial", "Courier New", "Symbol" or "Calibri"
// for a PDF font name (a subset tag before the first "+" dropped).
std::string_view map_font_name(std::string_view name);

}  // namespace pdf_docx::layout
