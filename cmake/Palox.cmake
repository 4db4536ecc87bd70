# Helpers shared by every module's CMakeLists.txt.

option(PALOX_WERROR "Treat compiler warnings as errors (CI builds)" OFF)
set(PALOX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(PALOX_WERROR)
  list(APPEND PALOX_WARNINGS -Werror)
endif()
# Every C and C++ target below the top folder gets the warning flags, including programs
# and test tools declared with a plain add_executable (assembler blobs are left alone).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${PALOX_WARNINGS}>")

# Adds each immediate sub-folder of DIR that holds a CMakeLists.txt, in name order.
function(palox_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# The folder below src/ of a module's library name: palox_shell_core → shell/core.
function(palox_module_folder out target)
  string(REGEX REPLACE "^palox_" "" name ${target})
  string(REGEX REPLACE "^shell_" "shell/" nested ${name})
  if(name STREQUAL "embedded_assets")
    set(folder assets)
  elseif(NOT nested STREQUAL name AND IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${nested})
    set(folder ${nested})
  else()
    set(folder ${name})
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# palox_module(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library palox_NAME; headers are included as "folder/x.h". Its include root holds
# only its own folder and those of the modules it names, so an include of a module it does
# not depend on (an upward include) does not build.
function(palox_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(palox_${name} STATIC ${M_SOURCES})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  file(REMOVE_RECURSE ${root})
  palox_module_folder(own palox_${name})
  foreach(dep IN ITEMS palox_${name} ${M_DEPS} ${M_PRIVATE_DEPS})
    if(dep MATCHES "^palox_")
      palox_module_folder(folder ${dep})
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(palox_${name} PUBLIC ${root} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(palox_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  set_property(TARGET palox_${name} PROPERTY PALOX_FOLDER src/${own})
  set_property(GLOBAL APPEND PROPERTY PALOX_MODULES palox_${name})
endfunction()

# The module folders (src/x) that TARGET may include: its own and those of every module it
# links, directly or through a module's public dependencies, as its include path holds them.
function(palox_include_folders out target)
  set(folders "")
  get_target_property(own ${target} PALOX_FOLDER)
  if(own)
    list(APPEND folders ${own})
  endif()
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  while(queue)
    list(POP_FRONT queue dep)
    # Private dependencies of a linked library show as $<LINK_ONLY:…>: no include path.
    if(NOT TARGET "${dep}" OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(folder ${dep} PALOX_FOLDER)
    if(folder)
      list(APPEND folders ${folder})
    endif()
    get_target_property(more ${dep} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Writes FILE for the layer check (tests/layers): a line "folder=allowed;…" for every module
# and for every program folder below tools/ (its allowed folders: all that its targets link).
function(palox_write_layer_manifest file)
  set(text "")
  get_property(modules GLOBAL PROPERTY PALOX_MODULES)
  foreach(module IN LISTS modules)
    get_target_property(folder ${module} PALOX_FOLDER)
    palox_include_folders(allowed ${module})
    string(APPEND text "${folder}=${allowed}\n")
  endforeach()
  file(GLOB tools LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools/*)
  list(SORT tools)
  foreach(tool IN LISTS tools)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${tool}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${tool} PROPERTY BUILDSYSTEM_TARGETS)
    set(allowed "")
    foreach(target IN LISTS targets)
      palox_include_folders(folders ${target})
      list(APPEND allowed ${folders})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    string(APPEND text "${tool}=${allowed}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
endfunction()

# palox_test(NAME SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable registered with CTest (each TEST one CTest case).
function(palox_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    PALOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PALOX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props ENVIRONMENT "PALOX_TEST=1")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# Embeds FILE as a byte blob with .incbin: defines SYMBOL_start/SYMBOL_end (C linkage).
# Adds the generated assembler file to TARGET.
function(palox_embed_file target symbol file)
  set(asm ${PROJECT_BINARY_DIR}/generated/embed_${symbol}.S)
  file(WRITE ${asm}.in
"    .section .rodata
    .balign 16
    .global ${symbol}_start
    .global ${symbol}_end
${symbol}_start:
    .incbin \"${file}\"
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${asm})
endfunction()
