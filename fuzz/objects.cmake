folivane_fuzz(NAME fuzz_objects SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_objects.cpp DEPS folivane::pdf_syntax)
