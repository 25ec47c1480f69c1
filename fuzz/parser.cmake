mvn_fuzz(parser SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ParserFuzz.cpp LAYERS sdf)
