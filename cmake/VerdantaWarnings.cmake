# Warnings for the project's own targets.
function(verdanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Results depend on the order of every double operation: never fuse a
# multiply and an add, whatever the target offers. For the library, the
# meadow, and the tests' oracles, which must evaluate as they do.
function(verdanta_exact_arithmetic target)
  target_compile_options(${target} PRIVATE -ffp-contract=off)
endfunction()

# Address and undefined-behaviour sanitizers, for the targets that take
# hostile input (the tests and the fuzz build), and the environment their
# test runs get: leaks reported, and a report that ends the run with a failure
# rather than a core dump.
set(VERDANTA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
set(VERDANTA_SANITIZE_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
function(verdanta_sanitize target)
  target_compile_options(${target} PRIVATE ${VERDANTA_SANITIZE_FLAGS} -g -O1)
  target_link_options(${target} PUBLIC ${VERDANTA_SANITIZE_FLAGS})
endfunction()
