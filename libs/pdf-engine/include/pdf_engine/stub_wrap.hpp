// Joins a row label that wrapped onto a second line, leaving a row that
// holds only the label's first words, into the label of the row below.
#pragma once

#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::stub_wrap {

void join_wrapped_stubs(std::vector<blocks::Block>& blocks);

}  // namespace pdf_engine::stub_wrap
