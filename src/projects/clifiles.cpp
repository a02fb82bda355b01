#include "projects/clifiles.h"

#include "catalogue/catalogfolders.h"
#include "catalogue/placeholders.h"
#include "core/assocarrays.h"
#include "core/filepool.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/sort.h"
#include "core/tempcopy.h"
#include "core/valuesyntax.h"
#include "platform/syserror.h"
#include "projects/projectfile.h"
#include "runtime/lang.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Tarn::Projects {
namespace {

const QString CrLf = QStringLiteral("\r\n");
// Sections of projects_data.bat made in a row by one task.
constexpr qsizetype SectionsPerRun = 256;
// Domains read, or their selector and menu lines made, in a row by one task: each costs a few
// microseconds, and fewer than a run's worth are not worth waking another thread for.
constexpr qsizetype DomainsPerRun = 4096;
// The folders of CVN_PROJECT_PATH go in front of PATH, so they form a PATH list.
const QChar PathListEnd = u':';

QString CliDir()
{
    return root_dir + QStringLiteral("/data/cli");
}

// By literal name: a pass reads a dozen values of each of hundreds of records.
template <std::size_t N> QString Text(TAssoc &record, const char (&key)[N])
{
    return record[key].Val().ToString();
}

// Why file work failed, for the report on the main thread; none when it did not.
struct TFileFailure
{
    QString obj;
    QString msg;
    const char *descr = nullptr;
};

// The language keys of the failures that one step tells apart from the others.
constexpr char NotDeleted[] = "err_failed_del_tmp_file";
constexpr char NotRenamed[] = "err_failed_rename_tmp_file";

// False after the report of failure.
bool Reported(const TFileFailure &failure)
{
    if (failure.descr == nullptr)
        return true;
    Log::ErrLog(QString(), QString(), failure.obj, failure.msg, Lang(failure.descr));
    return false;
}

// Deletes path when it exists. Any thread.
TFileFailure RemoveFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo::exists(path) || file.remove())
        return {};
    return {path, file.errorString(), NotDeleted};
}

bool DeleteFile(const QString &path)
{
    return Reported(RemoveFile(path));
}

QString SetLine(const QString &name, const QString &value)
{
    return QStringLiteral("set \"") + name + u'=' + value + u'"';
}

QByteArray Lines(const QStringList &lines)
{
    // projects_data.bat has a dozen lines per domain: one buffer of the size the lines take in UTF-8
    // when they are ASCII, as they mostly are, and no text of the whole in UTF-16 before it.
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + CrLf.size();
    QByteArray bytes;
    bytes.reserve(size);
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

// Replaces path whole through a temporary copy beside it: readers see the old file or the complete new
// one. Failures name path + ".tmp" as the temporary file. Nothing is forced to the disk: the files are
// rebuilt at every start, and a pass that runs at a module start rewrites one start file per domain. Any
// thread.
template <typename Bytes>
TFileFailure SaveThroughTemporary(const QString &path, const Bytes &bytes, const ReplaceOptions &options)
{
    const ReplaceResult result = ReplaceWhole(QFile::encodeName(path), bytes, options);
    if (result.Ok())
        return {};
    return {path + QStringLiteral(".tmp"), Platform::SystemErrorMessage(result.error),
            result.step == ReplaceStep::Rename ? NotRenamed : "err_failed_save_tmp_file"};
}

// The old start file is replaced in one step, not deleted first: a console that takes on the project
// meanwhile finds the old command or the new one, never none. What keeps the old file from being
// replaced is reported as what keeps it from being deleted. Any thread.
TFileFailure ReplaceStartFile(const QString &path, const QByteArray &bytes)
{
    const TFileFailure failure = SaveThroughTemporary(path, bytes, {.newMode = 0644});
    if (failure.descr != NotRenamed)
        return failure;
    return {path, failure.msg, NotDeleted};
}

// A domain the pass lists, with its record, the record's variables and the values the pass reads often.
// A listed domain with what the main thread reads of its record, read in one visit: at a hundred
// thousand records each visit of one costs a walk through memory that no cache holds.
struct TListed
{
    QString key;
    TAssoc *record;
    TAssoc *envs;
    QString baseDir;
    QString webhost;
    QString webRoot;
    QString projectRoot;
    QString startCommand; // app_start_command
    bool primary;         // primary_domain
};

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
    const Catalogue::TFixedNames names(Catalogue::FixedNamePath(baseDir, QStringLiteral(".cvn")));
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

// One listed domain's section of projects_data.bat, made on the pool: its lines, what it reports once
// the main thread writes it, and whether it is complete.
struct TSection
{
    QStringList lines; // while it is made
    QByteArray text;   // the lines once it is complete
    QList<std::function<void()>> reports;
    bool complete = false;
    std::exception_ptr unexpected;
};

// Any thread: reads the record and the facts, and fills envs, which only this section touches.
bool AddEnvLines(TAssoc &record, TAssoc &envs, TProjectFacts &facts, TSection &section)
{
    if (facts.envFile.isEmpty())
        return true;
    if (facts.unexpected)
        std::rethrow_exception(facts.unexpected);
    if (!facts.env) {
        section.reports << [failure = TFileFailure{facts.envFile, facts.envError, "err_reading_env_file"}] {
            Reported(failure);
        };
        return false;
    }
    const QString realhost = Text(record, "realhost");
    QStringList names;
    facts.env->ReadSection(realhost, names);
    for (const QString &name : names) {
        const QString upper = name.toUpper();
        if (envs.IsSet(upper))
            continue;
        const QString value = facts.env->ReadString(realhost, name, QString());
        // The quoted assignment would end early and the rest of the line would run as a command.
        if (!IsConsoleSafe(upper) || !IsConsoleSafe(value)) {
            section.reports << [file = facts.envFile, upper] {
                Log::ErrLog(QString(), QString(), file,
                            upper + QStringLiteral(": ") + Lang("err_invalid_param_value"),
                            Lang("err_reading_env_file"));
            };
            continue;
        }
        envs.Add(upper, value);
        section.lines << SetLine(upper, value);
    }
    return true;
}

QString FolderList(const TListed &domain, const TProjectFacts &facts)
{
    const QString &projectRoot = domain.projectRoot;
    const QString &webRoot = domain.webRoot;
    const QString &baseDir = domain.baseDir;
    QString list = projectRoot + PathListEnd;
    if (webRoot != projectRoot)
        list.prepend(webRoot + PathListEnd);
    if (baseDir != projectRoot && baseDir != webRoot)
        list.prepend(baseDir + PathListEnd);
    if (!facts.binDir.isEmpty())
        list.prepend(facts.binDir + PathListEnd);
    return list;
}

void MakeSection(const TListed &domain, TProjectFacts &facts, TSection &section)
{
    TAssoc &record = *domain.record;
    const QString &webhost = domain.webhost;
    section.lines << u':' + webhost;
    if (!AddEnvLines(record, *domain.envs, facts, section))
        return;
    QStringList components;
    QString marked;
    const TAssoc &modules = ChildOrEmpty(record, "host_modules");
    for (const Variant &index : modules.IntAscKeys()) {
        const QString name = modules.Child(index)->Val().ToString();
        components << name;
        marked += u':' + name + u':';
    }
    auto set = [&](const char *name, const QString &value) {
        section.lines << SetLine(QLatin1String(name), value);
    };
    set("CVN_PROJECT_ENV", components.join(u' '));
    set("CVN_PROJECT_ENV_", marked);
    set("CVN_PROJECT_PATH", FolderList(domain, facts));
    set("CVN_PROJECT_TITLE", domain.key);
    set("CVN_PROJECT_WEBHOST", webhost);
    set("CVN_TMP_CODEPAGE", Text(record, "terminal_codepage"));
    set("CVN_PROJECT_DIR", domain.projectRoot);
    section.lines << QStringLiteral("goto end");
    section.text = Lines(std::exchange(section.lines, {}));
    section.complete = true;
}

class TConsoleFiles
{
public:
    bool Write(const std::vector<TDomainEntry> &domains);

private:
    void LearnFacts(const QList<TListed> &listed);
    std::vector<std::future<TFileFailure>> WriteStartFiles(const QList<TListed> &listed);
    void MakeSections(const QList<TListed> &listed, std::vector<TSection> &sections);

    TFilePool fPool;
    std::map<QString, TProjectFacts> fFacts;
};

// The facts of the listed domains' folders, learnt side by side: a few reads of one folder each, and a
// pass meets hundreds of folders.
void TConsoleFiles::LearnFacts(const QList<TListed> &listed)
{
    for (const TListed &domain : listed)
        fFacts.try_emplace(domain.baseDir);
    for (auto &entry : fFacts)
        fPool.Run(qsizetype(fFacts.size()), [&entry] { entry.second = FactsOf(entry.first); });
    fPool.WaitForDone();
}

// The start files of the listed domains with a start command, each written on the pool while the main
// thread goes on: one per domain, and a pass may rewrite hundreds. What each one met, by domain; no
// future for a domain without a start command.
std::vector<std::future<TFileFailure>> TConsoleFiles::WriteStartFiles(const QList<TListed> &listed)
{
    QList<qsizetype> withCommand;
    for (qsizetype i = 0; i < listed.size(); ++i)
        if (!listed[i].startCommand.isEmpty())
            withCommand << i;
    std::vector<std::future<TFileFailure>> written(std::size_t(listed.size()));
    for (const qsizetype i : withCommand) {
        const QString path =
            CliDir() + QStringLiteral("/start_") + listed[i].webhost + QStringLiteral(".bat");
        const QString command =
            Env::Cfg(listed[i].key, QStringLiteral("/"), listed[i].startCommand, false, false);
        written[std::size_t(i)] =
            fPool.Submit(withCommand.size(), [path, bytes = Lines({QStringLiteral("@echo off"), command})] {
                return ReplaceStartFile(path, bytes);
            });
    }
    return written;
}

// The sections, made on the pool while the main thread goes on: the domains of one folder share its
// facts, so one task makes the sections of a run of them in order, and stops where one of them is not
// complete. A folder of thousands of domains is cut into several runs.
void TConsoleFiles::MakeSections(const QList<TListed> &listed, std::vector<TSection> &sections)
{
    struct TRun
    {
        TProjectFacts *facts;
        QList<qsizetype> indexes;
    };
    std::vector<TRun> runs;
    QHash<TProjectFacts *, std::size_t> openRun;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        TProjectFacts *facts = &fFacts.at(listed[i].baseDir);
        const auto open = openRun.constFind(facts);
        if (open == openRun.cend() || runs[*open].indexes.size() >= SectionsPerRun) {
            openRun.insert(facts, runs.size());
            runs.push_back({facts, {}});
        }
        runs[openRun.value(facts)].indexes << i;
    }
    for (TRun &run : runs) {
        fPool.Run(qsizetype(runs.size()),
                  [&listed, &sections, facts = run.facts, indexes = std::move(run.indexes)] {
                      for (const qsizetype i : indexes) {
                          TSection &section = sections[std::size_t(i)];
                          try {
                              MakeSection(listed[i], *facts, section);
                          } catch (...) {
                              // Raised where the main thread meets the domain.
                              section.unexpected = std::current_exception();
                          }
                          if (!section.complete)
                              return;
                      }
                  });
    }
}

// The writing ended before the listed domain first: the variables of those after it, made ahead, are
// taken back, as the pass found them. False.
bool Unmade(const QList<TListed> &listed, qsizetype first)
{
    for (qsizetype i = first; i < listed.size(); ++i)
        listed[i].envs->Clear();
    return false;
}

// The enabled domains that are not defected, with what the pass reads of them, read side by side in runs:
// a run touches only its own records. Raises what reading the first failing one raised.
QList<TListed> ListedDomains(const std::vector<TDomainEntry> &domains)
{
    const qsizetype count = qsizetype(domains.size());
    const qsizetype runs = (count + DomainsPerRun - 1) / DomainsPerRun;
    std::vector<QList<TListed>> found(static_cast<std::size_t>(runs));
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(runs));
    TFilePool::Share(runs, [&](qsizetype run) {
        try {
            for (qsizetype i = run * DomainsPerRun; i < std::min(count, (run + 1) * DomainsPerRun); ++i) {
                const TDomainEntry &domain = domains[std::size_t(i)];
                TAssoc &record = *domain.record;
                if (Utils::IsTrueValue(record["project_enabled"].Val()) &&
                    !Utils::IsTrueValue(record["defected"].Val()))
                    found[std::size_t(run)].append({domain.key, &record, &record["envs"],
                                                    Text(record, "base_dir"), Text(record, "webhost"),
                                                    Text(record, "web_root"), Text(record, "project_root"),
                                                    Text(record, "app_start_command"),
                                                    Utils::IsTrueValue(record["primary_domain"].Val())});
            }
        } catch (...) {
            failures[std::size_t(run)] = std::current_exception();
        }
    });
    QList<TListed> listed;
    listed.reserve(count);
    for (qsizetype run = 0; run < runs; ++run) {
        if (failures[std::size_t(run)])
            std::rethrow_exception(failures[std::size_t(run)]);
        listed.append(std::move(found[std::size_t(run)]));
    }
    return listed;
}

// What projects_data.bat picks a run of listed domains by: the selectors by number, domain and webhost,
// and the lines of the menu.
struct TPickLines
{
    QByteArray selectors;
    QByteArray menu;
};

// Made side by side in runs: three lines or four per domain.
std::vector<TPickLines> PickLines(const QList<TListed> &listed)
{
    const qsizetype runs = (listed.size() + DomainsPerRun - 1) / DomainsPerRun;
    std::vector<TPickLines> made(static_cast<std::size_t>(runs));
    TFilePool::Share(runs, [&](qsizetype run) {
        QStringList selectors;
        QStringList menu;
        for (qsizetype i = run * DomainsPerRun; i < std::min(listed.size(), (run + 1) * DomainsPerRun); ++i) {
            const QString &key = listed[i].key;
            const QString &webhost = listed[i].webhost;
            const QString number = QString::number(i + 1);
            selectors << QStringLiteral("if \"%2\"==\"") + number + QStringLiteral("\" goto ") + webhost;
            selectors << QStringLiteral("if /i \"%2\"==\"") + key + QStringLiteral("\" goto ") + webhost;
            if (webhost != key)
                selectors << QStringLiteral("if /i \"%2\"==\"") + webhost + QStringLiteral("\" goto ") +
                                 webhost;
            menu << QStringLiteral("echo ") + number + QStringLiteral(". ") + key;
        }
        made[std::size_t(run)] = {Lines(selectors), Lines(menu)};
    });
    return made;
}

// What one piece of projects_data.bat takes from the sections at least, unless they end before.
constexpr qsizetype SectionsPieceSize = 1024 * 1024;

// The texts of head, those of the sections in order and end, a piece at a time for ReplaceWhole: the
// lines of a hundred thousand domains fill tens of megabytes, which a file made whole held twice. The
// sections are left without their texts.
std::function<QByteArray()> InPieces(std::vector<QByteArray> head, std::vector<TSection> &sections,
                                     QByteArray end)
{
    return [head = std::move(head), &sections, end = std::move(end), nextHead = std::size_t(0),
            next = std::size_t(0)]() mutable {
        while (nextHead < head.size()) {
            if (QByteArray piece = std::exchange(head[nextHead++], {}); !piece.isEmpty())
                return piece;
        }
        QByteArray piece;
        piece.reserve(SectionsPieceSize);
        while (next < sections.size() && piece.size() < SectionsPieceSize)
            piece += std::exchange(sections[next++].text, {});
        return piece.isEmpty() ? std::exchange(end, {}) : piece;
    };
}

bool TConsoleFiles::Write(const std::vector<TDomainEntry> &domains)
{
    const QList<TListed> listed = ListedDomains(domains);
    LearnFacts(listed);
    // The first listed domain that uses a folder owns it, unless a later primary domain takes it over.
    QHash<QString, const TListed *> folderOwner;
    for (const TListed &domain : listed) {
        for (const QString &path : {domain.webRoot, domain.projectRoot}) {
            if (domain.primary || !folderOwner.contains(path))
                folderOwner.insert(path, &domain);
        }
    }
    QStringList folders = folderOwner.keys();
    std::vector<std::future<TFileFailure>> startFiles;
    std::vector<TSection> sections(std::size_t(listed.size()));
    // The pool's tasks use what this function holds, also when it raises.
    const struct TWaitForPool
    {
        TFilePool &pool;
        ~TWaitForPool() { pool.WaitForDone(); }
    } waitForPool{fPool};
    // Sorted on the pool, first, while the main thread puts the list of projects together.
    std::future<void> sorted = fPool.Submit(folders.size(), [&folders] {
        std::stable_sort(folders.begin(), folders.end(),
                         [](const QString &a, const QString &b) { return NaturalLess(a, b); });
    });
    startFiles = WriteStartFiles(listed);
    MakeSections(listed, sections);

    const std::vector<TPickLines> picks = PickLines(listed);
    sorted.get();
    QStringList lines{QStringLiteral(":cvnselectors")};
    for (const QString &folder : folders)
        lines << QStringLiteral("if /i \"%2\"==\"auto\" if /i \"%cd%\"==\"") + folder +
                     QStringLiteral("\" goto ") + folderOwner[folder]->webhost;
    std::vector<QByteArray> head{Lines(lines)};
    for (const TPickLines &pick : picks)
        head.push_back(pick.selectors);
    lines = {QStringLiteral("if \"%1\"==\"selected\" goto end"), QStringLiteral(":cvnprojects"),
             QStringLiteral("echo:")};
    if (listed.isEmpty()) {
        lines << QStringLiteral("echo ") + Lang("projects_list_empty") << QStringLiteral("goto end");
        head.push_back(Lines(lines));
    } else {
        lines << QStringLiteral("echo ") + Lang("projects_list") + u':' << QStringLiteral("echo:");
        head.push_back(Lines(lines));
        for (const TPickLines &pick : picks)
            head.push_back(pick.menu);
        head.push_back(Lines(
            {QStringLiteral("echo:"),
             QStringLiteral("set /p CVN_PROJECT_NUMBER=") + Lang("projects_select") + QStringLiteral(": "),
             QStringLiteral("call :cvnselectors select %CVN_PROJECT_NUMBER%"), QStringLiteral("goto end")}));
    }

    fPool.WaitForDone();
    for (qsizetype i = 0; i < listed.size(); ++i) {
        std::future<TFileFailure> &startFile = startFiles[std::size_t(i)];
        TSection &section = sections[std::size_t(i)];
        if (startFile.valid() && !Reported(startFile.get()))
            return Unmade(listed, i);
        for (const std::function<void()> &report : section.reports)
            report();
        if (section.unexpected) {
            Unmade(listed, i + 1);
            std::rethrow_exception(section.unexpected);
        }
        if (!section.complete)
            return Unmade(listed, i + 1);
    }
    const std::function<QByteArray()> pieces =
        InPieces(std::move(head), sections, Lines({QStringLiteral(":end"), QStringLiteral("exit /b 0")}));
    // Project variables may hold secrets, so the file is the owner's alone.
    return Reported(SaveThroughTemporary(ProjectsDataPath(), pieces, {.mode = 0600}));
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

bool WriteConsoleFiles(const std::vector<TDomainEntry> &domains)
{
    return TConsoleFiles().Write(domains);
}

} // namespace Tarn::Projects
