# The libraries for Windows: static, from the folder scripts/win-deps fills
# (ZL_WIN_DEPS), and zlib from Debian's libz-mingw-w64-dev. Each static
# library needs its "static" define and the system libraries it calls.
if(NOT ZL_WIN_DEPS OR NOT EXISTS ${ZL_WIN_DEPS}/include)
  message(FATAL_ERROR "ZL_WIN_DEPS is not a built library folder: run scripts/win-deps and pass "
    "-DZL_WIN_DEPS=$(scripts/win-deps --path)")
endif()
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

function(zl_win_dep name)
  cmake_parse_arguments(A "" "" "LIBS;DEFS;SYSTEM" ${ARGN})
  add_library(${name} INTERFACE)
  set(paths)
  foreach(l IN LISTS A_LIBS)
    find_library(ZL_WIN_${l} NAMES ${l} PATHS ${ZL_WIN_DEPS}/lib NO_DEFAULT_PATH REQUIRED)
    list(APPEND paths ${ZL_WIN_${l}})
  endforeach()
  target_link_libraries(${name} INTERFACE ${paths} ${A_SYSTEM})
  target_include_directories(${name} SYSTEM INTERFACE ${ZL_WIN_DEPS}/include)
  target_compile_definitions(${name} INTERFACE ${A_DEFS})
endfunction()

zl_win_dep(zl_dep_pcre2 LIBS libpcre2-8.a DEFS PCRE2_STATIC)
zl_win_dep(zl_dep_sha256 SYSTEM bcrypt)
# libxml2 is built without iconv: documents here are UTF-8 (and UTF-16).
zl_win_dep(zl_dep_xml2 LIBS libxml2.a DEFS LIBXML_STATIC SYSTEM ZLIB::ZLIB ws2_32 bcrypt)
target_include_directories(zl_dep_xml2 SYSTEM INTERFACE ${ZL_WIN_DEPS}/include/libxml2)
zl_win_dep(zl_dep_zip LIBS libzip.a DEFS ZIP_STATIC SYSTEM ZLIB::ZLIB bcrypt advapi32)
# HTTPS: the system's WinHTTP (its proxy settings and certificate store).
zl_win_dep(zl_dep_http SYSTEM winhttp)
zl_win_dep(zl_dep_tk LIBS libtk86.a libtclstub86.a libtcl86.a DEFS STATIC_BUILD
  SYSTEM ZLIB::ZLIB netapi32 userenv ws2_32 gdi32 comdlg32 imm32 comctl32 shell32 uuid ole32 oleaut32)
# nlohmann-json is header-only: Debian's headers, copied apart so that no
# other header of this machine is in the cross build's search path.
file(COPY /usr/include/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-headers)

# Everything static, the C and C++ runtimes and winpthreads included: the
# programs need no DLL of the toolchain beside them.
add_link_options(-static)

# The POSIX *_r functions of mingw-w64's headers (localtime_r).
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
