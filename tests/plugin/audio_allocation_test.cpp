// The audio path allocates nothing: this executable replaces malloc and friends (and
// operator new/delete on top of them), so the plugin library, which imports malloc,
// allocates through them too. Allocations are counted only around processReplacing
// and setParameter, and around the LV2 face's run.
#include "tests/plugin/strip_session.h"
#include "tools/lv2host/lv2_host.h"

#include <dlfcn.h>
#include <malloc.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
bool counting = false;
long allocations = 0;
long releases = 0;
void noteAllocation() {
    if (counting) ++allocations;
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    noteAllocation();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
void free(void* p) {
    if (counting && p) ++releases;
    __libc_free(p);
}
}

void* operator new(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {
using namespace strip_test;

// Counts what happens inside one scope.
struct Counted {
    Counted() {
        allocations = 0;
        releases = 0;
        counting = true;
    }
    ~Counted() { counting = false; }
};

TEST(AllocationCounter, CatchesAllocationsHereAndInsideThePlugin) {
    void* (*volatile allocate)(size_t) = malloc;
    long here = 0;
    {
        Counted c;
        void* p = allocate(24);
        free(p);
        here = allocations;
    }
    EXPECT_EQ(here, 1);

    Session s(44100.0f, 256);
    ASSERT_TRUE(s.loaded());
    long inPlugin = 0;
    {
        void* chunk = nullptr;
        Counted c;
        s.host().effect()->dispatcher(s.host().effect(), effGetChunk, 0, 0, &chunk, 0.0f);  // builds its buffer
        inPlugin = allocations;
    }
    EXPECT_GT(inPlugin, 0);
}

// Buffers made before counting starts.
struct Buffers {
    std::vector<float> left, right, outLeft, outRight;
    explicit Buffers(size_t frames) : left(frames), right(frames), outLeft(frames), outRight(frames) {}
    void fill(size_t n, size_t t, float level) {
        for (size_t i = 0; i < n; ++i) {
            left[i] = level * std::sin(0.031f * static_cast<float>(t + i));
            right[i] = level * ((t + i) % 400 < 200 ? 0.8f : -0.8f);
        }
    }
};

long processCounted(Session& s, Buffers& b, size_t n, bool inPlace) {
    float* ins[2] = {b.left.data(), b.right.data()};
    float* outs[2] = {b.outLeft.data(), b.outRight.data()};
    Counted c;
    s.host().processReplacing(ins, inPlace ? ins : outs, static_cast<int32_t>(n));
    return allocations;
}

long setCounted(Session& s, int32_t index, float value) {
    Counted c;
    s.set(index, value);
    return allocations;
}

TEST(AudioPath, AllocatesNothing) {
    struct Case {
        const char* name;
        float rate;
        size_t blockFrames;
    };
    const Case cases[] = {{"44.1 kHz, 256", 44100.0f, 256}, {"48 kHz, 1", 48000.0f, 1},
                          {"96 kHz, 33", 96000.0f, 33},    {"NaN rate, 4096", std::nanf(""), 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.rate, static_cast<int32_t>(c.blockFrames), {});
        ASSERT_TRUE(s.loaded());
        Buffers b(40000);
        // the host records every callback; room made here keeps its recording out of the count
        s.host().calls.reserve(1 << 20);
        long total = 0;
        size_t t = 0;
        const auto play = [&](size_t frames, float level, bool inPlace = false) {
            for (size_t done = 0; done < frames; done += c.blockFrames) {
                b.fill(c.blockFrames, t, level);
                total += processCounted(s, b, c.blockFrames, inPlace);
                t += c.blockFrames;
            }
        };
        play(8192, 0.7f);
        // every parameter, moved between blocks, with music running
        for (int32_t index = 0; index < idx::Count; ++index) {
            total += setCounted(s, index, index % 2 ? 0.9f : 0.2f);
            play(512, 0.7f);
        }
        total += setCounted(s, idx::Release, 1.0f);  // "Auto" while compressing
        total += setCounted(s, idx::AutoGain, 1.0f);
        play(4096, 0.9f, true);
        total += setCounted(s, idx::Order, 0.0f);
        total += setCounted(s, idx::Power, 1.0f);
        play(2048, 0.9f);
        // silence until asleep, then woken by a parameter and by input
        play(20000, 0.0f);
        total += setCounted(s, idx::Output, 0.7f);
        play(2048, 0.0f);
        play(20000, 0.0f);
        play(512, 0.3f);
        // a program load resets the strip on the audio thread
        std::vector<uint8_t> chunk = s.host().getChunk();
        s.host().setChunk(chunk);
        s.host().calls.reserve(1 << 20);
        play(1024, 0.5f);
        // a new rate and a larger block size while switched on: the next block prepares
        // the strip afresh on the audio thread
        s.host().setSampleRate(c.rate == 48000.0f ? 44100.0f : 48000.0f);
        s.host().setBlockSize(32768);
        play(2048, 0.7f);
        s.host().setSampleRate(96000.0f);
        play(2048, 0.7f, true);
        // one block longer than the dry rings, bypassed, in place
        total += setCounted(s, idx::Power, 0.0f);
        b.fill(40000, t, 0.5f);
        total += processCounted(s, b, 40000, true);
        EXPECT_EQ(total, 0);
    }
}

// The LV2 face's run: control values changed between runs (hostile ones too), the first
// run after switching on (which resets), runs longer than the offered maximum.
TEST(Lv2Run, AllocatesNothing) {
    std::string error;
    auto strip = lv2host::Instance::load(lv2host::pluginPath(), "urn:wendrask:kavrel", 48000.0, {true, 256}, &error);
    ASSERT_TRUE(strip) << error;
    std::array<float, idx::Count> controls{};
    for (int32_t i = 0; i < idx::Count; ++i) strip->connect(4 + static_cast<uint32_t>(i), &controls[static_cast<size_t>(i)]);
    Buffers b(20000);
    strip->connect(0, b.left.data());
    strip->connect(1, b.right.data());
    strip->connect(2, b.outLeft.data());
    strip->connect(3, b.outRight.data());
    long total = 0;
    size_t t = 0;
    const auto play = [&](size_t frames, size_t blockFrames) {
        for (size_t done = 0; done < frames; done += blockFrames) {
            b.fill(blockFrames, t, 0.8f);
            t += blockFrames;
            Counted c;
            strip->run(static_cast<uint32_t>(blockFrames));
            total += allocations;
        }
    };
    strip->activate();
    play(4096, 256);
    for (int32_t index = 0; index < idx::Count; ++index) {
        controls[static_cast<size_t>(index)] = index % 3 == 0 ? std::nanf("") : static_cast<float>(index % 4);
        play(512, 64);
    }
    strip->deactivate();
    strip->activate();
    play(4096, 1);
    play(20000, 20000);
    EXPECT_EQ(total, 0);
}

}  // namespace
