# Reading the hint tables of a 10,000-page linearized file, against libqpdf showing its
# linearization data in the same process (when libqpdf is installed).
mvn_bench(linearhints SOURCES LinearHintsBench.cpp LAYERS pdf OPTIONAL QPDF)
