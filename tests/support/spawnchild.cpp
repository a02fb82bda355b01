#include "spawnchild.h"

#include <spawn.h>
#include <vector>

namespace Tarn::Testing {

pid_t Spawn(const QStringList &arguments, const QStringList &environment)
{
    if (arguments.isEmpty()) {
        return -1;
    }
    std::vector<QByteArray> bytes;
    for (const QString &text : arguments + environment) {
        bytes.push_back(text.toLocal8Bit());
    }
    std::vector<char *> argv;
    std::vector<char *> envp;
    for (qsizetype i = 0; i < qsizetype(bytes.size()); ++i) {
        (i < arguments.size() ? argv : envp).push_back(bytes[size_t(i)].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

} // namespace Tarn::Testing
