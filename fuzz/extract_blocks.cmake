# Bytes opened as a document and extracted into blocks three ways: default
# options, the raw path, and a page selection with a clip window.
folivane_fuzz(NAME fuzz_extract_blocks SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_extract_blocks.cpp
  DEPS folivane::pdf_engine
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
