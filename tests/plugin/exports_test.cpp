// The built library exports exactly one defined dynamic symbol, VSTPluginMain: read
// from its ELF dynamic symbol table (32- or 64-bit, little-endian).

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

// Loads the built library's bytes and walks its ELF section headers to the dynamic symbol table,
// collecting the names the library itself defines. The test reads the whole file into the reader,
// checks the header, and compares the collected names with a one-element list. The header check
// has to pass first, because the class byte it checks selects every later offset and field width.
class ElfReader {
public:
    explicit ElfReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool valid() const {
        // Needs 64 bytes, the size of the larger, 64-bit ELF header. Byte 5 equal to 1 means
        // little-endian, the order get() assembles; byte 4 is 1 for 32-bit and 2 for 64-bit.
        return bytes_.size() >= 64 && std::memcmp(bytes_.data(), "\x7f" "ELF", 4) == 0 && bytes_[5] == 1 &&
               (bytes_[4] == 1 || bytes_[4] == 2);
    }
    bool is64() const { return bytes_[4] == 2; }

    uint64_t get(size_t offset, size_t width) const {
        // A damaged offset ends the test with an exception instead of a read past the buffer.
        if (offset + width > bytes_.size()) throw std::out_of_range("ELF field beyond the file");
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes_[offset + i]) << (8 * i);
        return value;
    }
    uint64_t word(size_t offset) const { return get(offset, is64() ? 8 : 4); }

    std::string cString(size_t offset) const {
        std::string text;
        while (offset < bytes_.size() && bytes_[offset] != 0) text += static_cast<char>(bytes_[offset++]);
        return text;
    }

    // Names of the global or weak symbols of .dynsym that the library defines.
    std::vector<std::string> definedDynamicSymbols() const {
        const size_t sectionTable = word(is64() ? 0x28 : 0x20);
        const size_t sectionSize = get(is64() ? 0x3A : 0x2E, 2);
        const size_t sectionCount = get(is64() ? 0x3C : 0x30, 2);
        std::vector<std::string> names;
        for (size_t s = 0; s < sectionCount; ++s) {
            const size_t header = sectionTable + s * sectionSize;
            constexpr uint32_t kDynSym = 11;
            if (get(header + 4, 4) != kDynSym) continue;
            const size_t offset = word(header + (is64() ? 0x18 : 0x10));
            const size_t size = word(header + (is64() ? 0x20 : 0x14));
            const size_t link = get(header + (is64() ? 0x28 : 0x18), 4);
            const size_t entrySize = word(header + (is64() ? 0x38 : 0x24));
            // The symbol table's link field is the section index of the string table holding its
            // names.
            const size_t stringHeader = sectionTable + link * sectionSize;
            const size_t strings = word(stringHeader + (is64() ? 0x18 : 0x10));
            for (size_t at = offset; at + entrySize <= offset + size; at += entrySize) {
                const size_t name = get(at, 4);
                // The 64-bit symbol entry puts info and section index before the value and size,
                // the 32-bit one after them, hence 4 and 6 against 12 and 14.
                const uint8_t info = static_cast<uint8_t>(get(at + (is64() ? 4 : 12), 1));
                const size_t sectionIndex = get(at + (is64() ? 6 : 14), 2);
                // The high four bits hold the binding: 0x12 gives 1, a global symbol.
                const uint8_t binding = info >> 4;
                constexpr uint8_t kGlobal = 1, kWeak = 2;
                constexpr size_t kUndefined = 0;
                // Imported symbols sit in the same table with section index 0, so they are left
                // out.
                if ((binding == kGlobal || binding == kWeak) && sectionIndex != kUndefined) {
                    names.push_back(cString(strings + name));
                }
            }
        }
        return names;
    }

private:
    std::vector<uint8_t> bytes_;
};

TEST(Exports, OnlyVstPluginMain) {
    std::ifstream file(vsthost::pluginPath(), std::ios::binary);
    ASSERT_TRUE(file) << "cannot open " << vsthost::pluginPath();
    const ElfReader elf(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
    ASSERT_TRUE(elf.valid());
    EXPECT_EQ(elf.definedDynamicSymbols(), std::vector<std::string>{"VSTPluginMain"});
}

}  // namespace
