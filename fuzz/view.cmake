mvn_fuzz(view SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ViewFuzz.cpp LAYERS pdf)
