# The viewer: a full update of a 1920 x 1080 view at zoom 1.5 against PDFDraw of the same pages
# at 108 dpi, a 10-pixel scroll by copy against a full update, and the overlay pass (frames and
# 200 highlight quads) against a full update.
mvn_bench(view SOURCES ViewBench.cpp LAYERS pdf)
