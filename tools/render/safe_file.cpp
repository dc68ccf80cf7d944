/*
 * Writes a destination's bytes to a temporary file first and delivers them only on commit.
 * resolveOutput follows links, looks at what is there and picks the kind of delivery; the TempFile
 * constructor uses that kind to choose the folder, and commit uses it to choose between rename and
 * stream. Until commit succeeds the destructor removes the temporary file, so an exception on the
 * way needs no cleanup by the caller. The signal handler shares one flag with writeAll and the
 * polling functions, which is how an interrupt ends a blocked write.
 */
#include "tools/render/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// A handler may interrupt the program at any instruction, so it only stores into a volatile
// sig_atomic_t. A second signal overwrites the first, and nothing here sets the value back to 0.
volatile std::sig_atomic_t caughtSignal = 0;
bool readOnlyFilesMayBeReplaced = false;

extern "C" void onInterrupt(int signal) { caughtSignal = signal; }

// Reads errno, so call it straight after the failed call, before a close or another system call
// can change the value.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The mask can only be read by setting it, so it is 0 for a moment and then put back. With a mask
// of 022 the result is 0644. rename needs this because mkstemp creates its file as 0600.
mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Whether a path names a file through a process's open files (/dev/stdout leads to
// /proc/self/fd/1): renaming over it would leave the process's file behind, so such a
// file is always written in place.
bool throughProcess(const std::string& path) { return path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0; }

// The path a chain of symbolic links leads to; the path itself when it is no link
// (or names nothing). The chain stops at /proc and /dev/fd, whose links (/dev/stdout is
// one) name open files rather than paths.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        if (throughProcess(path)) return path;
        struct stat s {};
        if (lstat(path.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return path;
        // readlink does not terminate the text it returns, so the string below is built from the
        // returned length.
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0) throw Failure(systemError("cannot follow the link", path));
        const std::string next(target.data(), size_t(length));
        // A relative target counts from the folder of the link: /a/out leading to b/x.wav becomes
        // /a/b/x.wav. If that names nothing, the next lstat fails and the new path is returned, so
        // a dangling link gets its target created.
        path = next.front() == '/' ? next : folderOf(path) + "/" + next;
    }
    throw Failure("cannot follow the link " + path + ": too many levels of links");
}

// Whether a character device is a terminal; one that cannot be opened for writing fails
// here, before any work.
bool isTerminal(const std::string& path, const std::string& destination) {
    // O_NONBLOCK keeps the open from waiting on a device that is not ready, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The descriptor serves only this test; stream
    // opens the device again.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Failure(systemError("cannot write", destination));
    const bool terminal = isatty(fd) == 1;
    close(fd);
    return terminal;
}

// An open connection to a Unix stream socket that some program listens on.
int connectSocket(const std::string& path) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero, hence >= and the size() + 1 copied below.
    // Failures return -1 with errno set, as open does, so that stream can report both in the same
    // way.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, so the reason the connection failed is kept across it.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A write may take only part of the data, as pipes and sockets often do, so the loop advances by
// what was taken. EINTR is retried only while no handled signal has been caught; after one it
// becomes a Failure, so a reader that has stopped reading cannot hold up an interrupt.
void writeAll(int fd, const char* bytes, size_t size, const std::string& where) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR && caughtSignal == 0) continue;
        if (written <= 0) throw Failure(systemError("cannot write", where));
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace

void allowReplacingReadOnlyFiles(bool allowed) { readOnlyFilesMayBeReplaced = allowed; }

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

OutputTarget resolveOutput(const std::string& destination) {
    if (destination == "-") {
        if (isatty(STDOUT_FILENO))
            throw Failure("refusing to write to a terminal: redirect standard output to a file or a pipe");
        return {OutputKind::StandardOutput, destination, 0};
    }
    if (nameOf(destination).empty()) throw Failure("not a file name: " + destination);
    OutputTarget target {OutputKind::Replaced, followLinks(destination), 0};
    struct stat s {};
    // Type stays 0 and kind stays Replaced. A missing folder also ends up here and is reported
    // when mkstemp fails in it.
    if (stat(target.path.c_str(), &s) != 0) return target;  // a new file
    target.type = s.st_mode & S_IFMT;
    if (S_ISDIR(s.st_mode)) throw Failure("cannot write " + destination + ": it is a folder; give a file name in it");
    // This must come before the general regular-file case, which would leave the kind at Replaced
    // and have the file renamed over.
    if (S_ISREG(s.st_mode) && throughProcess(target.path)) {
        target.kind = OutputKind::Streamed;
        return target;
    }
    if (S_ISREG(s.st_mode)) {
        // The mode bits are tested as well as access because access grants root a file of mode
        // 0444. Renaming needs write permission on the folder only, so without this test a
        // read-only file would be replaced silently.
        const bool readOnly = (s.st_mode & 0222) == 0 || access(target.path.c_str(), W_OK) != 0;
        if (readOnly && !readOnlyFilesMayBeReplaced)
            throw Failure("cannot write " + destination + ": Permission denied (the file is read-only; "
                          "--overwrite replaces it)");
        return target;
    }
    if (S_ISCHR(s.st_mode) && isTerminal(target.path, destination))
        throw Failure("refusing to write to a terminal: " + destination + " is one; name a file or a pipe");
    target.kind = OutputKind::Streamed;
    return target;
}

// "out.wav" gives ".", "/out.wav" gives "/" and "a/b.wav" gives "a". The result can always be
// joined to a name with a slash.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A path ending in a slash gives an empty name, which resolveOutput refuses.
std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TempFile::TempFile(std::string destination)
    : destination_(std::move(destination)), target_(resolveOutput(destination_)) {
    // Only a file that is renamed into place is made beside it; the others are made
    // whole in the temporary folder and streamed out at the end (audio headers are
    // completed last, which a pipe or a device cannot take).
    const std::string folder = target_.kind == OutputKind::Replaced ? folderOf(target_.path) : temporaryFolder();
    std::string pattern = folder + "/.kavrel-render-XXXXXX";
    // mkstemp overwrites the X's in place, so it gets a writable, terminated copy. If it fails, no
    // file exists and the constructor can throw with nothing to remove.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) throw Failure(systemError("cannot create a file in", folder));
    path_ = buffer.data();
}

TempFile::~TempFile() {
    if (!committed_) discard();
}

std::string TempFile::baseName() const { return nameOf(path_); }

void TempFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
}

void TempFile::write(const void* data, size_t size) { writeAll(fd_, static_cast<const char*>(data), size, path_); }

// committed_ is set only after delivery has succeeded; when either path throws, the destructor
// still discards the temporary file.
void TempFile::commit() {
    if (target_.kind == OutputKind::Replaced) rename();
    else stream();
    committed_ = true;
}

void TempFile::rename() {
    // The data reaches the disk before the name changes; otherwise a crash could leave the
    // destination's name on an incomplete file.
    if (fchmod(fd_, creationMode()) != 0 || fsync(fd_) != 0) throw Failure(systemError("cannot finish", path_));
    // A failed close still gives up the descriptor on Linux, so fd_ is cleared before throwing and
    // discard does not close the number a second time.
    if (close(fd_) != 0) {
        fd_ = -1;
        throw Failure(systemError("cannot finish", path_));
    }
    fd_ = -1;
    if (::rename(path_.c_str(), target_.path.c_str()) != 0)
        throw Failure(systemError("cannot rename the finished file to", target_.path));
}

void TempFile::stream() {
    const bool toStandardOutput = target_.kind == OutputKind::StandardOutput;
    const std::string where = toStandardOutput ? std::string("standard output") : destination_;
    // Reading shares its file position with the writes, which left it further on, so it goes back
    // to the start.
    if (lseek(fd_, 0, SEEK_SET) != 0) throw Failure(systemError("cannot read back", path_));
    // A FIFO's open waits for its reader; a signal ends the wait.
    int out = STDOUT_FILENO;
    if (!toStandardOutput) {
        // A regular file reached through /proc is filled from its start, as "> file" would.
        const int truncate = target_.type == S_IFREG ? O_TRUNC : 0;
        // A socket in the file system cannot be opened with open; it has to be connected to.
        out = target_.type == S_IFSOCK ? connectSocket(target_.path)
                                       : open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
        if (out < 0) throw Failure(systemError("cannot open", destination_));
    }
    try {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = read(fd_, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure(systemError("cannot read back", path_));
            if (got == 0) break;
            writeAll(out, buffer.data(), size_t(got), where);
        }
    } catch (...) {
        // The descriptor opened here is closed on failure, while standard output belongs to the
        // process and stays open.
        if (!toStandardOutput) close(out);
        throw;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (!toStandardOutput && close(out) != 0) throw Failure(systemError("cannot finish writing", destination_));
    discard();
}

void writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    TempFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

std::vector<uint8_t> readFileWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(systemError("cannot open", path));
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives an empty vector.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure(systemError("cannot read", path));
    return bytes;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isStandardOutput(const std::string& path) {
    if (path == "-") return true;
    struct stat out {}, named {};
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(path.c_str(), &named) != 0) return false;
    return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

bool interruptRequested() { return caughtSignal != 0; }

int interruptSignal() { return caughtSignal; }

// sa_flags stays 0, without SA_RESTART, so a blocked open or write returns with EINTR instead of
// resuming. The wait for a FIFO's reader depends on this to be interruptible.
void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace render
