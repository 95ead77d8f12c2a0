# One page (or the first pages of a whole file) through the content interpreter.
folivane_fuzz(NAME fuzz_interpret SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_interpret.cpp
  DEPS folivane::pdf_interpret folivane::test_support
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
