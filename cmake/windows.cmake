# What a Windows build adds: the SDK's settings, GoogleTest and CLI11 built
# from Debian's sources, the compiler's runtime DLLs beside the programs, and
# Wine as the runner of the test programs.

# Windows 7 and later; no min/max macros from <windows.h>; the SDK's
# headers in their lean form (each layer includes what it uses on top).
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# GoogleTest from its sources (/usr/src/googletest, Debian's googletest).
set(TOVEK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources for the Windows build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${TOVEK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE -Wno-error)
  if(NOT TARGET GTest::${t})
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()

# CLI11 is header only: its folder alone, never the rest of /usr/include,
# whose headers are the Linux system's.
set(tovek_cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${tovek_cli11_include})
file(CREATE_LINK /usr/include/CLI ${tovek_cli11_include}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${tovek_cli11_include})

# The layers and modules share one C++ runtime: its DLLs lie beside the
# programs (a program that misses one exits 53 under Wine without a word).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TOVEK_WINDOWS_BITS 64)
else()
  set(TOVEK_WINDOWS_BITS 32)
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE tovek_libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(tovek_gcc_dir ${tovek_libgcc} DIRECTORY)
file(GLOB tovek_runtime_dlls ${tovek_gcc_dir}/libstdc++-6.dll ${tovek_gcc_dir}/libgcc_s_*.dll
     ${CMAKE_FIND_ROOT_PATH}/lib/libwinpthread-1.dll)
list(LENGTH tovek_runtime_dlls tovek_runtime_count)
if(NOT tovek_runtime_count EQUAL 3)
  message(FATAL_ERROR "The compiler's runtime DLLs were not all found: ${tovek_runtime_dlls}")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(COPY ${tovek_runtime_dlls} DESTINATION ${CMAKE_BINARY_DIR}/bin)

# Every test program runs under Wine in this build's own prefix.
set(TOVEK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TOVEK_TEST_RUNNER ${PROJECT_SOURCE_DIR}/scripts/wine-run ${TOVEK_WINE_PREFIX} ${TOVEK_WINDOWS_BITS})

# Modules are named as Windows names them: TOVEKPTR.dll, tovek_time.dll.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")

# A module's type library: its IDL compiled by widl (mingw-w64-tools) against
# Wine's IDL headers (libwine-dev) and its stdole2.tlb (the type library
# every automation library imports), embedded in the module as its TYPELIB
# resource 1, which DllRegisterServer registers and LoadTypeLib finds.
find_program(TOVEK_WIDL NAMES ${TOVEK_MINGW_TRIPLE}-widl REQUIRED)
set(TOVEK_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Wine's IDL headers (libwine-dev)")
if(TOVEK_WINDOWS_BITS EQUAL 64)
  set(tovek_stdole_dir /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
else()
  set(tovek_stdole_dir /usr/lib/i386-linux-gnu/wine/i386-windows)
endif()
set(TOVEK_STDOLE_DIR ${tovek_stdole_dir} CACHE PATH "The folder of Wine's stdole2.tlb for this bitness")
if(NOT EXISTS ${TOVEK_WINE_IDL_DIR}/oaidl.idl OR NOT EXISTS ${TOVEK_STDOLE_DIR}/stdole2.tlb)
  message(FATAL_ERROR "widl needs ${TOVEK_WINE_IDL_DIR}/oaidl.idl (libwine-dev) and ${TOVEK_STDOLE_DIR}/stdole2.tlb (wine)")
endif()
function(tovek_add_type_library target idl)
  get_filename_component(name ${idl} NAME_WE)
  set(tlb ${CMAKE_CURRENT_BINARY_DIR}/${name}.tlb)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_typelib.rc)
  add_custom_command(OUTPUT ${tlb}
    COMMAND ${TOVEK_WIDL} --nostdinc -I ${TOVEK_WINE_IDL_DIR} -L ${TOVEK_STDOLE_DIR} --win${TOVEK_WINDOWS_BITS}
            -t -o ${tlb} ${idl}
    DEPENDS ${idl}
    COMMENT "Type library ${name}.tlb from ${name}.idl")
  file(CONFIGURE OUTPUT ${rc} CONTENT "1 TYPELIB \"${tlb}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${tlb})
  target_sources(${target} PRIVATE ${rc})
endfunction()

# An in-process COM server module: its exports named by its .def file (mingw
# would export every symbol otherwise; 32-bit exports drop their stdcall
# decoration) and its type library embedded.
function(tovek_windows_com_module target def idl)
  target_sources(${target} PRIVATE ${def})
  tovek_add_type_library(${target} ${idl})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
endfunction()
