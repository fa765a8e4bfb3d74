# velmora_module(NAME <target> DIR <folder> [DEPS ...] [EXTRA generated sources...])
# A module is a static library made of every .cpp file in its folder and its sub-folders,
# so adding a file to a module needs no edit here.
function(velmora_module)
  cmake_parse_arguments(M "" "NAME;DIR" "DEPS;EXTRA" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  if(sources)
    add_library(${M_NAME} STATIC ${sources} ${M_EXTRA})
    target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS})
  else()
    # Not written yet: an empty interface keeps the dependants linking.
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS})
  endif()
endfunction()

# velmora_tests(NAME <target> DIR <folder> DEPS ...)
# One GoogleTest program per module from every *_test.cpp file in the folder.
function(velmora_tests)
  cmake_parse_arguments(T "" "NAME;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${T_NAME} ${sources})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # The program's name as a label: `ctest -L` picks programs (the sanitizer passes do).
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${T_NAME})
  # Every test program, for the sanitizer builds that build tests only.
  if(TARGET velmora_all_tests)
    add_dependencies(velmora_all_tests ${T_NAME})
  endif()
endfunction()
