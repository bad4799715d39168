# Shared settings for every target of the project.
function(quorvane_setup_target target)
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS
    QT_RESTRICTED_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# quorvane_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Makes quorvane_<name> with the alias quorvane::<name>; the repository root is the include root,
# so headers are included as "platform/foundation/Process.h".
function(quorvane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(quorvane_${name} STATIC ${ARG_SOURCES})
  add_library(quorvane::${name} ALIAS quorvane_${name})
  target_include_directories(quorvane_${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(quorvane_${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  quorvane_setup_target(quorvane_${name})
endfunction()

# quorvane_add_test(<name> SOURCES ... LIBS ...)
# One QtTest executable, run by CTest under the offscreen platform with test-mode paths.
function(quorvane_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE QUORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  quorvane_setup_target(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_property(GLOBAL APPEND PROPERTY QUORVANE_TEST_TARGETS ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_TO_CONSOLE=1;LC_ALL=C.UTF-8")
endfunction()

# quorvane_add_bench(<name> SOURCES ... LIBS ...): built with the project, never run by CTest.
function(quorvane_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS})
  quorvane_setup_target(bench_${name})
endfunction()
