# PDF functions (all four kinds) and colour spaces, with evaluation and conversion.
folivane_fuzz(NAME fuzz_functions SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_functions.cpp DEPS folivane::pdf_interpret)
