# Cross-compiling the whole Windows program with Debian's mingw-w64 (POSIX thread model)
# against the SDK that scripts/windows-sdk builds from Debian's source packages. Used by
# the windows preset and by scripts/windows-sdk itself for the SDK's own libraries.
#
# The SDK folder: the KESTROW_WINDOWS_SDK cache variable, else the environment variable of
# that name, else the folder scripts/windows-sdk names for the current recipe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTROW_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTROW_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTROW_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTROW_MINGW_PREFIX}-windres)

if(NOT KESTROW_WINDOWS_SDK)
    if(DEFINED ENV{KESTROW_WINDOWS_SDK} AND NOT "$ENV{KESTROW_WINDOWS_SDK}" STREQUAL "")
        set(KESTROW_WINDOWS_SDK "$ENV{KESTROW_WINDOWS_SDK}")
    else()
        execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-sdk --print-path
                        OUTPUT_VARIABLE KESTROW_WINDOWS_SDK OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()
set(KESTROW_WINDOWS_SDK "${KESTROW_WINDOWS_SDK}" CACHE PATH "The Windows SDK (scripts/windows-sdk)")
# try_compile projects see the same SDK without asking the script again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROW_WINDOWS_SDK)

set(CMAKE_FIND_ROOT_PATH ${KESTROW_WINDOWS_SDK} /usr/${KESTROW_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's host tools (moc, rcc, uic) come from Debian's host Qt of the same version.
set(QT_HOST_PATH /usr)
if(CMAKE_HOST_SYSTEM_PROCESSOR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
else()
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# pkg-config sees the SDK and the mingw sysroot only; the host's .pc files would
# otherwise hand Linux libraries to the Windows link.
set(ENV{PKG_CONFIG_LIBDIR}
    "${KESTROW_WINDOWS_SDK}/lib/pkgconfig:${KESTROW_WINDOWS_SDK}/share/pkgconfig:/usr/${KESTROW_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
