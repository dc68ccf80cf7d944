#pragma once
// KAVREL_FIRST_GLIBC_VERSION(name, local): references to the declared function `local`
// bind to glibc's `name` in the first version glibc gave it on this CPU (every glibc
// keeps its old versions), not in the newest one the build machine's glibc has.

#if defined(__x86_64__)
#define KAVREL_FIRST_GLIBC "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define KAVREL_FIRST_GLIBC "GLIBC_2.17"
#elif defined(__arm__)
#define KAVREL_FIRST_GLIBC "GLIBC_2.4"
#else
#error "the first glibc symbol version of this processor is not known"
#endif

#define KAVREL_FIRST_GLIBC_VERSION(name, local) __asm__(".symver " #local ", " #name "@" KAVREL_FIRST_GLIBC)
