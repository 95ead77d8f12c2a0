folivane_fuzz(NAME fuzz_redact_filter SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_redact_filter.cpp DEPS folivane::pdf_redact)
