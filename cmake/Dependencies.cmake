# Libraries from Debian that the toolkit calls.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(EXPAT REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
# HD Photo (JPEG XR) reading for the image import readers.
pkg_check_modules(JXR REQUIRED IMPORTED_TARGET libjxr)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# cairo: the 2-D drawing library under the second rasterizer's platform layer (src/Platform/Gdi).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# Anti-Grain Geometry: curve flattening, the dash generator and affine matrices of the
# path pipeline.
pkg_check_modules(AGG REQUIRED IMPORTED_TARGET libagg)
# libcurl: HTTP range requests of the download receiver (the http layer only).
find_package(CURL REQUIRED)
# HarfBuzz: the glyphs of text the toolkit writes in joined scripts (src/Platform/TextShaper.h);
# its headers only, the library is loaded when first used.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
# ICU: the order of right-to-left text and the places lines of Chinese and Japanese break, in
# text the toolkit writes (src/Platform/BidiAlgorithm.h, src/Platform/LineBreakAlgorithm.h); its
# headers only, the library is loaded when first used.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# Leptonica: palette quantisation and one-bit conversion of exported pages.
pkg_check_modules(LEPT REQUIRED IMPORTED_TARGET lept)
# The XMP toolkit, started and stopped with the toolkit.
pkg_check_modules(EXEMPI REQUIRED IMPORTED_TARGET exempi-2.0)
# libdeflate: the deflate stream of PNG image data.
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# The converter: its options, paths and folder walks.
find_package(Boost 1.74 REQUIRED COMPONENTS program_options filesystem regex)

# Release programs start in a few milliseconds: loading and relocating some thirty shared
# objects cost more than drawing a simple page. With MVN_STATIC_DEPS the libraries come from
# their static archives wherever Debian ships one (each name below, in link order: the library
# and what its archive needs), the others stay shared, and the programs are linked as fixed-
# address executables (Debian's archives are not position-independent; nothing is relocated at
# start-up). mvn_dep::NAME is what the layers link.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT MVN_SANITIZE AND NOT MVN_FUZZ)
  set(mvn_static_default ON)
else()
  set(mvn_static_default OFF)
endif()
option(MVN_STATIC_DEPS "Link the libraries from their static archives where installed" ${mvn_static_default})
if(MVN_STATIC_DEPS)
  add_link_options(-no-pie LINKER:--as-needed)
endif()

# mvn_dependency(NAME TARGET [ARCHIVES name...] [SYSTEM lib...])
function(mvn_dependency name target)
  cmake_parse_arguments(D "" "" "ARCHIVES;SYSTEM" ${ARGN})
  add_library(mvn_dep::${name} INTERFACE IMPORTED GLOBAL)
  if(NOT MVN_STATIC_DEPS OR NOT D_ARCHIVES)
    set_property(TARGET mvn_dep::${name} PROPERTY INTERFACE_LINK_LIBRARIES ${target})
    return()
  endif()
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    set_property(TARGET mvn_dep::${name} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${includes})
  endif()
  get_target_property(definitions ${target} INTERFACE_COMPILE_DEFINITIONS)
  if(definitions)
    set_property(TARGET mvn_dep::${name} PROPERTY INTERFACE_COMPILE_DEFINITIONS ${definitions})
  endif()
  set(libs "")
  foreach(archive IN LISTS D_ARCHIVES)
    find_library(path NAMES lib${archive}.a NO_CACHE)
    if(NOT path)
      find_library(path NAMES ${archive} NO_CACHE)  # no archive: the shared library
    endif()
    if(NOT path)
      # Neither: the library as found (shared, with what it needs).
      set_property(TARGET mvn_dep::${name} PROPERTY INTERFACE_LINK_LIBRARIES ${target})
      return()
    endif()
    list(APPEND libs ${path})
    unset(path)
  endforeach()
  set_property(TARGET mvn_dep::${name} PROPERTY INTERFACE_LINK_LIBRARIES ${libs} ${D_SYSTEM})
endfunction()

mvn_dependency(zlib ZLIB::ZLIB ARCHIVES z)
mvn_dependency(jpeg JPEG::JPEG ARCHIVES jpeg)
mvn_dependency(png PNG::PNG ARCHIVES png16 z SYSTEM m)
mvn_dependency(tiff TIFF::TIFF ARCHIVES tiff webp Lerc jbig zstd lzma jpeg deflate z
               SYSTEM Threads::Threads m)
mvn_dependency(expat EXPAT::EXPAT ARCHIVES expat)
mvn_dependency(freetype Freetype::Freetype ARCHIVES freetype png16 z brotlidec brotlicommon
               SYSTEM m)
mvn_dependency(fontconfig PkgConfig::FONTCONFIG
               ARCHIVES fontconfig freetype png16 z brotlidec brotlicommon expat SYSTEM m)
# cairo's archive brings its X11 surfaces along; only its image surfaces are used.
mvn_dependency(cairo PkgConfig::CAIRO
               ARCHIVES cairo pixman-1 fontconfig freetype png16 z brotlidec brotlicommon expat
                        xcb-shm xcb-render Xrender Xext X11 xcb Xau Xdmcp
               SYSTEM Threads::Threads m ${CMAKE_DL_LIBS})
mvn_dependency(openjp2 PkgConfig::OPENJP2 ARCHIVES openjp2 SYSTEM m)
mvn_dependency(lcms2 PkgConfig::LCMS2 ARCHIVES lcms2 SYSTEM m)
# libjpeg after libtiff: the TIFF reader's JPEG codec needs it, and the link keeps only the last
# place an archive is named.
mvn_dependency(lept PkgConfig::LEPT ARCHIVES lept png16 openjp2 gif tiff webpmux webp Lerc jbig
               zstd lzma jpeg deflate z SYSTEM Threads::Threads m)
mvn_dependency(exempi PkgConfig::EXEMPI ARCHIVES exempi expat z)
mvn_dependency(deflate PkgConfig::DEFLATE ARCHIVES deflate)
# HD Photo: Debian ships the shared libraries only.
mvn_dependency(jxr PkgConfig::JXR)
mvn_dependency(boost_filesystem Boost::filesystem ARCHIVES boost_filesystem)
mvn_dependency(boost_program_options Boost::program_options ARCHIVES boost_program_options)
mvn_dependency(boost_regex Boost::regex ARCHIVES boost_regex)

# libcurl's headers and the dynamic loader: the HTTP layer loads the library itself when it
# first fetches (src/Platform/Http/CurlLibrary.h), so that programs which never fetch do not map
# it and the TLS and directory libraries behind it.
add_library(mvn_dep::curl_loaded INTERFACE IMPORTED GLOBAL)
set_property(TARGET mvn_dep::curl_loaded PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
set_property(TARGET mvn_dep::curl_loaded PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS})
# HarfBuzz's headers and the dynamic loader: the text shaper loads the library itself when it
# first shapes (src/Platform/HarfBuzzLibrary.h), so that programs which never write text in an
# appearance do not map it and the GLib, Graphite and shared FreeType behind it.
add_library(mvn_dep::harfbuzz_loaded INTERFACE IMPORTED GLOBAL)
set_property(TARGET mvn_dep::harfbuzz_loaded PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             $<TARGET_PROPERTY:PkgConfig::HARFBUZZ,INTERFACE_INCLUDE_DIRECTORIES>)
set_property(TARGET mvn_dep::harfbuzz_loaded PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS})
# The same for ICU (src/Platform/IcuLibrary.h): programs that never lay out text in those scripts
# map neither it nor its data.
add_library(mvn_dep::icu_loaded INTERFACE IMPORTED GLOBAL)
set_property(TARGET mvn_dep::icu_loaded PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             $<TARGET_PROPERTY:PkgConfig::ICU,INTERFACE_INCLUDE_DIRECTORIES>)
set_property(TARGET mvn_dep::icu_loaded PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS})

# mvn_static_runtime(TARGET): the C++ runtime linked into the program too, where nothing else it
# loads needs the shared one.
function(mvn_static_runtime target)
  if(MVN_STATIC_DEPS)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
