# Warnings and sanitizers shared by every target of the project.
add_library(kv_options INTERFACE)
target_compile_options(kv_options INTERFACE -Wall -Wextra -Werror
  # GCC 12 reports std::string appends as overlapping copies at -O2 and above (a known false alarm).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
target_include_directories(kv_options INTERFACE ${PROJECT_SOURCE_DIR})

if(KV_SANITIZE)
  target_compile_options(kv_options INTERFACE -fsanitize=${KV_SANITIZE} -fno-omit-frame-pointer
                         -fno-sanitize-recover=all)
  target_link_options(kv_options INTERFACE -fsanitize=${KV_SANITIZE})
endif()

# kv_library(NAME DIR [DEPS ...]): one library of every .cpp file in the current folder.
function(kv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE kv_options ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC kv_options ${ARG_DEPS})
  # In the fuzz build every library carries the coverage instrumentation: a fuzz target steers by the
  # branches it reaches, and a branch in a library built without it is one it cannot see.
  if(KV_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# kv_test(NAME [MAIN LIB] [ENVIRONMENT VAR=VALUE ...] DEPS ...): the GoogleTest programs of the current
# folder. Files named *_mt_test.cpp test threaded code and go into a second program, NAME_mt, labelled
# "threaded" so the ThreadSanitizer build runs them. MAIN names a library with a main of its own in
# place of GoogleTest's; ENVIRONMENT is set for every test.
function(kv_test name)
  cmake_parse_arguments(ARG "" "MAIN" "DEPS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(single "")
  set(threaded "")
  foreach(f IN LISTS all)
    if(f MATCHES "_mt_test\\.cpp$")
      list(APPEND threaded ${f})
    else()
      list(APPEND single ${f})
    endif()
  endforeach()
  include(GoogleTest)
  foreach(kind IN ITEMS single threaded)
    if(NOT ${kind})
      continue()
    endif()
    set(target ${name})
    set(labels "unit")
    if(kind STREQUAL "threaded")
      set(target ${name}_mt)
      set(labels "threaded")
      set_property(GLOBAL APPEND PROPERTY KV_THREADED_TEST_TARGETS ${target})
    endif()
    # Every test program fails its run when a string id it asked for is missing from the table.
    add_executable(${target} ${${kind}} ${PROJECT_SOURCE_DIR}/tests/support/missing_strings_check.cpp)
    target_link_libraries(${target} PRIVATE kv_options ${ARG_DEPS} kv_resources GTest::gtest GTest::gmock
                          ${ARG_MAIN})
    target_compile_definitions(${target} PRIVATE KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                               KV_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # Under the sanitizers a test file's own code at -O2 costs most of the build and speeds nothing the
    # tests wait for; the code under test keeps its -O2.
    if(KV_SANITIZE)
      target_compile_options(${target} PRIVATE -O1)
    endif()
    set(properties LABELS "${labels}")
    if(ARG_ENVIRONMENT)
      list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endforeach()
endfunction()

# kv_fuzz(NAME SOURCE DEPS ...): a libFuzzer target, fuzz_NAME.
function(kv_fuzz name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE kv_options ${ARG_DEPS})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# kv_enable_moc(NAME): Qt's meta-object compiler for a window library (a library still without sources
# is an interface library and needs none).
function(kv_enable_moc name)
  get_target_property(type ${name} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()
