/*
 * Keeps the certificates of a module and of its project domains in step with their names,
 * addresses and the root certificate. MakeModuleCertificate has to run first: it sees to the root
 * files and puts the root digest into the task record, from which MakeProjectCertificate computes
 * its own digests. Both gather names into SanLines and hand over to RenewCertificate, which
 * compares digests with ssl.dat and runs the batch file only when something changed or a file is
 * missing. FIniLock guards ssl.dat, and a separate mutex the making of the root. Failures are
 * reported where they occur and come back as false.
 */
#include "process/certificates.h"

#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/runonmain.h"
#include "core/utils_files.h"
#include "process/starttask.h"
#include "runtime/lang.h"
#include "runtime/processstart.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <mutex>

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

namespace {

// The lines of a UTF-8 file, a byte-order mark skipped; any of CR, LF and CR LF ends a line.
QStringList ReadUtf8Lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // CR LF stands first among the alternatives; otherwise its two characters would count as two
    // breaks and add an empty line.
    QStringList lines = QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Text that ends in a break splits into one empty piece too many: "a", CR LF, "b", CR LF gives
    // a, b and "". Only that piece goes, so blank lines before it stay, and an empty file gives no
    // lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString WithLineEnds(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// The digest stored for key in section of ssl.dat ("" when absent or the file is missing).
QString StoredDigest(const QString &root_dir, const QString &section, const QString &key)
{
    // The same lock as in StoreDigest, so a read cannot overlap a write of the file.
    const std::lock_guard lock(FIniLock);
    return TMemIniFile(SslDatPath(root_dir)).ReadString(section, key, QString());
}

// Each write reads the file afresh and changes one key, so concurrent starts keep each other's keys.
void StoreDigest(const QString &root_dir, const QString &section, const QString &key, const QString &digest)
{
    // The lock has to span the read, the change and UpdateFile; released in between, it would let
    // another start write a key that this one then overwrites.
    const std::lock_guard lock(FIniLock);
    TMemIniFile ini(SslDatPath(root_dir));
    ini.WriteString(section, key, digest);
    ini.UpdateFile();
}

QString CertificateFolder(const QString &root, const QString &kind, const QString &name)
{
    // The name becomes a folder name here, so it must have passed IsPlainFileName:
    // MakeModuleCertificate checks the module and WalkDomains the webhost. Root /opt/tarn, kind
    // projects and name a.test give /opt/tarn/data/ssl/projects/a.test.
    return root + QStringLiteral("/data/ssl/") + kind + u'/' + name;
}

// What the script printed, trimmed; the file goes once read.
QString ReadOutput(const QString &path)
{
    QFile file(path);
    // A log that is missing or cannot be read counts as no output and not as a failure, since the
    // text only adds detail to reports.
    const QString text =
        file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    QFile::remove(path);
    return text;
}

// Look at failure before exitCode: a script that could not be started may still show exit code 0
// here.
struct ScriptRun
{
    QString failure; // why it could not be started; "" once it ran
    int exitCode = 0;
    QString output; // what it printed, trimmed
};

// Runs system/ssl/gen_cert.bat with param in temp, waits for it and takes what it printed.
ScriptRun RunCertificateScript(const StartTaskRecord &task, const QString &param, const QString &outputName)
{
    const QString &root = task.in.root_dir;
    ProcessOutcome outcome;
    outcome.OutputFile = root + QStringLiteral("/temp/") + outputName + QStringLiteral("_gen_cert.log");
    // A log left by an earlier run would otherwise pass for the output of this one if the script
    // wrote nothing.
    QFile::remove(outcome.OutputFile);
    ScriptRun run;
    // Process_Start gets a pointer to the local outcome, which is why it must wait for the script;
    // the output is also read right after.
    run.failure = Process_Start({.Cmd = root + QStringLiteral("/system/ssl/gen_cert.bat"),
                                 .Folder = root + QStringLiteral("/temp"),
                                 .Param = param,
                                 .Env = task.in.WinEnv,
                                 .Wait = true,
                                 .Outcome = &outcome});
    // A missing exit code reads as 0, so 0 alone does not prove success and the callers look for
    // the files as well.
    run.exitCode = outcome.ExitCode.value_or(0);
    run.output = ReadOutput(outcome.OutputFile);
    return run;
}

bool MakeCertificate(const StartTaskRecord &task, const QString &kind, const QString &name,
                     const SanLines &san)
{
    // The check stands here and not in RenewCertificate, so a certificate that is up to date still
    // passes while the program stops; only a new run of the script is refused.
    if (RunState < Running)
        return Report(task, QString(), LangKey("command_processing_stopped"),
                      LangKey("err_failed_to_start_module"));
    const QString &root = task.in.root_dir;
    // Kind and name are part of the file name, so that starts making different certificates do not
    // share one file: projects and a.test give temp/projects_a.test_v3.txt.
    const QString extensionFile =
        root + QStringLiteral("/temp/") + kind + u'_' + name + QStringLiteral("_v3.txt");
    try {
        const QStringList lines =
            ReadUtf8Lines(root + QStringLiteral("/system/ssl/v3_tpl.txt")) + san.Lines();
        // ReplaceFileContents returns its failure as text; thrown as an exception, it takes the
        // same way to the report as a template that cannot be read.
        if (const QString failure = ReplaceFileContents(extensionFile, WithLineEnds(lines).toUtf8());
            !failure.isEmpty())
            throw EError(failure);
    } catch (const std::exception &error) {
        return Report(task, QString(), Plain(QString::fromUtf8(error.what())),
                      LangKey("err_failed_gen_key_cert"));
    }
    const ScriptRun run = RunCertificateScript(task, kind + u' ' + name, kind + u'_' + name);
    // Removed before the outcome is looked at, so that no return below leaves it in temp.
    QFile::remove(extensionFile);
    if (!run.failure.isEmpty())
        return Report(task, QString(), Plain(run.failure), LangKey("err_failed_gen_key_cert"));
    // A script that ran is not yet a certificate: it may have failed, or ended without writing one.
    if (run.exitCode != 0)
        return Report(task, root + QStringLiteral("/system/ssl/gen_cert.bat"),
                      Plain(QStringLiteral("Exit code %1. %2").arg(run.exitCode).arg(run.output)),
                      LangKey("err_failed_gen_key_cert"));
    const QString folder = CertificateFolder(root, kind, name);
    for (const char *file : {"/cert.crt", "/cert.key"}) {
        if (!QFile::exists(folder + QLatin1String(file)))
            return Report(
                task, folder + QLatin1String(file),
                Plain(QStringLiteral("The certificate script left no such file. %1").arg(run.output)),
                LangKey("err_failed_gen_key_cert"));
    }
    return true;
}

// A file the local root consists of, with the key of the message to report when it is missing.
struct RootFile
{
    QString path;
    const char *msgKey;
};

QList<RootFile> RootFiles(const QString &root)
{
    // The root certificate must stay first: EnsureLocalRoot and MakeModuleCertificate take element
    // 0 for its path.
    return {{root + QStringLiteral("/data/ssl/root/cert.crt"), "err_gencert_not_available_1"},
            {root + QStringLiteral("/data/ssl/root/cert.key"), "err_gencert_not_available_2"},
            {root + QStringLiteral("/data/ssl/cacert.pem"), "err_gencert_not_available_3"}};
}

const RootFile *FirstMissing(const QList<RootFile> &files)
{
    // The result points into the caller's list, so that list has to outlive it; null means that
    // all the files exist.
    for (const RootFile &file : files) {
        if (!QFile::exists(file.path))
            return &file;
    }
    return nullptr;
}

// A fresh copy of the installation has no local root yet: the script makes it once, as its "root" mode
// does by hand, and the general log says where it is and how to trust it. Starts that run at the same
// time wait for the one that makes it. False once a missing file is reported, with what the script said.
bool EnsureLocalRoot(const StartTaskRecord &task, const QList<RootFile> &files)
{
    static std::mutex making;
    const std::lock_guard lock(making);
    // Checked with the lock held: a start that waited here finds the files made by the other one
    // and does not run the script again.
    if (FirstMissing(files) == nullptr)
        return true;
    const ScriptRun run = RunCertificateScript(task, QStringLiteral("root"), QStringLiteral("root"));
    // The files decide, not the exit code, which only adds to the message: code 2 with output
    // "denied" is reported as "Exit code 2. denied".
    if (const RootFile *missing = FirstMissing(files)) {
        QString said = run.failure.isEmpty() ? run.output : run.failure;
        if (run.failure.isEmpty() && run.exitCode != 0)
            said = QStringLiteral("Exit code %1. %2").arg(run.exitCode).arg(said);
        return Report(task, missing->path, LangKey(missing->msgKey, said),
                      LangKey("err_failed_to_start_module"));
    }
    const QString certificate = files[0].path;
    // The lambda holds locals by reference, so it relies on RunOnMain returning only once it has
    // run.
    RunOnMain([&] { Log::Log(Lang(QStringLiteral("root_cert_made")) + u' ' + certificate); });
    return true;
}

} // namespace

QString Sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString SanLines::Digest(const QString &rootDigest) const
{
    // The lines carry their numbers, so the order counts: the same names added in another order
    // give another digest and a new certificate.
    QString text = rootDigest + u'\n';
    for (const QString &line : fLines)
        text += line + u'\n';
    return Sha256Hex(text);
}

QString RootCertificateDigest(const QString &root_dir)
{
    // Lines are read and written back with one kind of break, so a root certificate saved with LF
    // in place of CR LF keeps its digest and renews nothing.
    return Sha256Hex(WithLineEnds(ReadUtf8Lines(root_dir + QStringLiteral("/data/ssl/root/cert.crt"))));
}

QString SslDatPath(const QString &root_dir)
{
    return root_dir + QStringLiteral("/system/ssl/ssl.dat");
}

bool RenewCertificate(const StartTaskRecord &task, const QString &kind, const QString &name,
                      const QString &datKey, const SanLines &san, const QString &digest)
{
    const QString &root = task.in.root_dir;
    QString stored;
    try {
        // A missing ssl.dat or key gives "", which never equals a digest of 64 digits, so the
        // certificate is made. A read that throws ends the start instead.
        stored = StoredDigest(root, kind, datKey);
    } catch (const std::exception &error) {
        return Report(task, SslDatPath(root), Plain(QString::fromUtf8(error.what())), Plain(QString()));
    }
    const QString folder = CertificateFolder(root, kind, name);
    // The digest alone is not enough: the files may have been deleted since it was stored.
    if (stored == digest && QFile::exists(folder + QStringLiteral("/cert.crt")) &&
        QFile::exists(folder + QStringLiteral("/cert.key")))
        return true;
    if (!MakeCertificate(task, kind, name, san))
        return false;
    // The batch file runs with whatever umask we have; the private key is for our user alone.
    const QString key = folder + QStringLiteral("/cert.key");
    if (!QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner))
        return Report(task, key,
                      Plain(QStringLiteral("Cannot make the private key readable by its owner only.")),
                      LangKey("err_failed_gen_key_cert"));
    try {
        // Stored last, so that ssl.dat takes a new digest only for files that were made and whose
        // key got its permissions.
        StoreDigest(root, kind, datKey, digest);
    } catch (const std::exception &error) {
        return Report(task, SslDatPath(root), Plain(QString::fromUtf8(error.what())),
                      LangKey("err_failed_make_changes"));
    }
    return true;
}

bool MakeModuleCertificate(StartTaskRecord &task)
{
    const QString &root = task.in.root_dir;
    const QString &module = task.in.ModuleName;
    const QList<RootFile> required = RootFiles(root);
    if (!EnsureLocalRoot(task, required))
        return false;
    // The module name becomes a folder name, a part of temp file names and a parameter of the
    // script.
    if (!IsPlainFileName(module))
        return Report(task, module, LangKey("err_configuration"), LangKey("err_configuration_descr"));

    SanLines san;
    san.AddName(module);
    san.AddName(module + QStringLiteral(".local"));
    san.AddName(QStringLiteral("default"));
    QStringList names;
    QStringList addresses;
    // The extra hosts mix names and addresses, which need different kinds of line: "dev.test
    // fe80::1%eth0" gives the name dev.test and the address fe80::1.
    for (const QString &part : task.in.additional_ssl_hosts.split(u' ', Qt::SkipEmptyParts)) {
        const QString cut = WithoutZone(part);
        (IsAddress(cut) ? addresses : names) << cut;
    }
    // CollectAddresses must have filled listen_ips by now; it holds the module's addresses and
    // those its domains bind to.
    addresses += task.listen_ips;
    for (const QString &name : names)
        san.AddName(name);
    for (const QString &address : addresses)
        san.AddAddress(address);
    try {
        // Kept in the record because the project certificates made later in the same start mix it
        // into their digests.
        task.root_digest = RootCertificateDigest(root);
    } catch (const std::exception &error) {
        return Report(task, required[0].path, Plain(QString::fromUtf8(error.what())),
                      LangKey("err_failed_to_start_module"));
    }
    return RenewCertificate(task, QStringLiteral("modules"), module, module, san,
                            san.Digest(task.root_digest));
}

bool MakeProjectCertificate(const StartTaskRecord &task, const QString &key, const TAssoc &domain)
{
    const QString webhost = ChildValue(domain, "webhost").ToString();

    QStringList names;
    // Starts from module_ips and not listen_ips, which would bring in addresses that only other
    // domains bind to.
    QStringList addresses = task.module_ips;
    const auto addAddress = [&addresses](const QString &part) {
        // The zone goes before the duplicate test, so fe80::1%eth0 and fe80::1 count as one
        // address.
        const QString cut = WithoutZone(part);
        if (IsAddress(cut) && !addresses.contains(cut))
            addresses << cut;
    };
    for (const QString &part : ChildValue(domain, "bind_ip").ToString().split(u' '))
        addAddress(part);
    const TAssoc &aliases = ChildOrEmpty(domain, "host_aliases");
    for (const Variant &aliasKey : aliases.AscKeys()) {
        const QString alias = ChildValue(aliases, aliasKey).ToString();
        // An alias may be an address and then needs an IP line; other aliases are taken as names
        // unchanged, wildcards included.
        if (IsAddress(WithoutZone(alias)))
            addAddress(alias);
        else
            names << alias;
    }
    SanLines san;
    san.AddName(webhost);
    for (const QString &name : names)
        san.AddName(name);
    for (const QString &address : addresses)
        san.AddAddress(address);
    // The folder is named after the webhost, while the digest in ssl.dat is filed under the
    // domain's key.
    return RenewCertificate(task, QStringLiteral("projects"), webhost, key, san,
                            san.Digest(task.root_digest));
}

} // namespace Tarn::Launcher
