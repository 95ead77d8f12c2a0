# Helpers shared by every library folder.

# folivane_library(NAME <target> ALIAS <alias> [DEPS ...] [PRIVATE_DEPS ...])
# Sources: every .cpp under src/ (recursively); public headers under include/.
function(folivane_library)
  cmake_parse_arguments(ARG "" "NAME;ALIAS" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  if(srcs)
    add_library(${ARG_NAME} STATIC ${srcs})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
  add_library(${ARG_ALIAS} ALIAS ${ARG_NAME})
endfunction()

# folivane_pack_relocations(TARGET)
# A position-independent program holds one relocation record of 24 bytes for
# every pointer in its data (vtables, tables of names), which the loader reads
# and applies at each start: folivane-tool has about 32,000 of them, 780 KB of
# records read through some hundred page faults, most of the time a one-page
# job takes before main. Packed (DT_RELR) they take a few kilobytes and about
# 0.7 ms less per run. lld 14 cannot write them, so the program is linked by
# GNU ld where it can; that link is about three times slower than lld's,
# which is why CI, which only tests the programs, turns it off.
option(FOLIVANE_PACKED_RELOCS "Link the shipped programs with packed relative relocations (GNU ld)" ON)
function(folivane_pack_relocations target)
  if(NOT FOLIVANE_PACKED_RELOCS OR FOLIVANE_SANITIZE OR FOLIVANE_FUZZ)
    return()
  endif()
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=bfd;LINKER:-z,pack-relative-relocs" FOLIVANE_LINKER_PACKS_RELOCS)
  if(FOLIVANE_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE -fuse-ld=bfd LINKER:-z,pack-relative-relocs)
  endif()
endfunction()

# folivane_soname(OUT NAME LIBRARIES...)
# The soname of lib<NAME>.so among LIBRARIES (full paths, as pkg-config lists
# them), for code that opens the library when first needed instead of linking
# it (folivane_support::OnDemandLibrary).
function(folivane_soname out name)
  foreach(lib IN LISTS ARGN)
    get_filename_component(base "${lib}" NAME)
    if(base MATCHES "^lib${name}\\.so")
      execute_process(COMMAND ${CMAKE_READELF} -d "${lib}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
      if(status EQUAL 0 AND dynamic MATCHES "Library soname: \\[([^]]+)\\]")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "no shared library lib${name}.so with a soname among: ${ARGN}")
endfunction()

# CI builds its test and fuzz-seed programs to run them once: their own files
# (test bodies, GoogleTest's macros) compile about a quarter faster without
# optimisation, while the libraries they exercise keep the build's
# optimisation and so the speed of what the tests run.
option(FOLIVANE_UNOPTIMISED_CHECKS "Compile the test and fuzz-seed programs' own files without optimisation" OFF)
# CI builds the benchmarks to prove that they compile, and runs none of them
# (the one a test runs, the JBIG2 test encoder, codes a single page): their
# own files and the benchmark-only libraries (native QuickJS, at -O2 in the
# other builds) compile without optimisation there. The release build still
# compiles them as they are built to run.
option(FOLIVANE_UNOPTIMISED_BENCH "Compile the benchmarks' own files and benchmark-only libraries without optimisation" OFF)
function(folivane_unoptimised_checks dir)
  folivane_compiled_targets_under("${dir}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(FOLIVANE_UNOPTIMISED_CHECKS AND type STREQUAL "EXECUTABLE"
       AND (links MATCHES "GTest::" OR target STREQUAL "fuzz_seeds"))
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
    elseif(FOLIVANE_UNOPTIMISED_BENCH AND source_dir MATCHES "^${PROJECT_SOURCE_DIR}/bench(/|$)")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O0>)
    endif()
  endforeach()
endfunction()

# The real documents some checks read (real/ and derived/, which the shared
# corpus script builds; never committed): FOLIVANE_CORPUS from the
# environment at the first configure, else the folder `corpus` beside the
# source tree when it holds real/; a value already in the cache (-D
# included) is kept. Left empty, the checks that need it are reported as
# skipped (exit 77), never as passed.
set(folivane_corpus_guess "")
if(DEFINED ENV{FOLIVANE_CORPUS})
  set(folivane_corpus_guess "$ENV{FOLIVANE_CORPUS}")
elseif(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/../corpus/real")
  cmake_path(SET folivane_corpus_guess NORMALIZE "${PROJECT_SOURCE_DIR}/../corpus")
endif()
set(FOLIVANE_CORPUS "${folivane_corpus_guess}" CACHE PATH "Folder of the real-document corpus (real/, derived/) the corpus checks read")

# folivane_corpus_tests(TEST...)
# Tests that read corpus files: they are told where it is (FOLIVANE_CORPUS
# in their environment) and exit 77, which CTest shows as skipped, when a
# file they need is not there.
function(folivane_corpus_tests)
  if(FOLIVANE_CORPUS)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "FOLIVANE_CORPUS=${FOLIVANE_CORPUS}")
  endif()
  set_tests_properties(${ARGN} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# folivane_tests(NAME <exe> DEPS ... [SOURCES ...])
# One GoogleTest executable per library; tests are discovered when CTest runs,
# so building does not execute the test binaries.
function(folivane_tests)
  if(NOT FOLIVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${ARG_NAME} ${srcs})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE FOLIVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The corpus as a second variable: discovery flattens the properties into
  # one list, so ENVIRONMENT can carry only one.
  set(corpus_env "")
  if(FOLIVANE_CORPUS)
    set(corpus_env ENVIRONMENT_MODIFICATION "FOLIVANE_CORPUS=set:${FOLIVANE_CORPUS}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "FOLIVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${corpus_env})
endfunction()

# The targets defined under DIR and its subfolders that compile files of
# their own (libraries and executables, not imported ones), into OUT.
function(folivane_compiled_targets_under dir out)
  get_property(defined DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  set(targets "")
  foreach(target IN LISTS defined)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT imported)
      list(APPEND targets ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    folivane_compiled_targets_under("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
