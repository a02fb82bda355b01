#include "app/crash.h"
#include "app/program.h"
#include "platform/heap.h"

#include <QApplication>
#include <cstring>

namespace {

// Start-up at a few hundred projects touches about 20 MiB of fresh heap; modules' starts more.
constexpr std::size_t HeapReserve = 128 * 1024 * 1024;

} // namespace

int main(int argc, char **argv)
{
    Tarn::Platform::ReserveHugePageHeap(HeapReserve);
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], Tarn::CrashBoxOption) == 0) {
        return Tarn::AfterCrash(QByteArray(argv[2]).toLongLong(), QString::fromLocal8Bit(argv[3]));
    }
    Tarn::InstallCrashReporting();
    return Tarn::RunProgram();
}
