// Reading Tesseract's tab-separated word table.
#pragma once

#include <string_view>
#include <vector>

#include "pdf_ocr/engine.hpp"

namespace pdf_ocr::tesseract_cli {

// The word rows (level 5) of Tesseract's TSV output, in order. Rows that are
// not usable words (no text, no box, confidence -1, too few columns) are
// skipped; never fails.
std::vector<engine::OcrWord> parse_tsv(std::string_view tsv);

}  // namespace pdf_ocr::tesseract_cli
