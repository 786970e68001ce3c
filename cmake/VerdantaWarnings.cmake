# Warnings for the project's own targets.
function(verdanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Address and undefined-behaviour sanitizers, for the targets that take hostile input.
set(VERDANTA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
function(verdanta_sanitize target)
  target_compile_options(${target} PRIVATE ${VERDANTA_SANITIZE_FLAGS} -g -O1)
  target_link_options(${target} PUBLIC ${VERDANTA_SANITIZE_FLAGS})
endfunction()
