/*
 * Builds files under a temporary name and releases them only when complete. A TempFile owns a
 * descriptor and a path: the constructor creates the file, write appends to it, and commit either
 * renames it over the destination or copies it to standard output. Leaving scope without a
 * successful commit deletes it, so a thrown Failure needs no cleanup by the caller. Beside it
 * stand path helpers, whole-file reading and writing, and the flag through which signal handlers
 * ask long loops to stop.
 */
#include "tools/render/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/render/failure.h"

namespace render {

namespace {

// The type the language guarantees a signal handler may write while normal code reads it.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

// Reads errno, so call it directly after the failing call, before anything else can change it.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The mask can only be read by setting it, hence the second call to put it back. A mask of 022
// gives 0644.
mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// "out/a.wav" gives "out", "/a.wav" gives "/" and "a.wav" gives ".", so the result can always be
// prefixed to a slash and a name.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TempFile::TempFile(std::string destination) : destination_(std::move(destination)) {
    if (toStandardOutput() && isatty(STDOUT_FILENO))
        throw Failure("refusing to write to a terminal: redirect standard output to a file or a pipe");
    // Catches an empty destination and one ending in a slash, such as "out/".
    if (nameOf(destination_).empty()) throw Failure("not a file name: " + destination_);
    // Standard output may be a pipe, which cannot take a file that is completed at the end
    // (audio headers are): the whole file is made in the temporary folder first.
    const char* temporaryFolder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string folder = !toStandardOutput()          ? folderOf(destination_)
                               : temporaryFolder && *temporaryFolder ? temporaryFolder
                                                                     : "/tmp";
    std::string pattern = folder + "/.kavrel-render-XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) throw Failure(systemError("cannot create a file in", folder));
    path_ = buffer.data();
}

bool TempFile::toStandardOutput() const { return destination_ == "-"; }

TempFile::~TempFile() {
    if (!committed_) discard();
}

std::string TempFile::baseName() const { return nameOf(path_); }

// Resetting the descriptor prevents a second close when the destructor follows a commit that
// failed halfway.
void TempFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
}

void TempFile::write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // The system may accept only part of the data; the loop goes on from the first unwritten
        // byte.
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw Failure(systemError("cannot write", path_));
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

void TempFile::commit() {
    if (toStandardOutput()) {
        // If the copy throws, committed_ is still false and the destructor removes the temporary.
        copyToStandardOutput();
        discard();
        committed_ = true;
        return;
    }
    // mkstemp makes the file readable by its owner only, so the usual permissions are restored
    // here. Flushing before the rename keeps the final name from pointing at data that never
    // reached the disk.
    if (fchmod(fd_, creationMode()) != 0 || fsync(fd_) != 0)
        throw Failure(systemError("cannot finish", path_));
    // Closing can report a delayed write error, so it is checked while the destination is still
    // untouched.
    if (close(fd_) != 0) {
        fd_ = -1;
        throw Failure(systemError("cannot finish", path_));
    }
    fd_ = -1;
    if (rename(path_.c_str(), destination_.c_str()) != 0)
        throw Failure(systemError("cannot rename the finished file to", destination_));
    committed_ = true;
}

void TempFile::copyToStandardOutput() {
    // The offset stands at the end after writing.
    if (lseek(fd_, 0, SEEK_SET) != 0) throw Failure(systemError("cannot read back", path_));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure(systemError("cannot read back", path_));
        if (got == 0) return;
        // A pipe may take less than offered: if 4096 of 65536 bytes go out, the next write starts
        // at byte 4096.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(STDOUT_FILENO, buffer.data() + done, size_t(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) throw Failure(std::string("cannot write to standard output: ") + std::strerror(errno));
            done += written;
        }
    }
}

void writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    TempFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

std::vector<uint8_t> readFileWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(systemError("cannot open", path));
    // An empty file yields an empty vector, not an error; callers that need content check for it.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure(systemError("cannot read", path));
    return bytes;
}

// A path that cannot be examined counts as different, so an output that does not exist yet never
// matches its input. Symbolic links are followed.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool interruptRequested() { return interrupted != 0; }

void installInterruptHandlers() {
    struct sigaction action {};
    // No restart flag is set, so a blocked read or write may return EINTR; the loops in TempFile
    // retry it.
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace render
