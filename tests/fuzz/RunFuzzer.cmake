# Runs one fuzz target for SECONDS over a fresh corpus seeded from
# WORK/seeds/NAME, with the fuzzer's seed SEED (0: its own pick); a crash, a
# leak or a sanitizer report fails the test and leaves the input in WORK/artifacts.
set(corpus ${WORK}/corpus/${NAME})
set(seeds ${WORK}/seeds/${NAME})
file(REMOVE_RECURSE ${corpus})
file(MAKE_DIRECTORY ${corpus} ${seeds} ${WORK}/artifacts)
execute_process(
  COMMAND ${FUZZER} -seed=${SEED} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2560 -max_len=1048576
          -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/${NAME}- ${corpus} ${seeds}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzz target ${NAME} found a fault (exit ${result}); see ${WORK}/artifacts")
endif()
