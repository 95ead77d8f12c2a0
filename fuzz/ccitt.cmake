folivane_fuzz(NAME fuzz_ccitt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ccitt.cpp DEPS folivane::ccitt_pdf)
