#include "app/crash.h"
#include "app/program.h"

#include <QApplication>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], Tarn::CrashBoxOption) == 0) {
        return Tarn::ShowCrashBox(QString::fromLocal8Bit(argv[2]));
    }
    Tarn::InstallCrashReporting();
    return Tarn::RunProgram();
}
