# Build settings shared by every module, and the helpers that declare tests, fuzzers and libraries.

# Where the stand-ins of the device's libraries and programs are put in the build tree.
set(SUITE_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib CACHE PATH "Folder of the device's libraries (stand-ins)")
set(SUITE_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin CACHE PATH "Folder of the suite's and stand-ins' programs")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${SUITE_PROGRAM_DIR})
set(SUITE_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(SUITE_WERROR)
  # The PPD calls of libcups are deprecated but are the interface the filters must use.
  add_compile_options(-Werror -Wno-error=deprecated-declarations)
endif()

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(SUITE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SUITE_FUZZ needs clang (CXX=clang++)")
  endif()
  # Undefined behaviour stops the fuzzer as it stops the tests, so that it is found, not only logged.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# suite_test(NAME n SOURCES ... [LIBS ...] [LABELS unit|peer|ui] [TIMEOUT s] [ENV k=v ...])
# One test executable, run by CTest as one test so that its fixtures are set up once.
function(suite_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT SUITE_TESTS)
    # An empty target of the test's name, so that add_dependencies on it still works.
    add_custom_target(${T_NAME})
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # Every test reaches the shared helpers as "testsupport/X.h".
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "SUITE_BUILD_DIR=${CMAKE_BINARY_DIR};SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
endfunction()

# suite_fuzzer(NAME n SOURCES ... [LIBS ...]): a libFuzzer target, built only with SUITE_FUZZ.
function(suite_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT SUITE_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# suite_device_library(name SOURCES ...): a stand-in of one of the device's libraries, built as
# "<name>.dylib" in SUITE_LIBRARY_DIR so that the deliverables load it by its real file name.
function(suite_device_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  target_link_libraries(${name} PRIVATE ${L_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dylib"
    LIBRARY_OUTPUT_DIRECTORY ${SUITE_LIBRARY_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(SUITE_FUZZ)
    # A stand-in is the fuzzed code's peer, not its code: no coverage counters, which only slow it.
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# suite_plugin(name SOURCES ...): a plug-in loaded with dlopen, exporting only its entry points.
function(suite_plugin_visibility target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
