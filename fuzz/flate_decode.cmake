mvn_fuzz(flate_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/FlateDecodeFuzz.cpp LAYERS filters)
