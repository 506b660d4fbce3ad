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
# folder, beside the libraries, with the offscreen Qt platform; they find
# tests/data by themselves (tests/support/test_data.h).
function(lumivex_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads lumivex_test_support
    ${ARG_LIBS})
  add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${LUMIVEX_BIN_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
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

# Every header of a folder compiles on its own: one small object per header,
# holding nothing but its include, built with the usage requirements of the
# folder's library. The one deliberate glob of the tree: it checks whatever
# headers are there and builds nothing that ships.
#   lumivex_check_headers(app/data lumivex_data [more libraries...])
function(lumivex_check_headers folder)
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  string(REPLACE "/" "_" name "${folder}")
  set(stubs)
  foreach(h IN LISTS headers)
    string(REPLACE "/" "_" stub "${h}")
    set(stub ${CMAKE_BINARY_DIR}/header_check/${stub}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "#include \"${h}\"\n")
    list(APPEND stubs ${stub})
  endforeach()
  if(NOT stubs)
    return()
  endif()
  add_library(header_check_${name} OBJECT ${stubs})
  target_link_libraries(header_check_${name} PRIVATE ${ARGN})
  # Parsing is what is checked: keep these objects cheap.
  target_compile_options(header_check_${name} PRIVATE -O0 -g0)
endfunction()
