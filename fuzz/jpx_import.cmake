# The header of a tall image with thousands of tiles once took tens of seconds: the replay has
# a time limit.
mvn_fuzz(jpx_import SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/JPXImportFuzz.cpp LAYERS filters TIMEOUT 20)
