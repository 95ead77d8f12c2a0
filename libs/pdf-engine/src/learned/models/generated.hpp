#pragma once

// The node tables model-tables writes, one function per model; nullptr for a
// model whose file is absent.

#include "learned/models/evaluate.hpp"

namespace pdf_engine::learned::models::generated {

const Model* table_judge();
const Model* table_column_boundary();
const Model* table_verifier();
const Model* table_is();
const Model* table_is_v2();
const Model* table_region();
const Model* table_column_bridge();
const Model* table_row_boundary();
const Model* heading_lines();
const Model* caption_lines();
const Model* list_item();
const Model* list_opens();
const Model* line_classes();

}  // namespace pdf_engine::learned::models::generated
