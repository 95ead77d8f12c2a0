folivane_fuzz(NAME fuzz_cmaps SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cmaps.cpp DEPS folivane::pdf_font)
