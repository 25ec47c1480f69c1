mvn_fuzz(linearize SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/LinearizeFuzz.cpp LAYERS sdf)
