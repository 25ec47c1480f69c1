mvn_fuzz(asciihex_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ASCIIHexDecodeFuzz.cpp LAYERS filters)
