# kestrow_add_library(NAME SOURCES ... DEPS ...)
# One static library per core folder; its public include root is the repository's
# top folder, so headers are included as "core/<folder>/<file>.h".
function(kestrow_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# kestrow_add_test(NAME SOURCES ... DEPS ... LABELS ... [RESOURCE_LOCK NAME])
# RESOURCE_LOCK keeps the tests from running at the same time as other tests holding the
# same lock: "x11_display" for tests that show windows, since X hands out whatever lies
# on top of a window that another test's window covers.
function(kestrow_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} kestrow_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(properties LABELS "${ARG_LABELS}")
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    gtest_discover_tests(${name}
        PROPERTIES ${properties}
        DISCOVERY_TIMEOUT 60)
endfunction()
