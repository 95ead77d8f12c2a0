folivane_fuzz(NAME fuzz_filter_sides SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_filter_sides.cpp DEPS folivane::objkit folivane::pdf_syntax)
