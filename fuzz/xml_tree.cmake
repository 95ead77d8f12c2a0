# Seeds: tests/fixtures/xfa (hand-written XDP documents), e.g.
#   mkdir -p fuzz/corpus-xml && build/fuzz/bin/fuzz_xml_tree fuzz/corpus-xml tests/fixtures/xfa
folivane_fuzz(NAME fuzz_xml_tree SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xml_tree.cpp DEPS folivane::support_xml)
