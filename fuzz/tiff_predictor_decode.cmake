mvn_fuzz(tiff_predictor_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TIFFPredictorDecodeFuzz.cpp LAYERS filters)
