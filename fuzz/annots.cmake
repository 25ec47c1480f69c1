mvn_fuzz(annots SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/AnnotsFuzz.cpp LAYERS pdf)
