#pragma once

// Permission checks must meet a refusal. Tests run as root in CI, and root is refused nothing, so
// there the code under test runs in a child process as the user "nobody"; as any other user it runs
// in place.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tarn::Testing {

inline constexpr uid_t kNobody = 65534;

// Hands the tree at path to the user when running as root.
inline void GiveToUser(const QString &path, uid_t user, gid_t group)
{
    if (geteuid() != 0) {
        return;
    }
    ASSERT_EQ(lchown(QFile::encodeName(path).constData(), user, group), 0) << path.toStdString();
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        ASSERT_EQ(lchown(QFile::encodeName(entry).constData(), user, group), 0) << entry.toStdString();
    }
}

// Hands the tree at path to "nobody" when running as root, so the child may change it.
inline void GiveToUnprivileged(const QString &path)
{
    GiveToUser(path, kNobody, kNobody);
}

// Runs fn as an unprivileged user and returns the text it returned.
inline QString RunUnprivileged(const std::function<QString()> &fn)
{
    if (geteuid() != 0) {
        return fn();
    }
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        close(channel[0]);
        close(channel[1]);
        return {};
    }
    if (child == 0) {
        close(channel[0]);
        int status = 1;
        if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
            setresuid(kNobody, kNobody, kNobody) == 0) {
            const QByteArray result = fn().toUtf8();
            status =
                write(channel[1], result.constData(), static_cast<size_t>(result.size())) == result.size()
                    ? 0
                    : 1;
        }
        _exit(status);
    }
    close(channel[1]);
    QByteArray result;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<qsizetype>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged child failed";
    return QString::fromUtf8(result);
}

} // namespace Tarn::Testing
