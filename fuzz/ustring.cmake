mvn_fuzz(ustring SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/UStringFuzz.cpp LAYERS base)
