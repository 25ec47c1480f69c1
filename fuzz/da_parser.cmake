mvn_fuzz(da_parser SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/DAParserFuzz.cpp LAYERS pdf)
