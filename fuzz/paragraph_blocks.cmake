# Spans and rules decoded from the input through the structured page
# segmentation (table regions, leader split, cut around tables, paragraph
# builder), the table proposals and the plain entry.
folivane_fuzz(NAME fuzz_paragraph_blocks SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_paragraph_blocks.cpp
  DEPS folivane::pdf_engine)
