# Helpers shared by every module's CMakeLists.txt.

option(PALOX_WERROR "Treat compiler warnings as errors (CI builds)" OFF)
set(PALOX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(PALOX_WERROR)
  list(APPEND PALOX_WARNINGS -Werror)
endif()
# Every C and C++ target below the top folder gets the warning flags, including programs
# and test tools declared with a plain add_executable (assembler blobs are left alone).
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${PALOX_WARNINGS}>")

# Adds every folder below DIR that holds a CMakeLists.txt, in path order; a folder with one
# adds none of its own sub-folders (they are found from here), so subsystem folders nest freely.
function(palox_add_subdirectories dir)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(FILTER lists EXCLUDE REGEX "(^|/)node_modules/")
  list(SORT lists)
  foreach(list IN LISTS lists)
    get_filename_component(child ${list} DIRECTORY)
    add_subdirectory(${dir}/${child})
  endforeach()
endfunction()

# palox_module(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library palox_NAME from the folder it is declared in (src/<subsystem>/<module>);
# headers are included by that path below src/, as "store/database/x.h". Its include root
# holds only its own folder and those of the modules it names, so an include of a module it
# does not depend on (an upward include) does not build.
function(palox_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(palox_${name} STATIC ${M_SOURCES})
  file(RELATIVE_PATH own ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  target_include_directories(palox_${name} PUBLIC ${root} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(palox_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  set(declared "")
  foreach(dep IN LISTS M_DEPS M_PRIVATE_DEPS)
    if(dep MATCHES "^palox_")
      list(APPEND declared ${dep})
    endif()
  endforeach()
  set_target_properties(palox_${name} PROPERTIES PALOX_FOLDER src/${own} PALOX_ROOT ${root}
                        PALOX_DECLARED "${declared}")
  set_property(GLOBAL APPEND PROPERTY PALOX_MODULES palox_${name})
  set_property(GLOBAL APPEND PROPERTY PALOX_UNITY_TARGETS palox_${name})
endfunction()

# The folders (src/…) of the modules that MODULE names in DEPS/PRIVATE_DEPS.
function(palox_declared_folders out module)
  get_target_property(declared ${module} PALOX_DECLARED)
  set(folders "")
  foreach(dep IN LISTS declared)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${module} names ${dep}, which no palox_module declares")
    endif()
    get_target_property(folder ${dep} PALOX_FOLDER)
    list(APPEND folders ${folder})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Builds every module's include root once all modules are declared (a module may name one
# whose folder comes later in the tree): a link per folder, parents before the folders
# nested in them, and none for a folder that a linked parent already holds.
function(palox_link_include_roots)
  get_property(modules GLOBAL PROPERTY PALOX_MODULES)
  foreach(module IN LISTS modules)
    get_target_property(root ${module} PALOX_ROOT)
    file(REMOVE_RECURSE ${root})
    get_target_property(own ${module} PALOX_FOLDER)
    palox_declared_folders(folders ${module})
    list(APPEND folders ${own})
    list(TRANSFORM folders REPLACE "^src/" "")
    list(REMOVE_DUPLICATES folders)
    list(SORT folders)
    set(linked "")
    foreach(folder IN LISTS folders)
      set(covered FALSE)
      foreach(parent IN LISTS linked)
        string(FIND "${folder}/" "${parent}/" at)
        if(at EQUAL 0)
          set(covered TRUE)
        endif()
      endforeach()
      if(covered)
        continue()
      endif()
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
      list(APPEND linked ${folder})
    endforeach()
  endforeach()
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

# The subsystems below src/, lowest first: a module may include its own subsystem's lower
# modules (those it links) and modules of lower subsystems, never one of a higher subsystem.
set(PALOX_SUBSYSTEMS utils platform config shell terminal store network_tools online reports gps collector integrations app)

# Writes FILE for the layer check (tests/layers): a line "ranks=subsystem,…" (lowest first),
# then "folder=allowed,…=declared,…" for every module (its allowed folders and the modules
# it names in DEPS/PRIVATE_DEPS) and "folder=allowed,…=" for every program folder below
# tools/ (allowed: all that its targets link).
function(palox_write_layer_manifest file)
  string(REPLACE ";" "," ranks "${PALOX_SUBSYSTEMS}")
  set(text "ranks=${ranks}\n")
  get_property(modules GLOBAL PROPERTY PALOX_MODULES)
  foreach(module IN LISTS modules)
    get_target_property(folder ${module} PALOX_FOLDER)
    palox_include_folders(allowed ${module})
    palox_declared_folders(names ${module})
    string(REPLACE ";" "," allowed "${allowed}")
    string(REPLACE ";" "," names "${names}")
    string(APPEND text "${folder}=${allowed}=${names}\n")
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
    string(REPLACE ";" "," allowed "${allowed}")
    string(APPEND text "${tool}=${allowed}=\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
endfunction()

# The checkout's and the build's folders for tests (tests/test_paths.h), compiled into one
# generated unit: an object that embeds an absolute path differs per checkout, and the compiler
# cache could then serve no other checkout's build.
function(palox_add_test_paths)
  set(cpp ${PROJECT_BINARY_DIR}/generated/test_paths.cpp)
  file(CONFIGURE OUTPUT ${cpp} CONTENT
"namespace palox::test {
const char* source_dir() { return \"${PROJECT_SOURCE_DIR}\"; }
const char* binary_dir() { return \"${PROJECT_BINARY_DIR}\"; }
}  // namespace palox::test
")
  add_library(palox_test_paths STATIC ${cpp})
  target_include_directories(palox_test_paths INTERFACE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# palox_test(NAME SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable registered with CTest, each test suite one CTest case that runs the
# suite's cases in one process: a process per case spent most of the suite's time starting and
# ending the program (its static set-up, and under the sanitizers the leak check at exit), about
# seven times the cases' own CPU time.
# DISCOVER_FILTER: a gtest filter for the cases CTest runs; cases left out run only under a test
# of their own that gives them what they need (a display, a daemon).
function(palox_test name)
  cmake_parse_arguments(T "" "DISCOVER_FILTER" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} palox_test_paths GTest::gtest GTest::gtest_main GTest::gmock)
  set_property(GLOBAL APPEND PROPERTY PALOX_UNITY_TARGETS ${name})
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  string(REPLACE ";" "," labels "${T_LABELS}")
  # The script's hash is on the command line, so a changed script lists every program again.
  set(script ${PROJECT_SOURCE_DIR}/cmake/list_suites.cmake)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  file(SHA256 ${script} script_hash)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D BIN=$<TARGET_FILE:${name}> -D "FILTER=${T_DISCOVER_FILTER}" -D OUT=${suites}
            -D "LABELS=${labels}" -D SCRIPT_HASH=${script_hash} -P ${script}
    BYPRODUCTS ${suites} VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include} "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\nelse()\n"
                        "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# palox_test_program(VAR NAME): find_program for a program tests run under. Missing, their tests
# are left out on a developer's machine; under CI (CI=true when configuring) a test named after it
# fails instead, since scripts/setup installs every program the tests need.
# xvfb-run stands for tests/support/xvfb-run-free (Xvfb picks a free screen itself, so the GTK
# checks run side by side); it needs Xvfb. The checks share the locks x_display_1 to 3 among them:
# more than three WebKit windows at once slowed a splash past its check on eight cores.
function(palox_test_program var name)
  if(name STREQUAL "xvfb-run")
    find_program(${var}_XVFB Xvfb)
    if(${var}_XVFB)
      set(${var} ${PROJECT_SOURCE_DIR}/tests/support/xvfb-run-free PARENT_SCOPE)
      return()
    endif()
    set(name Xvfb)
  endif()
  find_program(${var} ${name})
  if(NOT ${var} AND "$ENV{CI}" STREQUAL "true" AND NOT TEST missing_${name})
    add_test(NAME missing_${name} COMMAND ${CMAKE_COMMAND} -E echo
             "${name} is missing: the tests that run under it are left out (scripts/setup installs it)")
    set_tests_properties(missing_${name} PROPERTIES WILL_FAIL TRUE)
  endif()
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

# Unity sources: the C++ sources of every module and test program are compiled PALOX_UNITY_BATCH
# at a time, each batch one unit that includes them, since most of a unit's compile time goes to
# the headers (the standard library, JSON, GoogleTest) and to the templates they instantiate.
# The generated unit includes its sources by a path relative to itself: an absolute path would
# differ per checkout, and the compiler cache could then serve no other checkout's build.
set(PALOX_UNITY_BATCH 8 CACHE STRING "C++ sources of a target compiled as one unit (1: each alone)")

# Replaces the sources of every registered target by its batches once all folders are added
# (a folder may still set a source's properties after declaring its target). A source with
# compile definitions or options of its own, a generated one and one outside the checkout are
# left alone.
function(palox_write_unity_sources)
  if(PALOX_UNITY_BATCH LESS 2)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY PALOX_UNITY_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(bin ${target} BINARY_DIR)
    get_target_property(sources ${target} SOURCES)
    set(kept "")
    set(unity "")
    foreach(src IN LISTS sources)
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
      get_source_file_property(defs ${abs} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
      get_source_file_property(opts ${abs} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(generated ${abs} TARGET_DIRECTORY ${target} GENERATED)
      string(FIND "${abs}" "${PROJECT_SOURCE_DIR}/" at)
      if(abs MATCHES "\\.cpp$" AND NOT defs AND NOT opts AND NOT generated AND at EQUAL 0)
        list(APPEND unity ${abs})
      else()
        list(APPEND kept ${src})
      endif()
    endforeach()
    list(LENGTH unity count)
    set(batches 0)
    set(folder ${bin}/unity)
    if(count GREATER 1)
      # Batches of even size: 9 sources at 8 make 5 and 4, not 8 and 1.
      math(EXPR batches "(${count} + ${PALOX_UNITY_BATCH} - 1) / ${PALOX_UNITY_BATCH}")
      set(index 0)
      foreach(batch RANGE 1 ${batches})
        math(EXPR end "${count} * ${batch} / ${batches}")
        set(text "// Generated: the sources of ${target} compiled as one unit.\n")
        while(index LESS end)
          list(GET unity ${index} abs)
          file(RELATIVE_PATH rel ${folder} ${abs})
          string(APPEND text "#include \"${rel}\"\n")
          math(EXPR index "${index} + 1")
        endwhile()
        set(unit ${folder}/${target}_${batch}.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "${text}")
        # GCC takes the included sources for headers and warns of their own anonymous types in
        # a class (a coroutine's frame), which a header shared by several units must not hold.
        set_source_files_properties(${unit} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        list(APPEND kept ${unit})
      endforeach()
      set_property(TARGET ${target} PROPERTY SOURCES ${kept})
    endif()
    # Batches left from a configuration with more of them would name sources that may be gone.
    file(GLOB written RELATIVE ${folder} ${folder}/${target}_*.cpp)
    foreach(name IN LISTS written)
      if(name MATCHES "^${target}_([0-9]+)\\.cpp$" AND CMAKE_MATCH_1 GREATER batches)
        file(REMOVE ${folder}/${name})
      endif()
    endforeach()
  endforeach()
endfunction()
