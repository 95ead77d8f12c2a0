# Block lists built from the input (cells and paragraphs over a few pages,
# page furniture, row and column numbers near the 16-bit limit, spans of 0,
# NaN boxes, small drawn rulings) through the document-wide table passes in
# the block driver's order; the resuming edge-row reclaim must give what the
# restarting one gives.
folivane_fuzz(NAME fuzz_table_passes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_table_passes.cpp DEPS folivane::pdf_engine)
