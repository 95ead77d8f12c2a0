folivane_fuzz(NAME fuzz_annotations SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_annotations.cpp DEPS folivane::pdf_annot folivane::pdf_syntax)
