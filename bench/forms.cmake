# Setting and refreshing the 500 text fields of a generated form, against `mutool run` doing
# setTextValue() and update() on each widget of the same file (timed inside its script).
mvn_bench(forms SOURCES FormsBench.cpp LAYERS pdf)
