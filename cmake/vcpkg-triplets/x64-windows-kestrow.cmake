# 64-bit Windows, MSVC, dynamic libraries, and spdlog built with wide file names so the
# log file opens under a program folder such as C:\Users\张三\Kestrow. Named by the windows
# preset through VCPKG_OVERLAY_TRIPLETS.
set(VCPKG_TARGET_ARCHITECTURE x64)
set(VCPKG_CRT_LINKAGE dynamic)
set(VCPKG_LIBRARY_LINKAGE dynamic)

if(PORT STREQUAL "spdlog")
    set(SPDLOG_WCHAR_FILENAMES ON)
endif()
