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
# Anti-Grain Geometry: curve flattening, the dash generator and affine matrices of the
# path pipeline.
pkg_check_modules(AGG REQUIRED IMPORTED_TARGET libagg)
# libcurl: HTTP range requests of the download receiver (the http layer only).
find_package(CURL REQUIRED)
# Leptonica: palette quantisation and one-bit conversion of exported pages.
pkg_check_modules(LEPT REQUIRED IMPORTED_TARGET lept)
# The XMP toolkit, started and stopped with the toolkit.
pkg_check_modules(EXEMPI REQUIRED IMPORTED_TARGET exempi-2.0)
# libdeflate: the deflate stream of PNG image data.
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# The converter: its options, paths and folder walks.
find_package(Boost 1.74 REQUIRED COMPONENTS program_options filesystem)
