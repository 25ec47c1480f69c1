mvn_fuzz(runlength_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/RunLengthDecodeFuzz.cpp LAYERS filters)
