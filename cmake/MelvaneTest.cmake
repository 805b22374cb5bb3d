# melvane_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [ENV VAR=value...])
# One call per test executable; every GoogleTest case becomes its own ctest entry.
include(GoogleTest)
function(melvane_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE melvane_core melvane_test_support GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
  if("threads" IN_LIST T_LABELS)
    melvane_register_thread_test(${name})
  endif()
endfunction()

# Test executables labelled "threads" are also built and run under ThreadSanitizer; the
# target thread_tests builds just those.
function(melvane_register_thread_test name)
  set_property(GLOBAL APPEND PROPERTY MELVANE_THREAD_TESTS ${name})
endfunction()
