mvn_fuzz(ascii85_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ASCII85DecodeFuzz.cpp LAYERS filters)
