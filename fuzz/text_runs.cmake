folivane_fuzz(NAME fuzz_text_runs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_text_runs.cpp DEPS folivane::pdf_manip)
