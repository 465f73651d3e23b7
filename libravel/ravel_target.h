/*
 * RAVEL_TARGET_CLONES compiles a function for AVX2 and for the baseline
 * x86-64, the version chosen at load time by the processor.  It is empty
 * where the compiler cannot make such clones (other processors, compilers
 * without the attribute) and where RAVEL_NO_TARGET_CLONES is defined (the
 * fuzz build, whose instrumentation does not take the clones' resolvers):
 * the one function left runs the same code and gives the same results.
 */
#ifndef RAVEL_TARGET_H
#define RAVEL_TARGET_H

#if !defined(RAVEL_NO_TARGET_CLONES) && defined(__x86_64__) && \
    (defined(__GNUC__) || defined(__clang__)) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define RAVEL_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif

#ifndef RAVEL_TARGET_CLONES
#define RAVEL_TARGET_CLONES
#endif

#endif /* RAVEL_TARGET_H */
