# Compiler flags for Windows XP and later, the third-party libraries built by
# scripts/bootstrap.sh, and delay-load import libraries for system DLLs.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

set(FERNCREST_THIRD_PARTY "${CMAKE_SOURCE_DIR}/third_party/i686-w64-mingw32"
    CACHE PATH "jsoncpp, zlib, minizip and GoogleTest built for mingw by scripts/bootstrap.sh")
if(NOT EXISTS "${FERNCREST_THIRD_PARTY}/lib/libminizip.a" OR NOT EXISTS "${FERNCREST_THIRD_PARTY}/lib/libz.a")
  message(FATAL_ERROR "Third-party libraries missing in ${FERNCREST_THIRD_PARTY}: run scripts/bootstrap.sh")
endif()

# Everything we compile: headers limited to Windows XP, wide Win32 API.
add_library(ferncrest_flags INTERFACE)
target_compile_definitions(ferncrest_flags INTERFACE
  _WIN32_WINNT=0x0501 WINVER=0x0501 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  # Declare the delay-loaded DLLs' functions without dllimport. A call through
  # __imp_ alone makes GNU ld drop the delay thunk of an import-library member,
  # leaving a null IAT slot; a plain declaration links the thunk.
  WINIMPM= WINSOCK_API_LINKAGE= _SETUPAPI_ _SHLWAPI_ _WINMM_)
target_compile_options(ferncrest_flags INTERFACE -Wall -Wextra -ffunction-sections -fdata-sections)
target_link_options(ferncrest_flags INTERFACE
  -static -static-libgcc -static-libstdc++ -municode -Wl,--gc-sections
  -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1
  -Wl,--major-os-version,5 -Wl,--minor-os-version,1)
if(CMAKE_BUILD_TYPE STREQUAL "Release" OR CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
  target_link_options(ferncrest_flags INTERFACE -s)
endif()

function(ferncrest_import_lib name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${file}")
endfunction()
ferncrest_import_lib(tp_jsoncpp "${FERNCREST_THIRD_PARTY}/lib/libjsoncpp.a")
ferncrest_import_lib(tp_minizip "${FERNCREST_THIRD_PARTY}/lib/libminizip.a")
ferncrest_import_lib(tp_gtest "${FERNCREST_THIRD_PARTY}/lib/libgtest.a")
ferncrest_import_lib(tp_gtest_main "${FERNCREST_THIRD_PARTY}/lib/libgtest_main.a")
ferncrest_import_lib(tp_gmock "${FERNCREST_THIRD_PARTY}/lib/libgmock.a")
# zlib as scripts/bootstrap.sh builds it (static, without unwind tables, so the
# linker keeps only what is called); its headers come first on the include path.
ferncrest_import_lib(tp_zlib "${FERNCREST_THIRD_PARTY}/lib/libz.a")
set_target_properties(tp_minizip PROPERTIES INTERFACE_LINK_LIBRARIES tp_zlib)
foreach(t tp_jsoncpp tp_zlib tp_minizip tp_gtest tp_gmock)
  set_target_properties(${t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${FERNCREST_THIRD_PARTY}/include")
endforeach()
set_target_properties(tp_gmock PROPERTIES INTERFACE_LINK_LIBRARIES tp_gtest)
set_target_properties(tp_gtest_main PROPERTIES INTERFACE_LINK_LIBRARIES tp_gtest)

# Delay-load import library for a system DLL, made from mingw's own import
# library: every export becomes a delay-loaded import, which the hook in
# src/util/system_dll_loading.cpp loads from the system directory.
#   ferncrest_delay_import(version)  ->  target delay_version
set(FERNCREST_DELAY_DIR "${CMAKE_BINARY_DIR}/delaylib")
function(ferncrest_delay_import dll)
  set(out "${FERNCREST_DELAY_DIR}/lib${dll}_delay.a")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_SOURCE_DIR}/cmake/make-delaylib.sh" "${dll}" "${out}"
    DEPENDS "${CMAKE_SOURCE_DIR}/cmake/make-delaylib.sh"
    COMMENT "Delay-load library for ${dll}.dll" VERBATIM)
  add_custom_target(delay_${dll}_lib DEPENDS "${out}")
  add_library(delay_${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(delay_${dll} PROPERTIES IMPORTED_LOCATION "${out}")
  add_dependencies(delay_${dll} delay_${dll}_lib)
endfunction()

# The system DLLs that Windows does not treat as known DLLs everywhere: never
# imported statically (the import-table check enforces it).
# dbghelp's header always declares dllimport, so it is loaded explicitly
# (LoadSystemLibrary) where it is needed.
set(FERNCREST_DELAYED_DLLS version wintrust crypt32 ws2_32 winhttp winmm iphlpapi
    setupapi shlwapi gdiplus psapi)
foreach(dll IN LISTS FERNCREST_DELAYED_DLLS)
  ferncrest_delay_import(${dll})
endforeach()
