# Table-cell lists built from the input (texts, positions, spans of 0, NaN
# boxes, row numbers near the 16-bit limit) through the cell repairs in the
# order block assembly runs them, and the predicates behind them.
folivane_fuzz(NAME fuzz_cell_repairs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_cell_repairs.cpp DEPS folivane::pdf_engine)
