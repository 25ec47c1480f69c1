mvn_fuzz(open SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/OpenFuzz.cpp LAYERS sdf)
