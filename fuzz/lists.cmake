# Texts from the input through the list-marker reader (with hint offsets
# taken from the input) and the table finder's text tests; a small grid of
# cells over input lines through the list and figure vetoes.
folivane_fuzz(NAME fuzz_lists SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_lists.cpp DEPS folivane::pdf_engine)
