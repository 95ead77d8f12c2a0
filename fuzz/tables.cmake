# Groups of text lines, rows and rules built from the input (any text bytes,
# any coordinates, NaN and infinities included) through the table finders,
# the grid, the table features and trace line, the settlement of finished
# tables and the search for tables among blocks.
folivane_fuzz(NAME fuzz_tables SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_tables.cpp DEPS folivane::pdf_engine)
