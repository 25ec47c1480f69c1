mvn_fuzz(ccitt_fax_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/CCITTFaxDecodeFuzz.cpp LAYERS filters)
