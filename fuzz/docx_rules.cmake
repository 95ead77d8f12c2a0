folivane_fuzz(NAME fuzz_docx_rules SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_docx_rules.cpp DEPS folivane::pdf_docx)
