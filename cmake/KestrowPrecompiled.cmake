# Shared precompiled headers. Most sources start by parsing the same large headers
# (the standard library, Qt Core, OpenCV, nlohmann::json, spdlog, GoogleTest in the
# suites); parsing them costs about a third of a source's compile time. One owner target
# per kind of target precompiles them once per build, and every target of that kind
# reuses its result, which a precompiled header per target could not do for less than
# several seconds per target.
#
# A reused precompiled header is only taken when the reusing source is compiled with the
# same kind of code (position-independent library code or executable code), the same
# optimisation and sanitizer flags, and the same definitions of the macros the headers
# read; otherwise the compiler silently parses the header itself. So there is one owner
# for the core libraries and one for the test programs, each declared in the folder
# whose compile options its users share.
option(KESTROW_PRECOMPILE_HEADERS "Reuse one precompiled header per kind of target" ON)

# kestrow_add_precompiled_header(NAME STATIC|EXECUTABLE HEADER <file> DEPS ... [OPTIONS ...])
# The owner target NAME precompiles HEADER with the usage requirements of DEPS (the
# libraries the header's includes come from) and the compile OPTIONS its users have.
# NAME_usage carries those include folders and definitions to the users, so that a user
# that does not link one of DEPS itself still compiles with the same macros (and could
# still parse the header, should the compiler ever refuse the precompiled one).
function(kestrow_add_precompiled_header name kind)
    cmake_parse_arguments(ARG "" "HEADER" "DEPS;OPTIONS" ${ARGN})
    if(NOT KESTROW_PRECOMPILE_HEADERS)
        return()
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    if(kind STREQUAL "EXECUTABLE")
        file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
        add_executable(${name} ${source})
    else()
        file(CONFIGURE OUTPUT ${source} CONTENT "// Owner of a shared precompiled header; no code of its own.\n")
        add_library(${name} STATIC ${source})
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
    target_precompile_headers(${name} PRIVATE ${ARG_HEADER})

    add_library(${name}_usage INTERFACE)
    foreach(dep ${ARG_DEPS})
        target_include_directories(${name}_usage SYSTEM INTERFACE
            $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${name}_usage INTERFACE
            $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
endfunction()

# kestrow_reuse_precompiled_header(TARGET OWNER): TARGET's sources start from OWNER's
# precompiled header. Nothing happens when OWNER does not exist (the option is off, or
# the build has no such kind of target, as the Win32 layer's build).
function(kestrow_reuse_precompiled_header target owner)
    if(NOT TARGET ${owner})
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_link_libraries(${target} PRIVATE ${owner}_usage)
    # Loading the precompiled header costs seconds of its own (it is large), more than the
    # moc output of most targets, which is empty or includes a header or two, takes to parse.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
