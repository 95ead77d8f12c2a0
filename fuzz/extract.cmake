folivane_fuzz(NAME fuzz_extract SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_extract.cpp DEPS folivane::pdf_extract
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
