/*
 * Times TMemIniFile on a generated settings file in three ways: constructing it from the file,
 * constructing it and reading every key, and changing one key and writing the file back. Each
 * benchmark makes its own temporary directory and holds it to the end of the function, so the file
 * is there for all rounds. The first two build a new object in every round, while the third keeps
 * one and times the update alone.
 */
#include "core/meminifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using Tarn::TMemIniFile;

namespace {

// A settings file of 2,000 lines: 100 sections of 18 keys, each with its header and blank lines.
QString MakeFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("settings.ini");
    QByteArray text;
    // A section takes 21 lines: the header, a blank line, 18 keys and another blank line.
    for (int s = 0; s < 100; ++s) {
        text += "[section_" + QByteArray::number(s) + "]\r\n\r\n";
        for (int k = 0; k < 18; ++k) {
            text += "key_" + QByteArray::number(k) + " = value of key " + QByteArray::number(k) +
                    " in section " + QByteArray::number(s) + "\r\n";
        }
        text += "\r\n";
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    // QFile buffers what it is given; its destructor closes the file on return and so flushes the
    // text before a caller opens the path.
    return path;
}

void BM_IniLoad2000Lines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = MakeFile(dir);
    for (auto _ : state) {
        TMemIniFile ini(path);
        benchmark::DoNotOptimize(ini.Modified());
    }
}
BENCHMARK(BM_IniLoad2000Lines)->Unit(benchmark::kMicrosecond);

void BM_IniLoadAndReadEveryKey(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = MakeFile(dir);
    const QString section = QStringLiteral("section_%1");
    const QString key = QStringLiteral("key_%1");
    for (auto _ : state) {
        TMemIniFile ini(path);
        for (int s = 0; s < 100; ++s) {
            for (int k = 0; k < 18; ++k) {
                // 1,800 reads a round. The names are put together by arg() within the measured
                // time, so the figure includes that cost too.
                benchmark::DoNotOptimize(ini.ReadString(section.arg(s), key.arg(k), QString()));
            }
        }
    }
}
BENCHMARK(BM_IniLoadAndReadEveryKey)->Unit(benchmark::kMicrosecond);

void BM_IniUpdateFile2000Lines(benchmark::State &state)
{
    QTemporaryDir dir;
    TMemIniFile ini(MakeFile(dir));
    for (auto _ : state) {
        // Both the section and the key are in the generated file, so this replaces a value and the
        // file does not grow from round to round.
        ini.WriteString("section_50", "key_5", "changed");
        ini.UpdateFile();
    }
}
BENCHMARK(BM_IniUpdateFile2000Lines)->Unit(benchmark::kMicrosecond);

} // namespace
