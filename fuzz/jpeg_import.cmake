mvn_fuzz(jpeg_import SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/JPEGImportFuzz.cpp LAYERS filters)
