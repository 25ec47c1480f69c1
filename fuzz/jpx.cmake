mvn_fuzz(jpx SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/JPXFuzz.cpp LAYERS filters)
