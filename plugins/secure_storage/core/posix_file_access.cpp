/*
 * Reads, replaces and removes one file through POSIX calls and keeps its folder closed to other
 * users. A replacement goes into a locked temporary file beside the target, which is flushed and
 * then renamed over it; the tidy-up finds leftovers by the same name pattern and spares those
 * whose lock is held. The folder must exist before a replacement, so makeFolders has to come
 * before replace. A failed read is reported in the returned status, while failed writes and
 * removals throw.
 */
#include "posix_file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace velmora::store {

namespace {

// Owns one descriptor and closes it on every way out of a scope, exceptions included; a negative
// value means nothing is held.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".". Both "/" and "." are their own
// parents, which ends the recursion in makeFolder.
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are ".<name>.XXXXXX" beside the target.
std::string temporaryPrefix(const std::string &path)
{
    std::string prefix(1, '.');
    prefix.append(fileNameOf(path)).push_back('.');
    return prefix;
}

[[noreturn]] void fail(const std::string &what, const std::string &path, int error)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

void makeFolder(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw std::runtime_error("Cannot create the settings folder " + path
                                     + ": a file of that name is in the way.");
        return;
    }
    const std::string parent = folderOf(path);
    if (parent != path)
        makeFolder(parent);
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        fail("Cannot create the settings folder", path, errno);
}

} // namespace

FileContent readWholeFile(const std::string &path)
{
    FileContent content;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only ENOENT counts as missing: SettingsFile takes a missing file for an empty store and
        // would write over it, but refuses to write over an unreadable one.
        if (errno == ENOENT)
            return content; // Missing
        content.status = FileContent::Status::Unreadable;
        content.error = std::strerror(errno);
        return content;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            content.status = FileContent::Status::Unreadable;
            content.error = std::strerror(errno);
            // Drops the part already read, so that a cut file is not taken for a whole one.
            content.bytes.clear();
            return content;
        }
        content.bytes.append(buffer, size_t(n));
    }
    content.status = FileContent::Status::Present;
    return content;
}

void makePrivateFolder(const std::string &path)
{
    std::string clean = path;
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    makeFolder(clean);
    // The product folder may have been made by another part of the program with the usual
    // 0755; the store's own folder is closed to other users whoever made it.
    struct stat st {};
    // With 0755, the mask 077 leaves 055, so the mode becomes 0700. Only the owner's bits are
    // kept, never added to.
    if (::stat(clean.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(clean.c_str(), st.st_mode & 0700);
}

void replaceFileAtomically(const std::string &path, const Bytes &content)
{
    const std::string folder = folderOf(path);
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkostemp writes the final name over the six X's in this string.
    std::string temp = folder + "/" + temporaryPrefix(path) + "XXXXXX";

    // mkstemp makes the file 0600 whatever the umask. The lock tells a later tidy-up that a
    // writer is still at work on it; it goes with the writer, however the writer ends.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail("Cannot write", path, errno);
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    auto discard = [&](const char *step) {
        // Saved first, since unlink may overwrite errno before the message is built.
        const int error = errno;
        ::unlink(temp.c_str());
        fail(std::string("Cannot write (") + step + ")", path, error);
    };
    const char *data = content.data();
    size_t left = content.size();
    // write may take fewer bytes than asked: if 4096 of 10000 go through, the next turn starts
    // 4096 further on with 5904 left.
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            discard("write");
        }
        data += n;
        left -= size_t(n);
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd.get()) != 0)
        discard("flush");
    if (::rename(temp.c_str(), path.c_str()) != 0)
        discard("rename");
    // Released first, so that the destructor does not close the same number a second time. Closing
    // also drops the lock, which was held until the temporary name was gone.
    if (::close(fd.release()) != 0)
        fail("Cannot write (close)", path, errno);
    // The rename itself must reach the disk too, or a crash could bring back the old name.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

PosixFileAccess::PosixFileAccess(std::string path) : m_path(std::move(path))
{
}

FileContent PosixFileAccess::read()
{
    return readWholeFile(m_path);
}

void PosixFileAccess::replace(const Bytes &content)
{
    replaceFileAtomically(m_path, content);
}

void PosixFileAccess::remove()
{
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
        fail("Cannot remove", m_path, errno);
}

void PosixFileAccess::makeFolders()
{
    makePrivateFolder(folderOf(m_path));
}

void PosixFileAccess::removeStaleTemporaries()
{
    const std::string folder = folderOf(m_path);
    const std::string prefix = temporaryPrefix(m_path);
    DIR *dir = ::opendir(folder.c_str());
    // On first use the folder may not exist yet, as SettingsFile tidies up before it makes
    // folders.
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // For "a.dat" the prefix is ".a.dat." with 7 characters, so only names of 13 characters
        // that begin with it match.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + "/" + name;
        // A writer still at work holds the lock; one that was killed holds nothing.
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

} // namespace velmora::store
