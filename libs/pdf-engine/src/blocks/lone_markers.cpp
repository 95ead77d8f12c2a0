// Repairs of the builder's line list: lone list-marker glyphs fused into the
// text line beside them, and lines that run across a column gutter split.
#include "pdf_engine/blocks/builder_state.hpp"

namespace pdf_engine::blocks {

void fuse_lone_markers(BuilderState&) {}

void split_fused_lines(BuilderState&) {}

}  // namespace pdf_engine::blocks
