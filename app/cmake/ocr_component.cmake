# The OCR component: Debian's Tesseract with its fast language data, staged as
# the folder share/folivane/resources/ocr of the build and install trees, and
# the manifest that describes it, compiled into the application.
#
# At configure time the installed files are measured (sizes and SHA-256, links
# followed) and the manifest written; the target stage_ocr_component makes the
# folder (links to the installed program and data, copies of the licence texts)
# and folivane_lib depends on it, so every build has it next to its programs.

set(FOLIVANE_TESSERACT "/usr/bin/tesseract" CACHE FILEPATH "The Tesseract program staged as the OCR component")
set(FOLIVANE_TESSDATA "/usr/share/tesseract-ocr/5/tessdata" CACHE PATH "Tesseract's language data folder")
set(ocr_languages deu eng fra ita nld spa)
set(ocr_language_names Deutsch English "Français" Italiano Nederlands "Español")

set(ocr_missing "")
if(NOT EXISTS ${FOLIVANE_TESSERACT})
  list(APPEND ocr_missing ${FOLIVANE_TESSERACT})
endif()
foreach(code IN LISTS ocr_languages)
  if(NOT EXISTS ${FOLIVANE_TESSDATA}/${code}.traineddata)
    list(APPEND ocr_missing ${FOLIVANE_TESSDATA}/${code}.traineddata)
  endif()
endforeach()
# Licence texts: the Debian copyright files of the parts, in notice order.
set(ocr_licence_sources
  tesseract-ocr tesseract-LICENSE.txt
  liblept5 leptonica-LICENSE.txt
  libpng16-16 libpng-LICENSE.txt
  zlib1g zlib-LICENSE.txt
  tesseract-ocr-eng tessdata_fast-LICENSE.txt)
list(LENGTH ocr_licence_sources n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  list(GET ocr_licence_sources ${i} pkg)
  if(NOT EXISTS /usr/share/doc/${pkg}/copyright)
    list(APPEND ocr_missing /usr/share/doc/${pkg}/copyright)
  endif()
endforeach()
if(ocr_missing)
  string(REPLACE ";" ", " ocr_missing_text "${ocr_missing}")
  message(FATAL_ERROR "The OCR component cannot be staged: missing ${ocr_missing_text}. "
                      "Install tesseract-ocr and tesseract-ocr-{eng,nld,deu,fra,spa,ita} with scripts/setup.")
endif()

# Installed Debian versions, upstream part only ("1:4.1.0-2" gives "4.1.0").
function(ocr_debian_version pkg out)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${pkg} OUTPUT_VARIABLE v RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR v STREQUAL "")
    message(FATAL_ERROR "The OCR component cannot be staged: dpkg does not know ${pkg}; run scripts/setup.")
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" v "${v}")
  string(REGEX REPLACE "-[^-]*$" "" v "${v}")
  string(REGEX REPLACE "\\.dfsg.*$" "" v "${v}")
  set(${out} "${v}" PARENT_SCOPE)
endfunction()
ocr_debian_version(tesseract-ocr ocr_v_tesseract)
ocr_debian_version(liblept5 ocr_v_leptonica)
ocr_debian_version(libpng16-16 ocr_v_libpng)
ocr_debian_version(zlib1g ocr_v_zlib)
ocr_debian_version(tesseract-ocr-eng ocr_v_tessdata)

# A file entry of the manifest: {"path", "sha256", "size", "executable"}.
function(ocr_file_entry source path executable out)
  get_filename_component(real ${source} REALPATH)
  file(SHA256 ${real} digest)
  file(SIZE ${real} size)
  set(${out} "{\"path\": \"${path}\", \"sha256\": \"${digest}\", \"size\": ${size}, \"executable\": ${executable}}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${real})
endfunction()

set(ocr_platform "linux-${CMAKE_SYSTEM_PROCESSOR}")
ocr_file_entry(${FOLIVANE_TESSERACT} "bin/tesseract" true entry)
set(ocr_files "${entry}")
set(ocr_stage_copies "")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET ocr_licence_sources ${i} pkg)
  list(GET ocr_licence_sources ${j} name)
  ocr_file_entry(/usr/share/doc/${pkg}/copyright "LICENSES/${name}" false entry)
  string(APPEND ocr_files ",\n        ${entry}")
  list(APPEND ocr_stage_copies /usr/share/doc/${pkg}/copyright LICENSES/${name})
endforeach()

set(ocr_langs "")
list(LENGTH ocr_languages nl)
math(EXPR nl_last "${nl} - 1")
foreach(i RANGE 0 ${nl_last})
  list(GET ocr_languages ${i} code)
  list(GET ocr_language_names ${i} name)
  get_filename_component(real ${FOLIVANE_TESSDATA}/${code}.traineddata REALPATH)
  file(SHA256 ${real} digest)
  file(SIZE ${real} size)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${real})
  if(ocr_langs)
    string(APPEND ocr_langs ",\n")
  endif()
  string(APPEND ocr_langs "    \"${code}\": {\"name\": \"${name}\", \"path\": \"${code}.traineddata\", \"sha256\": \"${digest}\", \"size\": ${size}}")
endforeach()

set(ocr_manifest "{
  \"schema\": 2,
  \"component\": \"tesseract-ocr\",
  \"version\": \"${ocr_v_tesseract}\",
  \"revision\": 1,
  \"published\": true,
  \"notices\": [
    {\"name\": \"Tesseract OCR\", \"version\": \"${ocr_v_tesseract}\", \"license\": \"Apache-2.0\", \"source\": \"github.com/tesseract-ocr/tesseract\", \"file\": \"LICENSES/tesseract-LICENSE.txt\"},
    {\"name\": \"Leptonica\", \"version\": \"${ocr_v_leptonica}\", \"license\": \"BSD-2-Clause\", \"source\": \"github.com/DanBloomberg/leptonica\", \"file\": \"LICENSES/leptonica-LICENSE.txt\"},
    {\"name\": \"libpng\", \"version\": \"${ocr_v_libpng}\", \"license\": \"libpng-2.0\", \"source\": \"github.com/pnggroup/libpng\", \"file\": \"LICENSES/libpng-LICENSE.txt\"},
    {\"name\": \"zlib\", \"version\": \"${ocr_v_zlib}\", \"license\": \"Zlib\", \"source\": \"github.com/madler/zlib\", \"file\": \"LICENSES/zlib-LICENSE.txt\"},
    {\"name\": \"tessdata_fast language data\", \"version\": \"${ocr_v_tessdata}\", \"license\": \"Apache-2.0\", \"source\": \"github.com/tesseract-ocr/tessdata_fast\", \"file\": \"LICENSES/tessdata_fast-LICENSE.txt\"}
  ],
  \"platforms\": {
    \"${ocr_platform}\": {
      \"binary\": \"bin/tesseract\",
      \"files\": [
        ${ocr_files}
      ]
    }
  },
  \"languages\": {
${ocr_langs}
  }
}
")
set(ocr_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${ocr_generated}/ocr_manifest.inc
  CONTENT "// Generated at configure time by app/cmake/ocr_component.cmake.\nR\"ocrmanifest(${ocr_manifest})ocrmanifest\"\n" @ONLY)
target_include_directories(folivane_lib PRIVATE ${ocr_generated})
target_compile_definitions(folivane_lib PRIVATE FOLIVANE_OCR_PLATFORM="${ocr_platform}")
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/ocr_component.cpp PROPERTIES OBJECT_DEPENDS ${ocr_generated}/ocr_manifest.inc)

# The staged folder, beside bin/ of the build tree.
set(ocr_stage_dir ${CMAKE_BINARY_DIR}/share/folivane/resources/ocr)
set(ocr_stage_script ${CMAKE_CURRENT_BINARY_DIR}/stage_ocr_component.cmake)
set(ocr_links "")
foreach(code IN LISTS ocr_languages)
  string(APPEND ocr_links "file(CREATE_LINK \"${FOLIVANE_TESSDATA}/${code}.traineddata\" \"\${dir}/tessdata/${code}.traineddata\" SYMBOLIC)\n")
endforeach()
set(ocr_copies "")
list(LENGTH ocr_stage_copies nc)
math(EXPR nc_last "${nc} - 1")
foreach(i RANGE 0 ${nc_last} 2)
  math(EXPR j "${i} + 1")
  list(GET ocr_stage_copies ${i} from)
  list(GET ocr_stage_copies ${j} to)
  string(APPEND ocr_copies "file(COPY_FILE \"${from}\" \"\${dir}/${to}\" ONLY_IF_DIFFERENT)\n")
endforeach()
file(CONFIGURE OUTPUT ${ocr_stage_script} CONTENT "# Stages the OCR component folder in \${dir} (set with -Ddir=...).
file(MAKE_DIRECTORY \"\${dir}/bin\" \"\${dir}/tessdata\" \"\${dir}/LICENSES\")
file(CREATE_LINK \"${FOLIVANE_TESSERACT}\" \"\${dir}/bin/tesseract\" SYMBOLIC)
${ocr_links}${ocr_copies}" @ONLY)
add_custom_command(OUTPUT ${ocr_stage_dir}/bin/tesseract
  COMMAND ${CMAKE_COMMAND} -Ddir=${ocr_stage_dir} -P ${ocr_stage_script}
  DEPENDS ${ocr_stage_script}
  COMMENT "Staging the OCR component in share/folivane/resources/ocr"
  VERBATIM)
add_custom_target(stage_ocr_component DEPENDS ${ocr_stage_dir}/bin/tesseract)
add_dependencies(folivane_lib stage_ocr_component)
install(CODE "set(dir \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_DATADIR}/folivane/resources/ocr\")\ninclude(\"${ocr_stage_script}\")")
