#include "projects/clifiles.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/sort.h"
#include "core/valuesyntax.h"
#include "platform/syserror.h"
#include "projects/projectfile.h"
#include "runtime/lang.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>

namespace Tarn::Init {
namespace {

const QString CrLf = QStringLiteral("\r\n");
// The folders of CVN_PROJECT_PATH go in front of PATH, so they form a PATH list.
const QChar PathListEnd = u':';

QString CliDir()
{
    return root_dir + QStringLiteral("/data/cli");
}

QString Text(TAssoc &record, const char *key)
{
    return record[key].Val().ToString();
}

void ReportFailure(const QString &obj, const QString &msg, const char *descr)
{
    Log::ErrLog(QString(), QString(), obj, msg, Lang(descr));
}

// Deletes path when it exists; false after the report when that fails.
bool DeleteFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo::exists(path) || file.remove())
        return true;
    ReportFailure(path, file.errorString(), "err_failed_del_tmp_file");
    return false;
}

QString SetLine(const QString &name, const QString &value)
{
    return QStringLiteral("set \"") + name + u'=' + value + u'"';
}

QByteArray Lines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + CrLf;
    return text.toUtf8();
}

// Writes path + ".tmp" whole, then moves it to path, which the pass has deleted: readers see no file
// or the complete one. Nothing is forced to the disk: the files are rebuilt at every start, and a pass
// that runs at a module start rewrites one start file per domain. False after the report.
bool SaveThroughTemporary(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate, permissions) &&
                         file.write(bytes) == bytes.size() && file.flush();
    if (!written) {
        ReportFailure(temporary, file.errorString(), "err_failed_save_tmp_file");
        return false;
    }
    file.close();
    // One step that replaces the old file: a reader sees the old one or the new one, never none.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ReportFailure(temporary, Platform::SystemErrorMessage(errno), "err_failed_rename_tmp_file");
    return false;
}

// What a pass learns once per project folder: whether .cvn/bin exists and the parsed env.ini.
struct TProjectFacts
{
    QString binDir;                   // empty when the folder does not exist
    QString envFile;                  // empty when the file does not exist
    std::unique_ptr<TMemIniFile> env; // the parsed envFile
    QString envError;                 // why envFile could not be parsed
    std::exception_ptr unexpected;    // what else parsing raised, for the pass to raise
};

// Reads only the project's folder, on any thread.
TProjectFacts FactsOf(const QString &baseDir)
{
    TProjectFacts facts;
    const TFixedNames names(FixedNamePath(baseDir, QStringLiteral(".cvn")));
    const QString bin = QStringLiteral("bin");
    if (names.Has(bin) && QFileInfo(names.Path(bin)).isDir())
        facts.binDir = names.Path(bin);
    const QString env = QStringLiteral("env.ini");
    if (names.Has(env) && QFileInfo(names.Path(env)).isFile()) {
        facts.envFile = names.Path(env);
        try {
            facts.env = std::make_unique<TMemIniFile>(facts.envFile);
        } catch (const EError &e) {
            facts.envError = e.Message();
        } catch (...) {
            // Nothing may leave a pool task; the pass raises it where it meets the domain.
            facts.unexpected = std::current_exception();
        }
    }
    return facts;
}

class TConsoleFiles
{
public:
    bool Write();

private:
    void LearnFacts(TAssoc &domains, const QStringList &listed);
    bool AddSection(const QString &key, TAssoc &record);
    bool AddEnvLines(TAssoc &record, TProjectFacts &facts);
    bool WriteStartFile(const QString &key, TAssoc &record);
    QString FolderList(TAssoc &record, const TProjectFacts &facts);

    std::map<QString, TProjectFacts> fFacts;
    QStringList fLines;
};

// The facts of the listed domains' folders, learnt side by side: a few reads of one folder each, and a
// pass meets hundreds of folders.
void TConsoleFiles::LearnFacts(TAssoc &domains, const QStringList &listed)
{
    for (const QString &key : listed)
        fFacts.try_emplace(Text(domains[key], "base_dir"));
    TFilePool pool;
    for (auto &entry : fFacts)
        pool.Run(qsizetype(fFacts.size()), [&entry] { entry.second = FactsOf(entry.first); });
    pool.waitForDone();
}

bool TConsoleFiles::AddEnvLines(TAssoc &record, TProjectFacts &facts)
{
    if (facts.envFile.isEmpty())
        return true;
    if (facts.unexpected)
        std::rethrow_exception(facts.unexpected);
    if (!facts.env) {
        ReportFailure(facts.envFile, facts.envError, "err_reading_env_file");
        return false;
    }
    const QString section = Text(record, "realhost");
    TAssoc &envs = record["envs"];
    QStringList names;
    facts.env->ReadSection(section, names);
    for (const QString &name : names) {
        const QString upper = name.toUpper();
        if (envs.IsSet(upper))
            continue;
        const QString value = facts.env->ReadString(section, name, QString());
        // The quoted assignment would end early and the rest of the line would run as a command.
        if (!IsConsoleSafe(upper) || !IsConsoleSafe(value)) {
            Log::ErrLog(QString(), QString(), facts.envFile,
                        upper + QStringLiteral(": ") + Lang("err_invalid_param_value"),
                        Lang("err_reading_env_file"));
            continue;
        }
        envs.Add(upper, value);
        fLines << SetLine(upper, value);
    }
    return true;
}

QString TConsoleFiles::FolderList(TAssoc &record, const TProjectFacts &facts)
{
    const QString projectRoot = Text(record, "project_root");
    const QString webRoot = Text(record, "web_root");
    const QString baseDir = Text(record, "base_dir");
    QString list = projectRoot + PathListEnd;
    if (webRoot != projectRoot)
        list.prepend(webRoot + PathListEnd);
    if (baseDir != projectRoot && baseDir != webRoot)
        list.prepend(baseDir + PathListEnd);
    if (!facts.binDir.isEmpty())
        list.prepend(facts.binDir + PathListEnd);
    return list;
}

bool TConsoleFiles::AddSection(const QString &key, TAssoc &record)
{
    TProjectFacts &facts = fFacts.at(Text(record, "base_dir"));
    const QString webhost = Text(record, "webhost");
    fLines << u':' + webhost;
    if (!AddEnvLines(record, facts))
        return false;
    QStringList components;
    QString marked;
    TAssoc &modules = record["host_modules"];
    for (const Variant &index : modules.IntAscKeys()) {
        const QString name = modules[index].Val().ToString();
        components << name;
        marked += u':' + name + u':';
    }
    auto set = [&](const char *name, const QString &value) { fLines << SetLine(QLatin1String(name), value); };
    set("CVN_PROJECT_ENV", components.join(u' '));
    set("CVN_PROJECT_ENV_", marked);
    set("CVN_PROJECT_PATH", FolderList(record, facts));
    set("CVN_PROJECT_TITLE", key);
    set("CVN_PROJECT_WEBHOST", webhost);
    set("CVN_TMP_CODEPAGE", Text(record, "terminal_codepage"));
    set("CVN_PROJECT_DIR", Text(record, "project_root"));
    fLines << QStringLiteral("goto end");
    return true;
}

bool TConsoleFiles::WriteStartFile(const QString &key, TAssoc &record)
{
    const QString path =
        CliDir() + QStringLiteral("/start_") + Text(record, "webhost") + QStringLiteral(".bat");
    if (!DeleteFile(path))
        return false;
    const QString command =
        Env::Cfg(key, QStringLiteral("/"), Text(record, "app_start_command"), false, false);
    return SaveThroughTemporary(path, Lines({QStringLiteral("@echo off"), command}),
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
}

bool TConsoleFiles::Write()
{
    TAssoc &domains = (*App)["domains"];
    QStringList listed;
    for (const Variant &key : domains.AscKeys()) {
        TAssoc &record = domains[key];
        if (Utils::IsTrueValue(record["project_enabled"].Val()) &&
            !Utils::IsTrueValue(record["defected"].Val()))
            listed << key.ToString();
    }

    LearnFacts(domains, listed);
    // The first listed domain that uses a folder owns it, unless a later primary domain takes it over.
    QHash<QString, QString> folderOwner;
    for (const QString &key : listed) {
        TAssoc &record = domains[key];
        for (const char *folder : {"web_root", "project_root"}) {
            const QString path = Text(record, folder);
            if (!folderOwner.contains(path) || Utils::IsTrueValue(record["primary_domain"].Val()))
                folderOwner.insert(path, key);
        }
    }
    QStringList folders = folderOwner.keys();
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QString &a, const QString &b) { return NaturalLess(a, b); });

    fLines = QStringList{QStringLiteral(":cvnselectors")};
    for (const QString &folder : folders)
        fLines << QStringLiteral("if /i \"%2\"==\"auto\" if /i \"%cd%\"==\"") + folder +
                      QStringLiteral("\" goto ") + Text(domains[folderOwner[folder]], "webhost");
    QStringList projects;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QString &key = listed[i];
        const QString webhost = Text(domains[key], "webhost");
        const QString number = QString::number(i + 1);
        fLines << QStringLiteral("if \"%2\"==\"") + number + QStringLiteral("\" goto ") + webhost;
        fLines << QStringLiteral("if /i \"%2\"==\"") + key + QStringLiteral("\" goto ") + webhost;
        if (webhost != key)
            fLines << QStringLiteral("if /i \"%2\"==\"") + webhost + QStringLiteral("\" goto ") + webhost;
        projects << QStringLiteral("echo ") + number + QStringLiteral(". ") + key;
    }
    fLines << QStringLiteral("if \"%1\"==\"selected\" goto end");
    fLines << QStringLiteral(":cvnprojects") << QStringLiteral("echo:");
    if (projects.isEmpty()) {
        fLines << QStringLiteral("echo ") + Lang("projects_list_empty") << QStringLiteral("goto end");
    } else {
        fLines << QStringLiteral("echo ") + Lang("projects_list") + u':' << QStringLiteral("echo:");
        fLines << projects << QStringLiteral("echo:");
        fLines << QStringLiteral("set /p CVN_PROJECT_NUMBER=") + Lang("projects_select") +
                      QStringLiteral(": ");
        fLines << QStringLiteral("call :cvnselectors select %CVN_PROJECT_NUMBER%")
               << QStringLiteral("goto end");
    }

    for (const QString &key : listed) {
        TAssoc &record = domains[key];
        if (!Text(record, "app_start_command").isEmpty() && !WriteStartFile(key, record))
            return false;
        if (!AddSection(key, record))
            return false;
    }
    fLines << QStringLiteral(":end") << QStringLiteral("exit /b 0");
    // Project variables may hold secrets, so the file is the owner's alone.
    return SaveThroughTemporary(ProjectsDataPath(), Lines(fLines),
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

QString ProjectsDataPath()
{
    return CliDir() + QStringLiteral("/projects_data.bat");
}

bool DeleteProjectsData()
{
    return DeleteFile(ProjectsDataPath()) && DeleteFile(ProjectsDataPath() + QStringLiteral(".tmp"));
}

bool WriteConsoleFiles()
{
    return TConsoleFiles().Write();
}

} // namespace Tarn::Init
