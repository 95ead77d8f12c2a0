# Lines of spans decoded from the input (any coordinates, NaN and infinities
# included) through the paragraph builder's measuring and line repairs: line
# metrics and drop initials, the line predicates, table rows and cell blocks
# with arbitrary span references, lone markers and lines split at gutters.
folivane_fuzz(NAME fuzz_line_metrics SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_line_metrics.cpp
  DEPS folivane::pdf_engine)
