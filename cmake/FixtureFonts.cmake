# Small fonts the font tests read and the fontconfig file that pins the tests' system fonts,
# built with Debian's fontTools (the system Python, not any other on the PATH).
find_program(MVN_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(MVN_FIXTURE_FONTS_DIR ${CMAKE_BINARY_DIR}/fixture-fonts)
add_custom_command(
  OUTPUT ${MVN_FIXTURE_FONTS_DIR}/fixtures.stamp
  COMMAND ${MVN_SYSTEM_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/fonts/make_fixture_fonts.py
          ${MVN_FIXTURE_FONTS_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/fonts/make_fixture_fonts.py
  COMMENT "Building the fixture fonts")
add_custom_target(fixture_fonts DEPENDS ${MVN_FIXTURE_FONTS_DIR}/fixtures.stamp)
