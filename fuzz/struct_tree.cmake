# Bytes opened as a document, its structure tree read and the tagged pass
# run over the document's own blocks.
folivane_fuzz(NAME fuzz_struct_tree SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_struct_tree.cpp
  DEPS folivane::pdf_engine
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
