// The WordprocessingML package of the DOCX export: five XML parts (content
// types, package relationships, document relationships, styles, the main
// document) and the media files, written into memory. The body flows on US
// Letter pages with one-inch margins, a page break between the content of
// successive PDF pages.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/opc.hpp"
#include "folivane_support/xml_writer.hpp"
#include "pdf_docx/error.hpp"
#include "pdf_docx/layout.hpp"

namespace pdf_docx::writer {

using error::DocxError;
using layout::DocxImage;
using layout::PageElement;
using layout::Table;

// The package of these pages (each a list of elements) and images, into
// `output`, which holds the package and nothing else on success and is left
// as it was on failure.
std::expected<void, DocxError> write_docx(std::span<const std::vector<PageElement>> pages,
                                          std::span<const DocxImage> images, std::vector<std::uint8_t>& output);

// The parts, each as its bytes.
std::expected<std::string, DocxError> write_document_rels(std::span<const DocxImage> images);
std::expected<std::string, DocxError> write_styles();
std::expected<std::string, DocxError> write_document(std::span<const std::vector<PageElement>> pages,
                                                     std::span<const DocxImage> images);
// One Override entry of the content types part (XML writer, part name,
// content type): the packaging conventions' own, shared with the PPTX writer.
using folivane_support::opc::write_override;

// A DrawingML picture fill's "a:blip" of the media under `relationship`,
// with an "a:alphaModFix" when `opacity` (0 to 1) leaves it see-through:
// shared with the PPTX writer.
void write_blip(folivane_support::xml::Writer& w, std::string_view relationship, double opacity);

// The text without what XML 1.0 cannot hold (controls other than tab, line
// feed and carriage return; U+FFFE, U+FFFF; ill-formed UTF-8).
std::string sanitize_xml_text(std::string_view text);

// The widths of a table's grid columns in twips, 9,000 in all: shared as
// the page sets its columns when the table says how wide they stand there,
// else equally.
std::vector<std::size_t> column_twips(const Table& table);

// A picture's extent in EMU for a length in pixels counted at 96 per inch.
std::int64_t picture_extent_emu(double pixels);

// The extent (cx, cy) an inline picture is written at: the size the page
// draws it at, else its pixels at 96 per inch, shrunk to the page's text
// area (6.5 x 9 inches between the margins) keeping its proportions: a
// scan's page of 1275 x 1650 pixels read at 96 per inch is 13 inches wide,
// and Word and LibreOffice show only the part of it that fits the page.
inline constexpr std::int64_t TEXT_AREA_WIDTH_EMU = 5943600;
inline constexpr std::int64_t TEXT_AREA_HEIGHT_EMU = 8229600;
std::pair<std::int64_t, std::int64_t> picture_extent(const DocxImage& image);

}  // namespace pdf_docx::writer
