# Span lists built from the input (any text bytes, any coordinates, NaN and
# infinities included) through the text heuristics: block text and
# bidirectional order, letter-spacing repair, page turns, rotated runs, the
# block helpers, span records and their JSON.
folivane_fuzz(NAME fuzz_block_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_block_text.cpp DEPS folivane::pdf_engine)
