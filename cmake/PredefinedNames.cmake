# The predefined-name table of mvn::SDF::Name is generated at build time from
# src/SDF/PredefinedNames.txt by a small host program (perfect hash, sorted text pool).
set(MVN_NAME_TABLE ${CMAKE_BINARY_DIR}/generated/SDF/PredefinedNames.inc)

add_executable(mvn_name_table_gen ${CMAKE_SOURCE_DIR}/src/SDF/gen/NameTableGen.cpp)
# A build tool: optimised and without the sanitizers of the toolkit build.
set_property(TARGET mvn_name_table_gen PROPERTY COMPILE_OPTIONS -O2)
set_property(TARGET mvn_name_table_gen PROPERTY LINK_OPTIONS "")

add_custom_command(
  OUTPUT ${MVN_NAME_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/SDF
  COMMAND mvn_name_table_gen ${CMAKE_SOURCE_DIR}/src/SDF/PredefinedNames.txt ${MVN_NAME_TABLE}
  DEPENDS mvn_name_table_gen ${CMAKE_SOURCE_DIR}/src/SDF/PredefinedNames.txt
  COMMENT "Generating the predefined-name table"
  VERBATIM)
add_custom_target(mvn_name_table DEPENDS ${MVN_NAME_TABLE})

if(TARGET mvn_sdf)
  target_sources(mvn_sdf PRIVATE ${MVN_NAME_TABLE})
  add_dependencies(mvn_sdf mvn_name_table)
endif()
