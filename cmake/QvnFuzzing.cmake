# The fuzz build (-DQVN_FUZZ=ON, clang): every object is compiled with
# coverage for libFuzzer and with AddressSanitizer and UndefinedBehavior-
# Sanitizer, so the libraries a target links are instrumented like the target
# itself. Build the targets alone with `cmake --build <dir> --target
# qvn_fuzz_targets`; <dir>/fuzz-targets.txt lists each target with its seed
# corpus and its leak suppressions for the regression run in .ci/run.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QVN_FUZZ needs clang: CC=clang CXX=clang++ cmake -DQVN_FUZZ=ON ...")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
add_custom_target(qvn_fuzz_targets)
set(QVN_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz-targets.txt)
file(WRITE ${QVN_FUZZ_LIST} "")

# qvn_add_fuzzer(<name> SOURCES ... CORPUS <folder> [LIBS ...] [SUPPRESSIONS <file>])
function(qvn_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;SUPPRESSIONS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS OR NOT IS_DIRECTORY ${F_CORPUS})
    message(FATAL_ERROR "fuzz target ${name} needs its seed corpus folder")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(qvn_fuzz_targets ${name})
  file(APPEND ${QVN_FUZZ_LIST} "${name}\t${F_CORPUS}\t${F_SUPPRESSIONS}\n")
endfunction()
