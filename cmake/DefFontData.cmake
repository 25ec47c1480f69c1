# The built-in font document of mvn::SDF::SDFDoc::CreateDefFont is made at build time by a small
# host program over FreeType from fonts-dejavu-core's DejaVuSans.ttf (installed by
# scripts/setup): the widths and Unicode coverage of its Basic Multilingual Plane characters,
# zlib-compressed into a generated source. Nothing of it lives in the source tree.
find_file(MVN_DEF_FONT_TTF DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
if(NOT MVN_DEF_FONT_TTF)
  message(FATAL_ERROR "DejaVuSans.ttf is missing: install fonts-dejavu-core (scripts/setup).")
endif()

set(MVN_DEF_FONT_CPP ${CMAKE_BINARY_DIR}/generated/SDF/DefFontData.cpp)

add_executable(mvn_def_font_gen ${CMAKE_SOURCE_DIR}/src/SDF/gen/DefFontGen.cpp)
target_link_libraries(mvn_def_font_gen PRIVATE Freetype::Freetype ZLIB::ZLIB)
# A build tool: optimised and without the sanitizers of the toolkit build.
set_property(TARGET mvn_def_font_gen PROPERTY COMPILE_OPTIONS -O2)
set_property(TARGET mvn_def_font_gen PROPERTY LINK_OPTIONS "")

add_custom_command(
  OUTPUT ${MVN_DEF_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/SDF
  COMMAND mvn_def_font_gen ${MVN_DEF_FONT_TTF} ${MVN_DEF_FONT_CPP}
  DEPENDS mvn_def_font_gen ${MVN_DEF_FONT_TTF}
  COMMENT "Generating the built-in font document"
  VERBATIM)
add_custom_target(mvn_def_font_data DEPENDS ${MVN_DEF_FONT_CPP})

if(TARGET mvn_sdf)
  target_sources(mvn_sdf PRIVATE ${MVN_DEF_FONT_CPP})
  add_dependencies(mvn_sdf mvn_def_font_data)
endif()
