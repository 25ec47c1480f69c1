mvn_fuzz(config SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ConfigFuzz.cpp LAYERS pdf)
