# The data of the font layer is made at build time by a small host program from files of Debian
# packages (installed by scripts/setup); none of it lives in the source tree:
# - the Adobe Glyph List, the Zapf Dingbats glyph list and the Core 14 font metrics, read from
#   the resources of libpdfbox2-java's jar (CMake's tar reads jars);
# - the built-in resource document: the standard 14 fonts over fonts-urw-base35's Type 1
#   programs, and every predefined CMap of poppler-data, embedded with the assembler's .incbin.
find_file(MVN_PDFBOX_JAR pdfbox2.jar PATHS /usr/share/java NO_DEFAULT_PATH)
find_path(MVN_URW_TYPE1_DIR NimbusSans-Regular.pfb PATHS /usr/share/fonts/X11/Type1 NO_DEFAULT_PATH)
find_path(MVN_CMAP_DIR Identity-H PATHS /usr/share/poppler/cMap NO_DEFAULT_PATH)
if(NOT MVN_PDFBOX_JAR OR NOT MVN_URW_TYPE1_DIR OR NOT MVN_CMAP_DIR)
  message(FATAL_ERROR "Font data sources are missing (pdfbox2.jar: ${MVN_PDFBOX_JAR}, URW Type 1 "
                      "fonts: ${MVN_URW_TYPE1_DIR}, CMaps: ${MVN_CMAP_DIR}): install "
                      "libpdfbox2-java, fonts-urw-base35 and poppler-data (scripts/setup).")
endif()

set(MVN_FONT_GEN_DIR ${CMAKE_BINARY_DIR}/generated/PDF/Font)
set(MVN_FONT_RES_DIR ${MVN_FONT_GEN_DIR}/pdfbox)
set(MVN_FONT_RES ${MVN_FONT_RES_DIR}/org/apache/pdfbox/resources)
set(MVN_FONT_AFM_DIR ${MVN_FONT_RES}/afm)
set(MVN_FONT_TABLES ${MVN_FONT_GEN_DIR}/FontTables.cpp)
set(MVN_RESOURCE_PDF ${MVN_FONT_GEN_DIR}/ResourceDoc.pdf)
set(MVN_RESOURCE_CPP ${MVN_FONT_GEN_DIR}/ResourceDocData.cpp)

add_custom_command(
  OUTPUT ${MVN_FONT_RES}/glyphlist/glyphlist.txt ${MVN_FONT_RES}/glyphlist/zapfdingbats.txt
         ${MVN_FONT_AFM_DIR}/Helvetica.afm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MVN_FONT_RES_DIR}
  COMMAND ${CMAKE_COMMAND} -E chdir ${MVN_FONT_RES_DIR}
          ${CMAKE_COMMAND} -E tar xf ${MVN_PDFBOX_JAR} org/apache/pdfbox/resources/afm
          org/apache/pdfbox/resources/glyphlist
  DEPENDS ${MVN_PDFBOX_JAR}
  COMMENT "Extracting the glyph lists and font metrics"
  VERBATIM)

add_executable(mvn_font_data_gen ${CMAKE_SOURCE_DIR}/src/PDF/Font/gen/FontDataGen.cpp)
target_link_libraries(mvn_font_data_gen PRIVATE ZLIB::ZLIB)
# A build tool: optimised and without the sanitizers of the toolkit build.
set_property(TARGET mvn_font_data_gen PROPERTY COMPILE_OPTIONS -O2)
set_property(TARGET mvn_font_data_gen PROPERTY LINK_OPTIONS "")

add_custom_command(
  OUTPUT ${MVN_FONT_TABLES}
  COMMAND mvn_font_data_gen tables ${MVN_FONT_RES}/glyphlist/glyphlist.txt
          ${MVN_FONT_RES}/glyphlist/zapfdingbats.txt ${MVN_FONT_AFM_DIR} ${MVN_FONT_TABLES}
  DEPENDS mvn_font_data_gen ${MVN_FONT_RES}/glyphlist/glyphlist.txt
          ${MVN_FONT_RES}/glyphlist/zapfdingbats.txt ${MVN_FONT_AFM_DIR}/Helvetica.afm
  COMMENT "Generating the glyph lists and standard-font widths"
  VERBATIM)

add_custom_command(
  OUTPUT ${MVN_RESOURCE_PDF} ${MVN_RESOURCE_CPP}
  COMMAND mvn_font_data_gen resdoc ${MVN_FONT_AFM_DIR} ${MVN_URW_TYPE1_DIR} ${MVN_CMAP_DIR}
          ${MVN_RESOURCE_PDF} ${MVN_RESOURCE_CPP}
  DEPENDS mvn_font_data_gen ${MVN_FONT_AFM_DIR}/Helvetica.afm
  COMMENT "Generating the built-in resource document"
  VERBATIM)
add_custom_target(mvn_font_data DEPENDS ${MVN_FONT_TABLES} ${MVN_RESOURCE_PDF} ${MVN_RESOURCE_CPP})
# The assembler reads the document when the source is compiled.
set_source_files_properties(${MVN_RESOURCE_CPP} PROPERTIES OBJECT_DEPENDS ${MVN_RESOURCE_PDF})

if(TARGET mvn_pdf)
  target_sources(mvn_pdf PRIVATE ${MVN_FONT_TABLES} ${MVN_RESOURCE_CPP})
  add_dependencies(mvn_pdf mvn_font_data)
endif()
