# The handwriting faces typed signatures are drawn in (Debian's
# fonts-dancingscript, fonts-dkg-handwriting, fonts-breip, fonts-femkeklaver,
# installed by scripts/setup), staged with a manifest.json in
# share/folivane/resources/fonts/signature of the build tree (beside bin/) and
# installed under the same folder. A face is staged only when its OS/2 fsType
# allows embedding a subset: a signature appearance carries the face's glyphs.
set(signature_font_stage_dir ${CMAKE_BINARY_DIR}/share/folivane/resources/fonts/signature)

# id | family | installed file
set(signature_font_candidates
  "dancing-script|Dancing Script|/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf"
  "dkg-handwriting|DKG Handwriting|/usr/share/fonts/truetype/fifthhorseman/dkg.ttf"
  "breip|Breip|/usr/share/fonts/truetype/breip/Breip.ttf"
  "femke-klaver|Femke Klaver|/usr/share/fonts/truetype/femkeklaver/femkeklaver.ttf")

# The fsType of an sfnt file's OS/2 table in out_var; -1 without one.
function(signature_font_fs_type file out_var)
  file(READ ${file} head LIMIT 12 HEX)
  string(SUBSTRING "${head}" 8 4 count_hex)
  math(EXPR count "0x${count_hex}")
  math(EXPR records "16 * ${count}")
  file(READ ${file} table OFFSET 12 LIMIT ${records} HEX)
  set(result -1)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last})
      math(EXPR at "32 * ${i}")
      string(SUBSTRING "${table}" ${at} 8 tag)
      if(tag STREQUAL "4f532f32")
        math(EXPR offset_at "${at} + 16")
        string(SUBSTRING "${table}" ${offset_at} 8 offset_hex)
        math(EXPR fs_at "0x${offset_hex} + 8")
        file(READ ${file} fs_hex OFFSET ${fs_at} LIMIT 2 HEX)
        math(EXPR result "0x${fs_hex}")
      endif()
    endforeach()
  endif()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${signature_font_stage_dir})
set(signature_font_entries "")
set(signature_font_files "")
foreach(candidate IN LISTS signature_font_candidates)
  string(REPLACE "|" ";" fields "${candidate}")
  list(GET fields 0 id)
  list(GET fields 1 family)
  list(GET fields 2 file)
  if(NOT EXISTS ${file})
    message(WARNING "Signature font ${file} is missing: install it with scripts/setup")
    continue()
  endif()
  signature_font_fs_type(${file} fs_type)
  # Restricted (0x0002) without an editable or print-and-preview bit, no
  # subsetting (0x0100) and bitmap only (0x0200) rule the face out.
  set(allowed TRUE)
  if(fs_type LESS 0)
    set(allowed FALSE)
  else()
    math(EXPR restricted "${fs_type} & 2")
    math(EXPR permissive "${fs_type} & 12")
    math(EXPR no_subset "${fs_type} & 768")
    if((restricted AND NOT permissive) OR no_subset)
      set(allowed FALSE)
    endif()
  endif()
  if(NOT allowed)
    message(STATUS "Signature font ${file} left out: fsType ${fs_type}")
    continue()
  endif()
  get_filename_component(name ${file} NAME)
  file(COPY_FILE ${file} ${signature_font_stage_dir}/${name} ONLY_IF_DIFFERENT)
  list(APPEND signature_font_files ${signature_font_stage_dir}/${name})
  if(signature_font_entries)
    string(APPEND signature_font_entries ",\n")
  endif()
  string(APPEND signature_font_entries "  {\"id\": \"${id}\", \"family\": \"${family}\", \"file\": \"${name}\"}")
endforeach()
file(CONFIGURE OUTPUT ${signature_font_stage_dir}/manifest.json CONTENT "[\n${signature_font_entries}\n]\n")
install(FILES ${signature_font_files} ${signature_font_stage_dir}/manifest.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/folivane/resources/fonts/signature)
# The folder the signature fonts are read from when start-up set none (tests).
target_compile_definitions(folivane_lib PRIVATE FOLIVANE_SIGNATURE_FONT_DIR="${signature_font_stage_dir}")
