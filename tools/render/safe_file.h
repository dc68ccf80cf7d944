#pragma once
// Output files that appear whole or not at all: everything is written to a temporary
// file in the destination's folder (so the final rename cannot cross file systems) and
// renamed over the destination only when complete. A TempFile that is destroyed without
// commit() removes its temporary file. The destination "-" is standard output: the
// file is made in $TMPDIR (or /tmp) and copied out whole when complete.

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class TempFile {
public:
    // Creates "<folder of destination>/.kavrel-render-XXXXXX" with mkstemp. Throws on
    // failure, and for "-" when standard output is a terminal.
    explicit TempFile(std::string destination);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& destination() const { return destination_; }
    // The temporary file's name without its folder: a fixed prefix and mkstemp's letters,
    // so it is safe to quote in a script whatever the destination is called.
    std::string baseName() const;

    void write(const void* data, size_t size);
    // Gives the file the permissions of a freshly created one, flushes it to disk and
    // renames it over the destination. Throws on failure (the temporary is then removed).
    void commit();

private:
    bool toStandardOutput() const;
    void copyToStandardOutput();
    void discard();
    std::string destination_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

// Writes bytes to path through a TempFile.
void writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFileWhole(const std::string& path);

// Folder part of a path ("." when it has none) and the part after the last slash.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// True when both paths exist and name the same file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// Set by SIGINT / SIGTERM; long loops poll it and abandon their output.
bool interruptRequested();
void installInterruptHandlers();

}  // namespace render
