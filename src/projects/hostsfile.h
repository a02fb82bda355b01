#pragma once

// Reading and writing the hosts file without ever losing what the user keeps in it: the new text
// goes to a temporary copy that is renamed over the file; when the folder refuses a new file (the
// system's /etc) or the file cannot be renamed over (a mount point, as a container's bind-mounted
// /etc/hosts), the file is written in place and its old bytes are put back when that write fails.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace Tarn::HOSTS {

// The lines of the file and how to write them back: in the encoding and with the line ends it came in.
struct HostsText
{
    QStringList lines;
    bool latin1 = false;       // the bytes were not valid UTF-8
    QByteArray lineEnd = "\n"; // the file's first line break; LF for a file without one
};

// UTF-8 (a byte-order mark skipped), else Latin-1; lines end at CR LF, LF or CR.
HostsText DecodeHostsText(const QByteArray &bytes);
// The lines of text, split as DecodeHostsText splits; a final line break adds no empty line.
QStringList SplitHostsLines(const QString &text);
// Every line followed by the line end, in the encoding it was read in (UTF-8 without a mark).
QByteArray EncodeHostsText(const QStringList &lines, const HostsText &format);

// The system calls whose failure the writer must survive; tests replace them.
class HostsFileOps
{
public:
    virtual ~HostsFileOps() = default;
    virtual int MakeTemp(char *pathTemplate);
    virtual ssize_t Write(int fd, const char *data, size_t size);
    virtual int Rename(const char *from, const char *to);
};

// One open of the hosts file: Open creates the file when missing, takes an exclusive lock and reads it;
// Write replaces its content. Both raise EError with the system's reason. The lock and the file are
// released by the destructor.
class THostsFile
{
public:
    explicit THostsFile(const QString &path, HostsFileOps *ops = nullptr);
    ~THostsFile();
    THostsFile(const THostsFile &) = delete;
    THostsFile &operator=(const THostsFile &) = delete;

    void Open();
    const QByteArray &Bytes() const { return fBytes; }
    void Write(const QByteArray &bytes);

private:
    bool ReplaceByTempCopy(const QByteArray &bytes);
    void WriteInPlace(const QByteArray &bytes);
    void WriteAll(int fd, const QByteArray &bytes);

    QString fPath;
    QByteArray fTarget; // the file itself, links resolved
    HostsFileOps *fOps;
    int fFd = -1;
    QByteArray fBytes;
};

} // namespace Tarn::HOSTS
