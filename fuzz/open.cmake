mvn_fuzz(open SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/OpenFuzz.cpp LAYERS sdf)
if(MVN_FUZZ)
  # Coverage of the object layer guides the search through the file structure.
  target_compile_options(mvn_sdf PRIVATE -fsanitize=fuzzer-no-link)
endif()
