// The rules for code that runs while the loader relocates the library: the
// ifunc resolvers and everything they call (rgb_binding.h, the CPU query
// of rgb_kernel_choice.cpp). That code runs before any sanitizer runtime is
// initialised and, in a static program, before thread-local storage
// exists. PIXKIT_NO_SANITIZE marks each such function: no sanitizer
// instrumentation (clang's msan would still pass arguments through
// thread-local storage without disable_sanitizer_instrumentation) and no
// stack protector, whose canary is read from thread-local storage. Why,
// and how the test follows it: README.md, "Load-time code".
#ifndef PIXKIT_LOAD_TIME_H
#define PIXKIT_LOAD_TIME_H

#if defined(__has_attribute)
#define PIXKIT_HAS_ATTRIBUTE_(a) __has_attribute(a)
#else
#define PIXKIT_HAS_ATTRIBUTE_(a) 0
#endif
#if defined(__clang__)
#define PIXKIT_NO_SANITIZERS_ \
  __attribute__((no_sanitize("address", "undefined", "thread", "memory")))
#elif defined(__GNUC__) && __GNUC__ >= 8
#define PIXKIT_NO_SANITIZERS_ __attribute__((no_sanitize("address", "undefined", "thread")))
#else
#define PIXKIT_NO_SANITIZERS_
#endif
#if PIXKIT_HAS_ATTRIBUTE_(disable_sanitizer_instrumentation)
#define PIXKIT_NO_INSTRUMENTATION_ __attribute__((disable_sanitizer_instrumentation))
#else
#define PIXKIT_NO_INSTRUMENTATION_
#endif
#if PIXKIT_HAS_ATTRIBUTE_(no_stack_protector)
#define PIXKIT_NO_STACK_PROTECTOR_ __attribute__((no_stack_protector))
#else
#define PIXKIT_NO_STACK_PROTECTOR_
#endif
#define PIXKIT_NO_SANITIZE \
  PIXKIT_NO_SANITIZERS_ PIXKIT_NO_INSTRUMENTATION_ PIXKIT_NO_STACK_PROTECTOR_

#endif  // PIXKIT_LOAD_TIME_H
