mvn_fuzz(png_predictor_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PNGPredictorDecodeFuzz.cpp LAYERS filters)
