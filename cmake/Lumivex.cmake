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
# One ctest run of a test program: ENV adds to its environment. Under the
# sanitizers it goes through scripts/run-test.sh.
function(lumivex_add_test_run name target timeout env)
  if(LUMIVEX_SANITIZE)
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/run-test.sh $<TARGET_FILE:${target}>
      WORKING_DIRECTORY ${LUMIVEX_BIN_DIR})
  else()
    add_test(NAME ${name} COMMAND ${target} WORKING_DIRECTORY ${LUMIVEX_BIN_DIR})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${env}")
  # Its seconds in LUMIVEX_TEST_COSTS (name, seconds, ...): the longest start first.
  list(FIND LUMIVEX_TEST_COSTS ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET LUMIVEX_TEST_COSTS ${at} cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endfunction()

function(lumivex_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY LUMIVEX_TESTS ${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads lumivex_test_support
    ${ARG_LIBS})
  if(LUMIVEX_UNITY)
    # The files of a test compile together, in batches: what they instantiate
    # (GoogleTest's checks, the containers) is generated once per batch.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A fixture in an unnamed namespace is a base of the test's class; in a
      # batch that reads as a type of another file's.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  lumivex_add_test_run(${target} ${target} ${ARG_TIMEOUT} "${ARG_ENV}")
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

# Every header of a folder compiles on its own: one parse per header, of a
# file holding nothing but its include, with the usage requirements of the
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
  # Parsing is what is checked: the compiler only parses each header.
  set_target_properties(header_check_${name} PROPERTIES
    CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax-only.sh)
endfunction()

# Whether a target links, directly or through its libraries, a target whose
# name matches the pattern (Qt6:: or GTest::). Answers are kept per target.
function(_lumivex_links target pattern out)
  string(MAKE_C_IDENTIFIER "${target}_${pattern}" key)
  get_property(known GLOBAL PROPERTY _LUMIVEX_LINKS_${key} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY _LUMIVEX_LINKS_${key})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _LUMIVEX_LINKS_${key} FALSE)
  set(answer FALSE)
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  set(items)
  if(NOT imported)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND items ${iface})
    endif()
  endif()
  foreach(item IN LISTS items)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "${pattern}")
      set(answer TRUE)
      break()
    endif()
    if(TARGET ${item})
      _lumivex_links(${item} "${pattern}" sub)
      if(sub)
        set(answer TRUE)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _LUMIVEX_LINKS_${key} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# Every target defined in a folder and the folders below it.
function(_lumivex_targets_below dir out)
  get_property(list DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lumivex_targets_below(${sub} more)
    list(APPEND list ${more})
  endforeach()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# Every target of the tree that compiles code of its own (not the header check).
function(_lumivex_compiled_targets out)
  _lumivex_targets_below(${PROJECT_SOURCE_DIR} all)
  set(list)
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    get_target_property(launcher ${t} CXX_COMPILER_LAUNCHER)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT launcher MATCHES "syntax-only")
      list(APPEND list ${t})
    endif()
  endforeach()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# Precompiled headers, each built once and reused by every target of its kind.
# GCC takes a precompiled header only where the code's position independence
# and the macros that the header sees are those it was built with, hence one
# per kind of target:
#   lumivex_pch_test     the tests without Qt (position-independent executables)
#   lumivex_pch_test_qt  the tests and test libraries with Qt
#   lumivex_pch_qt       the program's libraries and executables with Qt
# The header self-check keeps parsing each header alone. Called once, after
# every folder is added.
function(lumivex_precompiled_headers)
  if(NOT LUMIVEX_PCH)
    return()
  endif()
  # A header built with a macro is refused where the macro is missing: the
  # donors define the least (Widgets), and every Qt target links Widgets.
  set(qt Qt6::Widgets)
  set(gtest GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads lumivex_test_support)
  set(donor ${PROJECT_SOURCE_DIR}/cmake/pch/donor.cpp)
  add_executable(lumivex_pch_test ${donor})
  target_link_libraries(lumivex_pch_test PRIVATE ${gtest})
  target_precompile_headers(lumivex_pch_test PRIVATE [["cmake/pch/test.h"]])
  add_executable(lumivex_pch_test_qt ${donor})
  target_link_libraries(lumivex_pch_test_qt PRIVATE ${gtest} ${qt})
  target_precompile_headers(lumivex_pch_test_qt PRIVATE [["cmake/pch/test_qt.h"]])
  add_library(lumivex_pch_qt STATIC ${donor})
  target_link_libraries(lumivex_pch_qt PRIVATE ${qt})
  target_precompile_headers(lumivex_pch_qt PRIVATE [["cmake/pch/qt.h"]])

  _lumivex_compiled_targets(targets)
  get_property(tests GLOBAL PROPERTY LUMIVEX_TESTS)
  foreach(t IN LISTS targets)
    if(t MATCHES "^lumivex_pch_")
      continue()
    endif()
    _lumivex_links(${t} "^Qt6::" with_qt)
    _lumivex_links(${t} "^GTest::" with_gtest)
    if(with_qt AND (with_gtest OR t IN_LIST tests))
      set(from lumivex_pch_test_qt)
    elseif(t IN_LIST tests)
      set(from lumivex_pch_test)
    elseif(with_qt)
      set(from lumivex_pch_qt)
    else()
      continue()
    endif()
    if(with_qt)
      target_link_libraries(${t} PRIVATE ${qt})
    endif()
    set_property(TARGET ${t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${from})
  endforeach()
endfunction()

# The sanitizer build compiles the tests' own code at -O0: a third less compile
# time, while the code under test keeps the -O1 the sanitizers ask for. The
# tests' precompiled headers are built the same way (GCC refuses a header built
# at another optimisation level). Called once, after every folder is added.
function(lumivex_test_optimisation)
  if(NOT LUMIVEX_SANITIZE)
    return()
  endif()
  _lumivex_compiled_targets(targets)
  get_property(tests GLOBAL PROPERTY LUMIVEX_TESTS)
  foreach(t IN LISTS targets)
    _lumivex_links(${t} "^GTest::" with_gtest)
    if(with_gtest OR t IN_LIST tests)
      target_compile_options(${t} PRIVATE -O0)
    endif()
  endforeach()
endfunction()
