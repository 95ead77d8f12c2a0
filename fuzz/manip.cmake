folivane_fuzz(NAME fuzz_manip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_manip.cpp DEPS folivane::pdf_manip
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
