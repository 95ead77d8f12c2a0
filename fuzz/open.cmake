folivane_fuzz(NAME fuzz_open SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_open.cpp DEPS folivane::pdf_syntax
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
