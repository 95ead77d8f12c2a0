folivane_fuzz(NAME fuzz_content SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_content.cpp DEPS folivane::pdf_syntax)
