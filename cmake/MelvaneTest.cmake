# melvane_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [ENV VAR=value...] [SOUND] [QT])
# One call per test executable; every GoogleTest case becomes its own ctest entry.
# SOUND: the tests use the private sound server that the melvane_sound_server fixture starts
# (see tests/CMakeLists.txt); its clients find it through MELVANE_SOUND_ENV.
# QT: the suite uses Qt objects; its main creates the application object and makes the main
# thread's event loop the interface thread. WIDGETS: the same with a widget application
# (run offscreen unless QT_QPA_PLATFORM says otherwise).
include(GoogleTest)
function(melvane_add_test name)
  cmake_parse_arguments(T "SOUND;QT;WIDGETS" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(T_WIDGETS)
    set(T_QT ON)
  endif()
  if(T_SOUND)
    list(APPEND T_LABELS sound)
    list(APPEND T_ENV ${MELVANE_SOUND_ENV})
  endif()
  if(T_QT)
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    target_link_libraries(${name} PRIVATE melvane_platform Qt6::Core)
    if(T_WIDGETS)
      target_link_libraries(${name} PRIVATE Qt6::Widgets)
      target_compile_definitions(${name} PRIVATE MELVANE_TEST_WIDGETS)
    endif()
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE melvane_core melvane_test_support GTest::gtest ${T_LIBS})
  # Properties whose values are lists (several labels, several variables) cannot pass
  # through test discovery; a script run after the discovered tests are known sets them.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  set(body "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES")
  if(T_LABELS)
    string(APPEND body " LABELS [==[${T_LABELS}]==]")
  endif()
  if(T_ENV)
    string(APPEND body " ENVIRONMENT [==[${T_ENV}]==]")
  endif()
  if(T_SOUND)
    string(APPEND body " FIXTURES_REQUIRED melvane_sound_server RESOURCE_LOCK melvane_sound_server")
  endif()
  string(APPEND body ")\nendif()\n")
  if(T_LABELS OR T_ENV OR T_SOUND)
    file(WRITE "${script}" "${body}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
  if("threads" IN_LIST T_LABELS)
    melvane_register_thread_test(${name})
  endif()
endfunction()

# Test executables labelled "threads" are also built and run under ThreadSanitizer; the
# target thread_tests builds just those.
function(melvane_register_thread_test name)
  set_property(GLOBAL APPEND PROPERTY MELVANE_THREAD_TESTS ${name})
endfunction()
