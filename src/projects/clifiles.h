#pragma once

// The console files in data/cli that the command-line tool reads: projects_data.bat, which picks a
// project (by number, domain, webhost or the current folder) and sets its variables, and one start
// file start_<webhost>.bat per listed domain with a start command. Text in UTF-8 without a byte-order
// mark, every line ended by CR LF; only the paths in them are the system's own.

#include <QString>
#include <vector>

namespace Tarn::AssocArrays {
class TAssoc;
} // namespace Tarn::AssocArrays

namespace Tarn::Projects {

// A record of App['domains'] with its key.
struct TDomainEntry
{
    QString key;
    AssocArrays::TAssoc *record;
};

// data/cli/projects_data.bat and data/cli/projects_data.bat.tmp.
QString ProjectsDataPath();

// Deletes the old projects_data.bat and its temporary file; false after the reported failure.
bool DeleteProjectsData();

// Writes the start files and projects_data.bat (through its temporary file) for the completed domains,
// every record of App['domains'] in natural order of the keys; false after the reported failure that
// ended the writing. Refills the listed domains' envs. Main thread.
[[nodiscard]] bool WriteConsoleFiles(const std::vector<TDomainEntry> &domains);

} // namespace Tarn::Projects
