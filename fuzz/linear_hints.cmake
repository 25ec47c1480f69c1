mvn_fuzz(linear_hints SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/LinearHintsFuzz.cpp LAYERS pdf)
