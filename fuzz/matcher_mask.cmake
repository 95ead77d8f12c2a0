folivane_fuzz(NAME fuzz_matcher_mask SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_matcher_mask.cpp DEPS folivane::pdf_redact)
