mvn_fuzz(jbig2 SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/JBIG2Fuzz.cpp LAYERS filters)
