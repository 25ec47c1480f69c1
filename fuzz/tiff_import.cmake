mvn_fuzz(tiff_import SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TIFFImportFuzz.cpp LAYERS filters)
