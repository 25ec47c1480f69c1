# The data of the built-in default colour profiles is generated at build time by a small host
# program: the sRGB profile made by Little CMS and a press CMYK output profile from Debian's
# libgs-common (installed by scripts/setup), both stored as zlib streams in a generated source
# of the pdf layer. No profile data lives in the source tree.
find_file(MVN_CMYK_PROFILE default_cmyk.icc
          PATHS /usr/share/color/icc/ghostscript
          NO_DEFAULT_PATH)
if(NOT MVN_CMYK_PROFILE)
  message(FATAL_ERROR "The CMYK output profile default_cmyk.icc was not found in "
                      "/usr/share/color/icc/ghostscript: install libgs-common (scripts/setup).")
endif()

set(MVN_PROFILE_DATA ${CMAKE_BINARY_DIR}/generated/PDF/Color/BuiltInProfileData.cpp)

add_executable(mvn_profile_gen ${CMAKE_SOURCE_DIR}/src/PDF/Color/gen/ProfileDataGen.cpp)
target_link_libraries(mvn_profile_gen PRIVATE PkgConfig::LCMS2 ZLIB::ZLIB)
# A build tool: optimised and without the sanitizers of the toolkit build.
set_property(TARGET mvn_profile_gen PROPERTY COMPILE_OPTIONS -O2)
set_property(TARGET mvn_profile_gen PROPERTY LINK_OPTIONS "")

add_custom_command(
  OUTPUT ${MVN_PROFILE_DATA}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/PDF/Color
  COMMAND mvn_profile_gen ${MVN_CMYK_PROFILE} ${MVN_PROFILE_DATA}
  DEPENDS mvn_profile_gen ${MVN_CMYK_PROFILE}
  COMMENT "Generating the built-in colour profiles"
  VERBATIM)

if(TARGET mvn_pdf)
  target_sources(mvn_pdf PRIVATE ${MVN_PROFILE_DATA})
endif()
