# Renders SVG pictures into PNGs at build time with the host's Qt Svg, for a cross build
# whose target has no Qt Svg: the icon tool (packaging/host-tools) is built for the host
# as an external project with the host's compiler and Qt, then run once per picture.
include(ExternalProject)

set(kestrow_host_tools_prefix ${CMAKE_BINARY_DIR}/host-tools)
set(KESTROW_HOST_ICON_TOOL ${kestrow_host_tools_prefix}/bin/kestrow_icon_tool)
if(NOT TARGET kestrow_host_icon_tool)
    ExternalProject_Add(kestrow_host_icon_tool
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/host-tools
        BINARY_DIR ${kestrow_host_tools_prefix}/build
        INSTALL_DIR ${kestrow_host_tools_prefix}
        # Nothing of the cross build's toolchain reaches the host build; pkg-config and
        # CMake search the host's own folders again.
        CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH ${CMAKE_COMMAND}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
                   -DCMAKE_CXX_COMPILER=c++
        BUILD_BYPRODUCTS ${KESTROW_HOST_ICON_TOOL})
endif()

# kestrow_render_png_assets(OUT_VAR SOURCE_DIR dir OUTPUT_DIR dir PICTURES name.svg[=size]...)
# sets OUT_VAR to the PNGs (name.png, in OUTPUT_DIR) for qt_add_resources; a picture
# without a size is rendered at 64 px.
function(kestrow_render_png_assets out_var)
    cmake_parse_arguments(arg "" "SOURCE_DIR;OUTPUT_DIR" "PICTURES" ${ARGN})
    set(outputs)
    foreach(entry ${arg_PICTURES})
        if(entry MATCHES "^(.+)=([0-9]+)$")
            set(picture ${CMAKE_MATCH_1})
            set(size ${CMAKE_MATCH_2})
        else()
            set(picture ${entry})
            set(size 64)
        endif()
        string(REGEX REPLACE "\\.svg$" ".png" png ${picture})
        set(output ${arg_OUTPUT_DIR}/${png})
        get_filename_component(output_dir ${output} DIRECTORY)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    ${KESTROW_HOST_ICON_TOOL} --png ${size} ${arg_SOURCE_DIR}/${picture} ${output}
            DEPENDS ${arg_SOURCE_DIR}/${picture} kestrow_host_icon_tool
            COMMENT "Rendering ${picture} at ${size} px with the host's Qt Svg"
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
