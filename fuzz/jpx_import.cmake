mvn_fuzz(jpx_import SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/JPXImportFuzz.cpp LAYERS filters)
