include(KestrowPrecompiled)

# The core libraries' compile options (their shared precompiled header is built with the
# same ones, or it could not be reused).
if(MSVC)
    set(KESTROW_LIBRARY_OPTIONS /W4 /utf-8)
else()
    set(KESTROW_LIBRARY_OPTIONS -Wall -Wextra -Wpedantic)
endif()

# kestrow_add_library(NAME SOURCES ... DEPS ...)
# One static library per core folder; its public include root is the repository's
# top folder, so headers are included as "core/<folder>/<file>.h".
function(kestrow_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${KESTROW_LIBRARY_OPTIONS})
    kestrow_reuse_precompiled_header(${name} kestrow_core_pch)
endfunction()

# Every test has a time-out, so a hung test fails instead of stalling the run: its
# own TIMEOUT (seconds), else the default of its first label. Sanitizer builds run
# several times slower; their presets scale every time-out by
# KESTROW_TEST_TIMEOUT_SCALE.
set(KESTROW_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor applied to every test time-out")
set(KESTROW_TIMEOUT_unit 120)
set(KESTROW_TIMEOUT_integration 300)
set(KESTROW_TIMEOUT_gui 300)
set(KESTROW_TIMEOUT_e2e 600)
set(KESTROW_TIMEOUT_win32 600)
set(KESTROW_TIMEOUT_windows 900)

# The order in which a parallel ctest starts the tests, longest first, for a run that has
# no timings of an earlier run (a clean clone in CI): otherwise ctest starts them in the
# order they were added, the unit suites first, and the minute-long end-to-end runs
# come last and run on alone while the other core idles. Rough seconds per label.
set(KESTROW_COST_e2e 100)
set(KESTROW_COST_gui 30)
set(KESTROW_COST_integration 20)
set(KESTROW_COST_unit 5)
set(KESTROW_COST_win32 20)
set(KESTROW_COST_windows 100)

# kestrow_test_timeout(OUT LABELS [TIMEOUT]): the scaled time-out of a test.
function(kestrow_test_timeout out labels timeout)
    if(NOT timeout)
        list(GET labels 0 first)
        set(timeout ${KESTROW_TIMEOUT_${first}})
        if(NOT timeout)
            message(FATAL_ERROR "no default time-out for the test label '${first}'")
        endif()
    endif()
    math(EXPR scaled "${timeout} * ${KESTROW_TEST_TIMEOUT_SCALE}")
    set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# How ctest runs a suite. By default each test program runs as a few shards: processes
# that each run their share of the cases (GoogleTest's own sharding, round robin in
# the program's order). Starting a test process is not free (shared libraries, the Qt
# application, the OCR process set-up, a suite's shared fixture) and with one process
# per case that start-up came to more than the cases themselves in many suites.
# KESTROW_TEST_PER_CASE=ON registers every case as a ctest test of its own instead,
# for `ctest -R <case>` during development.
option(KESTROW_TEST_PER_CASE "Register every GoogleTest case as a ctest test of its own" OFF)
set(KESTROW_TEST_SHARDS 2 CACHE STRING "Shards of a test program unless it names its own number")

# kestrow_register_gtest(TARGET LABELS TIMEOUT [SHARDS N] [ENVIRONMENT ...] [PROPERTIES ...]):
# the ctest tests of one GoogleTest program, "<target>" or "<target>.shard<k>".
# PROPERTIES are further test properties (RESOURCE_LOCK, FIXTURES_REQUIRED, ...).
function(kestrow_register_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "LABELS;ENVIRONMENT;PROPERTIES" ${ARGN})
    if(KESTROW_TEST_PER_CASE)
        gtest_discover_tests(${name}
            PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES}
            DISCOVERY_TIMEOUT 120)
        # The discovered tests' properties reach ctest through a generated script that
        # loses the separators of a list, so the list-valued ones (labels, environment)
        # are set by a script of our own that ctest reads after the discovered tests
        # (their names are in <target>_TESTS).
        set(list_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake)
        set(list_properties "LABELS \"${ARG_LABELS}\"")
        if(ARG_ENVIRONMENT)
            string(APPEND list_properties " ENVIRONMENT \"${ARG_ENVIRONMENT}\"")
        endif()
        file(WRITE ${list_script}
             "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${list_properties})\nendif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${list_script})
        return()
    endif()
    set(shards ${ARG_SHARDS})
    if(NOT shards)
        set(shards ${KESTROW_TEST_SHARDS})
    endif()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
        set(test ${name})
        set(environment ${ARG_ENVIRONMENT})
        if(shards GREATER 1)
            set(test ${name}.shard${index})
            list(APPEND environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index})
        endif()
        add_test(NAME ${test} COMMAND ${name})
        set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
        if(environment)
            set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
        endif()
    endforeach()
endfunction()

# kestrow_link_test_main(TARGET): GoogleTest's main; on Windows one that ends the process
# as the programs do (tests/support/test_main.cpp says why). Both come from a static
# library, so that a main among the suite's own sources wins.
function(kestrow_link_test_main name)
    if(WIN32)
        target_link_libraries(${name} PRIVATE kestrow_test_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
endfunction()

# kestrow_add_test(NAME SOURCES ... DEPS ... LABELS ... [TIMEOUT SECONDS] [SHARDS N]
#                  [RESOURCE_LOCK NAME] [ENVIRONMENT VAR=VALUE...] [OWN_MAIN])
# LABELS: unit, integration, gui, e2e or win32 first; "threaded" as well for suites whose
# own code runs on several threads (the tsan run takes those).
# TIMEOUT bounds one shard (or, per case, one case).
# SHARDS: how many processes share the program's cases: more for long suites, so that
# they spread over the cores. Unless given, KESTROW_TEST_SHARDS, or 1 for a suite that
# holds a lock (its shards could only run one after the other).
# RESOURCE_LOCK keeps the tests from running at the same time as other tests holding the
# same lock: "x11_display" for tests that show windows, since X hands out whatever lies
# on top of a window that another test's window covers.
# OWN_MAIN: the sources bring their own main (one that makes a Qt application first,
# for instance) instead of GoogleTest's.
function(kestrow_add_test name)
    cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT;SHARDS;RESOURCE_LOCK" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} kestrow_test_support GTest::gtest GTest::gmock)
    kestrow_reuse_precompiled_header(${name} kestrow_test_pch)
    if(NOT ARG_OWN_MAIN)
        kestrow_link_test_main(${name})
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    kestrow_test_timeout(timeout "${ARG_LABELS}" "${ARG_TIMEOUT}")
    list(GET ARG_LABELS 0 first_label)
    set(properties COST ${KESTROW_COST_${first_label}})
    set(shards ${ARG_SHARDS})
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
        if(NOT shards)
            set(shards 1)
        endif()
    endif()
    foreach(label ${ARG_LABELS})
        set_property(GLOBAL APPEND PROPERTY KESTROW_TESTS_${label} ${name})
        set_property(GLOBAL APPEND PROPERTY KESTROW_TEST_LABELS ${label})
    endforeach()
    kestrow_register_gtest(${name}
        LABELS ${ARG_LABELS}
        TIMEOUT ${timeout}
        SHARDS ${shards}
        ENVIRONMENT ${ARG_ENVIRONMENT}
        PROPERTIES ${properties})
endfunction()

# kestrow_add_label_targets(): one target per test label, "kestrow_tests_<label>",
# that builds the test programs of that label only, so a sanitizer run that takes
# some labels builds no more than it runs.
function(kestrow_add_label_targets)
    get_property(labels GLOBAL PROPERTY KESTROW_TEST_LABELS)
    list(REMOVE_DUPLICATES labels)
    foreach(label ${labels})
        get_property(targets GLOBAL PROPERTY KESTROW_TESTS_${label})
        add_custom_target(kestrow_tests_${label})
        add_dependencies(kestrow_tests_${label} ${targets})
    endforeach()
endfunction()
