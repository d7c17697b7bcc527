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
