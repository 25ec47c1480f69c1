mvn_fuzz(dct_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/DCTDecodeFuzz.cpp LAYERS filters)
