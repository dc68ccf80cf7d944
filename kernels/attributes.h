#pragma once
// Attributes shared by the bank's files.

#define KAVREL_INLINE inline __attribute__((always_inline))

// A function whose hot path has std::fma: on x86_64 it also gets an x86-64-v3 clone,
// chosen when the library is loaded on a CPU with FMA, where std::fma is one instruction
// instead of a library call. Both compute the same exactly rounded results.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KAVREL_NO_CLONES)
#define KAVREL_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KAVREL_HOT
#endif
