#pragma once
// Flush-to-zero for the extent of a scope: results that would be denormal become zero,
// so filter tails decaying into the denormal range cost nothing. The previous mode is
// restored on exit, so the host's own code keeps its settings.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

class ScopedFlushToZero {
public:
    // The mode is written only when it changes: a host that already flushes pays one read.
    ScopedFlushToZero() : saved_(read()), changed_((saved_ | flushBits) != saved_) {
        if (changed_) write(saved_ | flushBits);
    }
    ~ScopedFlushToZero() {
        if (changed_) write(saved_);
    }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
#if defined(__arm__)
    // FPSCR.FZ (bit 24).
    static constexpr uint32_t flushBits = 1u << 24;
    static uint32_t read() {
        uint32_t value;
        asm volatile("vmrs %0, fpscr" : "=r"(value));
        return value;
    }
    static void write(uint32_t value) { asm volatile("vmsr fpscr, %0" : : "r"(value) : "memory"); }
#elif defined(__aarch64__)
    // FPCR.FZ (bit 24).
    static constexpr uint64_t flushBits = 1u << 24;
    static uint64_t read() {
        uint64_t value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void write(uint64_t value) { asm volatile("msr fpcr, %0" : : "r"(value) : "memory"); }
#elif defined(__x86_64__) || defined(__i386__)
    // MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    static constexpr uint32_t flushBits = 0x8040u;
    static uint32_t read() { return _mm_getcsr(); }
    static void write(uint32_t value) { _mm_setcsr(value); }
#else
#error "flush-to-zero is not implemented for this processor"
#endif
    decltype(read()) saved_;
    bool changed_;
};
