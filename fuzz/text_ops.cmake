folivane_fuzz(NAME fuzz_text_ops SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_text_ops.cpp DEPS folivane::pdf_redact)
