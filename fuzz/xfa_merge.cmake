# Seeds: tests/fixtures/xfa (whole XDP documents: templates without data) and
# fuzz/seeds/fuzz_xfa_merge (a template, a NUL byte and its datasets), e.g.
#   mkdir -p fuzz/corpus-merge && build/fuzz/bin/fuzz_xfa_merge fuzz/corpus-merge tests/fixtures/xfa fuzz/seeds/fuzz_xfa_merge
folivane_fuzz(NAME fuzz_xfa_merge SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xfa_merge.cpp DEPS folivane::pdf_xfa
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/xfa)
