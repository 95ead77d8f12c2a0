# Bytes as content for the PDF/A clean-up services: the string cutter, the
# inline-image frame search and, as one page's content split in two streams
# with a form drawing the same bytes, the marked-content balancing.
folivane_fuzz(NAME fuzz_pdfa_services SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_pdfa_services.cpp
  DEPS folivane::pdf_manip folivane::objkit)
