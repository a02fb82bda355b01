/*
 * Reads, writes and copies whole files and folder trees, reporting failure by return value. The
 * text and executable variants build on the byte functions, and the tree copy works by recursion
 * over paths relative to its root.
 */
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tarn::Testing {

namespace {

// The relative path is carried down so that skipped can be matched at any depth: for the entry c
// in a/b the name tested is a/b/c. The first failure ends the whole copy and leaves what was
// already copied. Neither link nor copy replaces an existing file, so a target that already holds
// one of the names fails.
bool CopyBelow(const QString &from, const QString &to, const QString &relative, const QStringList &skipped)
{
    const QString target = relative.isEmpty() ? to : to + u'/' + relative;
    if (!QDir().mkpath(target)) {
        return false;
    }
    const QString source = relative.isEmpty() ? from : from + u'/' + relative;
    for (const QFileInfo &entry :
         QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString name = relative.isEmpty() ? entry.fileName() : relative + u'/' + entry.fileName();
        if (skipped.contains(name)) {
            continue;
        }
        // A link stays a link: a module's bin/ may name a server of the system that way.
        const bool copied = entry.isSymLink() ? QFile::link(entry.symLinkTarget(), to + u'/' + name)
                            : entry.isDir()   ? CopyBelow(from, to, name, skipped)
                                              : QFile::copy(entry.filePath(), to + u'/' + name);
        if (!copied) {
            return false;
        }
    }
    return true;
}

} // namespace

QByteArray ReadBytes(const QString &path, const QByteArray &unreadable)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : unreadable;
}

QString ReadText(const QString &path)
{
    return QString::fromUtf8(ReadBytes(path));
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The folder has to exist before the open, and a short write counts as failure.
    return QDir().mkpath(QFileInfo(path).absolutePath()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool WriteExecutable(const QString &path, const QByteArray &bytes)
{
    return WriteBytes(path, bytes) && QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

bool CopyTree(const QString &from, const QString &to, const QStringList &skipped)
{
    return CopyBelow(from, to, QString(), skipped);
}

} // namespace Tarn::Testing
