folivane_fuzz(NAME fuzz_filters SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_filters.cpp DEPS folivane::pdf_syntax_filter)
