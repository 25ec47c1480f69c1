mvn_fuzz(lzw_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/LZWDecodeFuzz.cpp LAYERS filters)
