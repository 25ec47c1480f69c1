mvn_fuzz(jbig2_encode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/Jbig2EncodeFuzz.cpp LAYERS filters)
