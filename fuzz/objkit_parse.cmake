# The writable model's object, cross-reference and content grammars, the
# filter chain they lead to, and the content encoder's round trip.
folivane_fuzz(NAME fuzz_objkit_parse SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_objkit_parse.cpp DEPS folivane::objkit)
