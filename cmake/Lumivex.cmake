# Helpers shared by every part of the tree.

# A library exported to other files of the system under its own file name,
# e.g. lumivex_shared_library(quillon01 OUTPUT "Quillon-01_64" SOURCES ...).
function(lumivex_shared_library target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  if(ARG_OUTPUT)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${ARG_OUTPUT}" PREFIX "" SUFFIX ".so")
  endif()
  if(ARG_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# A GoogleTest executable registered with CTest. Tests run from the binary
# folder, beside the libraries, with the offscreen Qt platform.
function(lumivex_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads ${ARG_LIBS})
  add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${LUMIVEX_BIN_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMIVEX_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;${ARG_ENV}")
endfunction()

# A Google Benchmark executable (not run by CTest).
function(lumivex_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE benchmark::benchmark Threads::Threads ${ARG_LIBS})
endfunction()
