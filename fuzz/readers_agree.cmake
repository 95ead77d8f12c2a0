# The two readers on the same bytes: what the read side opens, the writable
# model must load with a catalog and the same pages.
folivane_fuzz(NAME fuzz_readers_agree SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_readers_agree.cpp
              DEPS folivane::objkit folivane::pdf_syntax
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/sample.pdf)
