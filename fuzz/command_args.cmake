# A command of the table (first byte) with payload bytes (the rest) through
# the JSON reader and that command's argument decoder; no handler runs.
folivane_fuzz(NAME fuzz_command_args SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_command_args.cpp DEPS folivane::app)
