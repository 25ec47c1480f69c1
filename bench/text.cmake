# Extraction of a generated 200-page text document against pdftotext on the same file, search
# of it against extraction and against pdftotext with grep, and
# grouping a generated dense page of 8,000 runs into lines, paragraphs and flows.
mvn_bench(text SOURCES TextBench.cpp LAYERS pdf)
if(TARGET bench_text)
  target_include_directories(bench_text PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
