#include "benchonce.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// The one round of the test run fails it when a benchmark gave up with an error.
class TErrorCountingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            errors += run.error_occurred ? 1 : 0;
        }
        ConsoleReporter::ReportRuns(reports);
    }

    int errors = 0;
};

} // namespace

// The application lives on main's stack: a function-local static one is destroyed at exit after Qt's
// own thread storage and crashes there.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    int errors = 0;
    if (Tarn::Bench::Once()) {
        TErrorCountingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        errors = reporter.errors;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return errors == 0 ? 0 : 1;
}
