mvn_fuzz(text_extract SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TextExtractFuzz.cpp LAYERS pdf)
