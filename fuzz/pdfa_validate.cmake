# The whole PDF/A validation at a level the first byte picks, over the
# document the other bytes make; the committed peer-made files are the seeds
# (their first byte, "%", picks 2u, and the rest, one byte short of the
# header, is opened through the repair of the cross-reference table).
folivane_fuzz(NAME fuzz_pdfa_validate SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfa_validate.cpp
  DEPS folivane::pdf_compliance folivane::pdf_syntax folivane::support
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/pdfa/peer)
