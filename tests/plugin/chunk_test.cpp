// The state chunk through effGetChunk / effSetChunk: the default bytes, the round trip and
// every failure and tolerance rule, with chunks written by hand.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "strip/parameter_ids.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// Writes chunk bytes the way a host would have stored them.
class ChunkWriter {
public:
    // The count goes into the header as given and entry() never updates it, so a test can announce
    // more entries than it writes. Magic, version and count take 4 bytes each, which makes the
    // header 12 bytes long.
    explicit ChunkWriter(uint32_t version = 2, uint32_t count = 0) {
        bytes_ = {'Q', 'B', 'R', 'N'};
        u32(version);
        u32(count);
    }
    ChunkWriter& entry(const std::string& id, float plain) {
        // One length byte comes before the id, with no terminator after it. "pan" is stored as 3,
        // 'p', 'a', 'n', followed by its value.
        bytes_.push_back(static_cast<uint8_t>(id.size()));
        bytes_.insert(bytes_.end(), id.begin(), id.end());
        return f32(plain);
    }
    // A version 2 entry is a version 1 entry with the normalized value appended, so the overload
    // must match the version given to the constructor.
    ChunkWriter& entry(const std::string& id, float plain, float normalized) { return entry(id, plain).f32(normalized); }
    ChunkWriter& u32(uint32_t value) {
        // Low byte first, whatever the machine's byte order: 25 becomes 19 00 00 00 in hex.
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    ChunkWriter& f32(float value) {
        // Copying the bits instead of converting the number lets NaN and infinities reach the
        // chunk as they are.
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return u32(bits);
    }
    ChunkWriter& raw(std::vector<uint8_t> more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // The reference points into the writer. The tests chain calls on a temporary writer, so the
    // result must be copied (const auto does that) or used within the same expression; binding it
    // to a reference would leave it dangling.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

constexpr int32_t kOutput = param::Output, kCompIn = param::CompIn, kThreshold = param::Threshold, kPan = param::Pan;

class ChunkTest : public PluginTest {
protected:
    std::vector<float> cells() {
        std::vector<float> values;
        for (int32_t i = 0; i < 25; ++i) values.push_back(plugin->getParameter(i));
        return values;
    }
    // Loads with the exact byte count, from storage of exactly that size.
    intptr_t load(const std::vector<uint8_t>& chunk) {
        // The copy also supplies a writable pointer and is destroyed on return, so what the tests
        // read afterwards has to come from the plugin's own state.
        std::vector<uint8_t> copy(chunk);
        return dispatch(effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
    }
};

TEST_F(ChunkTest, DefaultChunkByteForByte) {
    struct Entry {
        const char* id;
        float plain;
        float normalized;
    };
    // toPlain(0.8) of threshold is not exactly 0 in single precision: that residue is stored.
    const float thresholdPlain = std::fmaf(0.8f, 50.0f, -40.0f);
    // Rows stand in the order the plugin writes them, because the comparison below is by position.
    // The two numbers describe one setting: output runs from -12 to 12, so plain 0 is normalized
    // 0.5.
    const Entry entries[25] = {
        {"output", 0, 0.5f},    {"compin", 1, 1},       {"threshold", thresholdPlain, 0.8f},
        {"ratio", 1, 0.5f},     {"eqin", 1, 1},         {"hp", 0, 0},
        {"lp", 5, 1},           {"bsfreq", 3, 0.6f},    {"bsgain", 0, 0.5f},
        {"lofreq", 4, 0.4f},    {"logain", 0, 0.5f},    {"upfreq", 5, 0.5f},
        {"upgain", 0, 0.5f},    {"trfreq", 4, 0.8f},    {"trgain", 0, 0.5f},
        {"phase", 0, 0},        {"gainred", 0, 0},      {"vu", 0, 0},
        {"attack", 3, 0.6f},    {"release", 2, 0.5f},   {"autogain", 0, 0},
        {"pan", 0, 0.5f},       {"meterr", 0, 0},       {"power", 1, 1},
        {"order", 0, 0},
    };
    ChunkWriter expected(2, 25);
    for (const Entry& e : entries) expected.entry(e.id, e.plain, e.normalized);
    expected.u32(0);

    const std::vector<uint8_t> chunk = plugin->getChunk();
    // 12 header bytes, 25 entries of 9 bytes plus their ids (136 characters in all), and 4 bytes
    // of extra length: 12 + 225 + 136 + 4 = 377. Both sizes are asserted first, so the loop can't
    // index past either vector.
    ASSERT_EQ(chunk.size(), 377u);
    ASSERT_EQ(expected.bytes().size(), 377u);
    for (size_t i = 0; i < chunk.size(); ++i) EXPECT_EQ(chunk[i], expected.bytes()[i]) << "byte " << i;
}

TEST_F(ChunkTest, BankAndProgramChunksAreTheSame) {
    void* bank = nullptr;
    void* program = nullptr;
    const intptr_t bankSize = dispatch(effGetChunk, 0, 0, &bank);
    // The bytes are copied before the second request, since the pointer refers to the plugin's own
    // buffer, which the next effGetChunk may rebuild.
    const std::vector<uint8_t> bankBytes(static_cast<uint8_t*>(bank), static_cast<uint8_t*>(bank) + bankSize);
    const intptr_t programSize = dispatch(effGetChunk, 1, 0, &program);
    ASSERT_EQ(bankSize, programSize);
    EXPECT_EQ(std::memcmp(bankBytes.data(), program, static_cast<size_t>(programSize)), 0);
}

TEST_F(ChunkTest, RoundTripRestoresEveryCell) {
    const float values[] = {0.1f, 0.0f, 0.33f, 1.0f, 0.0f, 0.41f, 0.2f, 0.97f, 0.123456f, 0.46f, 0.77f, 0.05f, 0.5f,
                            0.31f, 0.9f, 1.0f, 0.25f, 0.5f, 0.0f, 0.82f, 1.0f, 0.315f, 0.13f, 0.0f, 1.0f};
    // The expected values are read back through cells() instead of being taken from the array, so
    // the test compares what the plugin held when it saved with what it holds after loading.
    for (int32_t i = 0; i < 25; ++i) plugin->setParameter(i, values[i]);
    const std::vector<float> saved = cells();
    const std::vector<uint8_t> chunk = plugin->getChunk();

    auto restored = vsthost::Instance::load(vsthost::pluginPath());
    ASSERT_TRUE(restored);
    ASSERT_TRUE(restored->setChunk(chunk));
    for (int32_t i = 0; i < 25; ++i) EXPECT_EQ(restored->getParameter(i), saved[static_cast<size_t>(i)]) << i;

    EXPECT_EQ(load(chunk), 1);
    EXPECT_EQ(cells(), saved);
}

TEST_F(ChunkTest, EntriesApplyByIdInAnyOrder) {
    // The order differs from the plugin's own, and the unknown id sits in the middle: its two
    // values must be skipped along with it, or the output and compin entries after it would be
    // misread.
    const auto chunk = ChunkWriter(2, 4)
                           .entry("pan", -50.0f, 0.25f)
                           .entry("nosuch", 1.0f, 1.0f)
                           .entry("output", 3.0f, 0.625f)
                           .entry("compin", 0.0f, 0.0f)
                           .u32(0)
                           .bytes();
    EXPECT_EQ(load(chunk), 1);
    EXPECT_EQ(plugin->getParameter(kPan), 0.25f);
    EXPECT_EQ(plugin->getParameter(kOutput), 0.625f);
    EXPECT_EQ(plugin->getParameter(kCompIn), 0.0f);
    EXPECT_EQ(plugin->getParameter(kThreshold), 0.8f) << "parameters without an entry keep their value";
}

TEST_F(ChunkTest, StoredNormalizedOnlyWhileItMatchesThePlainValue) {
    struct Case {
        float plain;
        float normalized;
        float cell;
    };
    // For plain 3 the tolerance is (3 + 1) * 0.0001 = 0.0004. Normalized 0.62501 gives 24 *
    // 0.62501 - 12 = 3.00024, which is close enough to keep, while 0.7 gives 4.8, so the cell is
    // derived from the plain value: (3 + 12) / 24 = 0.625.
    for (const Case& c : {
             Case{3.0f, 0.625f, 0.625f},           // consistent: the stored cell
             Case{3.0f, 0.62501f, 0.62501f},       // within (|p| + 1) * 0.0001 of the plain value
             Case{3.0f, 0.7f, 0.625f},             // inconsistent: the plain value rules
             Case{3.0f, 1.5f, 0.625f},             // out of 0..1: the plain value
             Case{3.0f, -0.5f, 0.625f},
             Case{3.0f, NAN, 0.625f},
             Case{40.0f, 0.2f, 1.0f},              // plain beyond the range: clamped
             Case{NAN, 0.25f, 0.25f},              // unusable plain, usable normalized
             Case{INFINITY, 0.75f, 0.75f},
             Case{NAN, 1.5f, 0.5f},                // nothing usable: the entry is skipped
             Case{-INFINITY, NAN, 0.5f},
         }) {
        // A new instance for each case starts output at 0.5, so a skipped entry shows as 0.5 and
        // not as the result of the case before.
        auto fresh = vsthost::Instance::load(vsthost::pluginPath());
        ASSERT_TRUE(fresh);
        const auto chunk = ChunkWriter(2, 1).entry("output", c.plain, c.normalized).u32(0).bytes();
        EXPECT_TRUE(fresh->setChunk(chunk));
        EXPECT_EQ(fresh->getParameter(kOutput), c.cell) << c.plain << " / " << c.normalized;
    }
}

TEST_F(ChunkTest, VersionOneEntriesCarryOnlyPlainValues) {
    const auto chunk = ChunkWriter(1, 3)
                           .entry("output", -6.0f)
                           .entry("pan", NAN)
                           .entry("compin", 0.0f)
                           .u32(0)
                           .bytes();
    // An entry with an unusable plain value has no normalized value to fall back on here. Pan
    // keeps its default, yet the load succeeds and the compin entry after it still applies.
    EXPECT_EQ(load(chunk), 1);
    EXPECT_EQ(plugin->getParameter(kOutput), 0.25f);
    EXPECT_EQ(plugin->getParameter(kPan), 0.5f);
    EXPECT_EQ(plugin->getParameter(kCompIn), 0.0f);
}

TEST_F(ChunkTest, RefusedChunksChangeNothing) {
    // 0.3 is neither the default 0.5 nor the 1.0 in the chunk, so both a reset and a partial load
    // would show up in the final comparison.
    plugin->setParameter(kOutput, 0.3f);
    const std::vector<float> before = cells();
    std::vector<uint8_t> valid = ChunkWriter(2, 1).entry("output", 12.0f, 1.0f).u32(0).bytes();
    std::vector<uint8_t> badMagic = valid;
    badMagic[3] = 'X';

    EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<intptr_t>(valid.size()), nullptr), 0);
    // The data behind these calls is a valid chunk, so only the size can cause the refusal.
    // Negative sizes would turn huge if converted to unsigned, and 11 is one byte short of the
    // header.
    EXPECT_EQ(dispatch(effSetChunk, 0, -1, valid.data()), 0);
    EXPECT_EQ(dispatch(effSetChunk, 0, INTPTR_MIN, valid.data()), 0);
    EXPECT_EQ(dispatch(effSetChunk, 0, 11, valid.data()), 0);
    EXPECT_EQ(dispatch(effSetChunk, 0, 0, valid.data()), 0);
    EXPECT_EQ(load(badMagic), 0);
    EXPECT_EQ(cells(), before);
}

TEST_F(ChunkTest, TruncatedEntriesKeepWhatCameBefore) {
    const auto full = ChunkWriter(2, 3).entry("output", 6.0f, 0.75f).entry("pan", 100.0f, 1.0f).bytes();
    // A result of 0 doesn't mean nothing changed: once the header is accepted, entries are applied
    // as they are read, and those before the break stay.
    EXPECT_EQ(load(full), 0) << "three entries announced, two present";
    EXPECT_EQ(plugin->getParameter(kOutput), 0.75f);
    EXPECT_EQ(plugin->getParameter(kPan), 1.0f);

    auto fresh = vsthost::Instance::load(vsthost::pluginPath());
    ASSERT_TRUE(fresh);
    const auto withPan = ChunkWriter(2, 2).entry("output", 6.0f, 0.75f).entry("pan", 100.0f, 1.0f).bytes();
    // The header takes 12 bytes and the output entry 15, so the cuts run from 38 down to 28 bytes,
    // where only pan's length byte is left. Pan must stay at 0.5 even when its plain value is
    // whole and only the normalized one is cut.
    for (size_t cut = withPan.size() - 1; cut > 12 + 15; --cut) {
        const std::vector<uint8_t> truncated(withPan.begin(), withPan.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(fresh->setChunk(truncated)) << cut;
        EXPECT_EQ(fresh->getParameter(kPan), 0.5f) << cut;
    }
    EXPECT_EQ(fresh->getParameter(kOutput), 0.75f);
}

TEST_F(ChunkTest, IdLengthBeyondTheDataIsRefused) {
    const auto chunk = ChunkWriter(2, 1).raw({255, 'o', 'u', 't'}).bytes();
    EXPECT_EQ(load(chunk), 0);
    // Here the id is complete, but only two of the four bytes of its plain value follow.
    const auto versionOne = ChunkWriter(1, 1).raw({6, 'o', 'u', 't', 'p', 'u', 't', 0, 0}).bytes();
    EXPECT_EQ(load(versionOne), 0);
    EXPECT_EQ(plugin->getParameter(kOutput), 0.5f);
}

TEST_F(ChunkTest, HugeEntryCountEndsAtTheData) {
    // The count can't be trusted for sizing or looping: reading has to stop where the bytes run
    // out, after one applied entry.
    const auto chunk = ChunkWriter(2, 0xFFFFFFFFu).entry("output", 6.0f, 0.75f).bytes();
    EXPECT_EQ(load(chunk), 0);
    EXPECT_EQ(plugin->getParameter(kOutput), 0.75f);
}

TEST_F(ChunkTest, ExtraBlockIsTolerated) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
    };
    // The entries are complete in each case, so whatever follows them, even a length that doesn't
    // fit the data, must not turn the load into a failure.
    for (const Case& c : {Case{"no extra length", {}}, Case{"partial extra length", {1, 0}},
                          Case{"extra longer than the data", {8, 0, 0, 0, 1, 2}},
                          Case{"huge extra length", {0xFF, 0xFF, 0xFF, 0xFF}},
                          Case{"extra bytes", {2, 0, 0, 0, 7, 7}}}) {
        auto fresh = vsthost::Instance::load(vsthost::pluginPath());
        ASSERT_TRUE(fresh);
        const auto chunk = ChunkWriter(2, 1).entry("output", 6.0f, 0.75f).raw(c.tail).bytes();
        EXPECT_TRUE(fresh->setChunk(chunk)) << c.what;
        EXPECT_EQ(fresh->getParameter(kOutput), 0.75f) << c.what;
    }
}

TEST_F(ChunkTest, HeaderOnlyChunkIsAccepted) {
    // Twelve bytes are enough when no entries are announced; the extra length may be absent.
    EXPECT_EQ(load(ChunkWriter(2, 0).bytes()), 1);
    EXPECT_EQ(load(ChunkWriter(7, 0).u32(0).bytes()), 1) << "later versions read like version 2";
    EXPECT_EQ(plugin->getParameter(kOutput), 0.5f);
}

}  // namespace
