# Sanitizer builds. PIXKIT_SANITIZE turns on AddressSanitizer and
# UndefinedBehaviorSanitizer for every target, tests included; any finding
# aborts the run, nothing is recovered from. PIXKIT_SANITIZED is also set when
# sanitizers come in through CMAKE_CXX_FLAGS (e.g. a fuzzing build), since the
# library's link and export checks must then allow for their runtime.
if(PIXKIT_SANITIZE)
  set(PIXKIT_SANITIZER_FLAGS
    -fsanitize=address,undefined -fsanitize=float-cast-overflow
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${PIXKIT_SANITIZER_FLAGS} -g)
  add_link_options(${PIXKIT_SANITIZER_FLAGS})
endif()

if(PIXKIT_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(PIXKIT_SANITIZED ON)
else()
  set(PIXKIT_SANITIZED OFF)
endif()
