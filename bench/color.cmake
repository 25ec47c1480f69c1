# Colour conversion through the colour-management engine against Little CMS's own
# cmsDoTransform, and the evaluation rate of every PDF function type.
mvn_bench(color SOURCES ColorBench.cpp LAYERS pdf)
