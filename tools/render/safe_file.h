#pragma once
// Output files that appear whole or not at all. What a destination names decides how:
// - a regular file, or nothing yet: everything is written to a temporary file in the
//   destination's folder (so the final rename cannot cross file systems) and renamed
//   over the destination only when complete;
// - a symbolic link: the same for the file it leads to; the link itself stays;
// - a device, FIFO or socket, a file reached through /proc or /dev/fd (/dev/stdout), and
//   "-" (standard output): the file is made whole in $TMPDIR (or /tmp) and then streamed
//   into it in place; nothing is ever renamed over such a path. A terminal is refused.
// A TempFile that is destroyed without commit() removes its temporary file.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Where a destination's bytes go in the end.
enum class OutputKind { StandardOutput, Replaced, Streamed };

struct OutputTarget {
    OutputKind kind = OutputKind::Replaced;
    std::string path;  // the destination with its links followed
    mode_t type = 0;   // S_IFREG, S_IFCHR, S_IFIFO, ... ; 0 when nothing is there yet
};

// What the destination names, links followed. Throws a Failure for a folder, a
// terminal, a read-only file (unless read-only files may be replaced) or a path whose
// folder is missing.
OutputTarget resolveOutput(const std::string& destination);

// Whether an existing read-only file may be replaced (--overwrite); off by default.
void allowReplacingReadOnlyFiles(bool allowed);

class TempFile {
public:
    // Creates "<folder>/.kavrel-render-XXXXXX" with mkstemp. Throws on failure, and
    // for a destination that resolveOutput refuses.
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
    // Puts the finished file in place: renamed over a regular destination (with the
    // permissions of a freshly created file, flushed to disk first) or streamed into a
    // device, FIFO, socket or standard output. Throws on failure (the temporary is then
    // removed).
    void commit();

private:
    void rename();
    void stream();
    void discard();
    std::string destination_;
    OutputTarget target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

// Writes bytes to path through a TempFile.
void writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFileWhole(const std::string& path);

// The folder for temporary files: $TMPDIR, else /tmp.
std::string temporaryFolder();

// Folder part of a path ("." when it has none) and the part after the last slash.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// True when both paths exist and name the same file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// Whether path is "-" or names the file that standard output is (/dev/stdout).
bool isStandardOutput(const std::string& path);

// Set by SIGINT / SIGTERM / SIGHUP; long loops poll it and abandon their output.
bool interruptRequested();
// The signal that was caught, 0 when none.
int interruptSignal();
void installInterruptHandlers();

}  // namespace render
