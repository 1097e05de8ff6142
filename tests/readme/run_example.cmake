# Runs the README's example on a 5 x 3 image whose whole 2x2 blocks hold
# one colour each: the 4:2:0 round trip gives it back unchanged, the odd
# last row and column included (the conversions leave them alone), so the
# output is the input byte for byte. Then a file that is not P6 must fail.
# EMULATOR, if not empty, is the command line that runs the example (a
# cross build's).
separate_arguments(run UNIX_COMMAND "${EMULATOR}")
list(APPEND run "${EXAMPLE}")
set(raster "ABCABCxyzxyzQRS" "ABCABCxyzxyzTUV" "abcdefghijklmno")
string(JOIN "" raster ${raster})
set(input "${WORK}/in.ppm")
file(WRITE "${input}" "P6\n5 3\n255\n${raster}")
execute_process(COMMAND ${run} INPUT_FILE "${input}" OUTPUT_FILE "${WORK}/out.ppm"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README example failed on a P6 image: ${rc}")
endif()
file(READ "${input}" in HEX)
file(READ "${WORK}/out.ppm" out HEX)
if(NOT in STREQUAL out)
  message(FATAL_ERROR "the README example changed the image:\n${in}\n${out}")
endif()

file(WRITE "${WORK}/grey.pgm" "P5\n2 2\n255\nabcd")
execute_process(COMMAND ${run} INPUT_FILE "${WORK}/grey.pgm" OUTPUT_QUIET
                ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT err MATCHES "not a P6 image")
  message(FATAL_ERROR "the README example took a P5 image: ${rc} ${err}")
endif()
