# A fuzzed page content and four fuzzed forms that draw each other (cycles
# and deep nesting included) into the placement listing, and the first
# placement moved, replaced and removed.
folivane_fuzz(NAME fuzz_placements SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_placements.cpp DEPS folivane::pdf_manip)
