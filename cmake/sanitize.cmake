# AddressSanitizer and UndefinedBehaviorSanitizer for every target, tests
# included. Any finding aborts the run: nothing is recovered from.
set(PIXKIT_SANITIZER_FLAGS
  -fsanitize=address,undefined -fsanitize=float-cast-overflow
  -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${PIXKIT_SANITIZER_FLAGS} -g)
add_link_options(${PIXKIT_SANITIZER_FLAGS})
