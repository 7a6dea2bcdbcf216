# A short fuzzing run of each target as part of the tests, in a clang build folder
# of its own. Left out, with a note, where clang++ is not installed.
find_program(VELMORA_FUZZ_CXX NAMES clang++ clang++-14)
set(VELMORA_FUZZ_SECONDS 20 CACHE STRING "Length of each short fuzzing run in the tests")

if(NOT VELMORA_FUZZ_CXX)
  message(STATUS "clang++ not found: the short fuzzing runs are left out")
  return()
endif()

set(fuzz_source ${CMAKE_CURRENT_LIST_DIR})
set(fuzz_build ${PROJECT_BINARY_DIR}/fuzz)
add_test(NAME fuzz.build
  COMMAND sh -c "\"$0\" -S \"$1\" -B \"$2\" -DCMAKE_CXX_COMPILER=\"$3\" >/dev/null && \"$0\" --build \"$2\""
          ${CMAKE_COMMAND} ${fuzz_source} ${fuzz_build} ${VELMORA_FUZZ_CXX})
set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP fuzzers TIMEOUT 300 LABELS fuzz)

foreach(target key_decoder line_input)
  set(dictionary "")
  if(EXISTS ${fuzz_source}/${target}.dict)
    set(dictionary -dict=${fuzz_source}/${target}.dict)
  endif()
  # New inputs go to the corpus in the build folder; the seeds in the tree are only read.
  add_test(NAME fuzz.${target}
    COMMAND sh -c "mkdir -p \"$1\" && exec \"$0\" \"$@\""
            ${fuzz_build}/${target}_fuzz ${fuzz_build}/corpus-${target} ${fuzz_source}/seeds/${target}
            -max_total_time=${VELMORA_FUZZ_SECONDS} -print_final_stats=1 -artifact_prefix=${fuzz_build}/
            ${dictionary})
  set_tests_properties(fuzz.${target} PROPERTIES FIXTURES_REQUIRED fuzzers
                       TIMEOUT 120 LABELS fuzz)
endforeach()
