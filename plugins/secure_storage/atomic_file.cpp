/*
 * Fills a temporary file beside the target and renames it into place. Failures after its creation
 * go through discard(), which removes it and throws by way of fail(), while FdGuard closes any
 * descriptor still open.
 */
#include "atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmora::secure_storage {

namespace {

[[noreturn]] void fail(const QString &path, const char *step, int error)
{
    throw std::runtime_error("Cannot write " + path.toStdString() + " (" + step
                             + "): " + std::strerror(error));
}

class FdGuard {
public:
    explicit FdGuard(int fd)
        : _fd(fd)
    {
    }
    ~FdGuard()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    int get() const { return _fd; }
    // Leaves -1 behind, so the destructor does not close the descriptor a second time.
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

} // namespace

void writeFileAtomically(const QString &path, const QByteArray &content)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray target = QFile::encodeName(path);
    // It sits in the target's folder because rename() cannot cross file systems. For "/a/s.json"
    // the template is "/a/.s.json.XXXXXX"; mkostemp replaces the X's in place, so temp then holds
    // the real name.
    QByteArray temp = QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";

    // mkstemp makes the file 0600 whatever the umask.
    FdGuard fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail(path, "create", errno);
    auto discard = [&](const char *step) {
        // Saved first, since unlink() may overwrite errno.
        const int error = errno;
        ::unlink(temp.constData());
        fail(path, step, error);
    };
    const char *data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop goes on with the rest; a signal
        // before any byte was written just repeats the call.
        const ssize_t n = ::write(fd.get(), data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            discard("write");
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd.get()) != 0)
        discard("flush");
    // Closed by hand because close() can still report a write error, which the guard would drop.
    if (::close(fd.release()) != 0)
        discard("close");
    if (::rename(temp.constData(), target.constData()) != 0)
        discard("rename");
    // The rename itself must reach the disk too, or a crash could bring back the old name.
    FdGuard dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Failures here raise nothing: the target already has its new content, and an exception would
    // suggest it was left as it was.
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace velmora::secure_storage
