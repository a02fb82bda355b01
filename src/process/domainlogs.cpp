/*
 * Goes over the project domains of a start and handles those that use the module as HTTP or PHP
 * engine. For both kinds it deletes logs above the size limit; only domains the module serves go
 * on to have their names queued for the hosts file and their certificate made. The queue is the
 * record's host_array, and the addresses go to stop_ips in the shared App tree, so both are filled
 * on the main thread. Project certificates need the root digest, so MakeModuleCertificate has to
 * come before the walk.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/runonmain.h"
#include "platform/syserror.h"
#include "process/certificates.h"
#include "process/starttask.h"
#include "projects/hostsblock.h"

#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

namespace {

QString WrittenAddress(const QString &address)
{
    return address == u"0.0.0.0" ? QStringLiteral("127.0.0.1") : address;
}

// Records an address whose names were queued, so the module's stop removes them again. Main thread.
void RecordStopIp(const QString &module, const QString &address)
{
    TAssoc &stopIps = (*App)["modules"][module]["stop_ips"];
    if (!stopIps.IsSet(address))
        stopIps.Add(address);
}

bool HoldDomainLogs(const StartTaskRecord &task, const TAssoc &domain, const QString &webhost)
{
    const QString &module = task.in.ModuleName;
    QStringList suffixes;
    // A module that is both engines of a domain takes the first branch and handles the two web
    // logs only.
    if (ChildValue(domain, "http_engine").ToString() == module)
        suffixes << QStringLiteral("_error.log") << QStringLiteral("_access.log");
    else if (ChildValue(domain, "php_engine").ToString() == module)
        suffixes << QStringLiteral("_php_error.log");
    for (const QString &suffix : suffixes) {
        const QString path = task.in.root_dir + QStringLiteral("/logs/domains/") + webhost + suffix;
        // With a limit of 0 every log that exists is deleted, whatever its size.
        if (!QFile::exists(path) || !LogTooLarge(path, task.in.maxfilesize))
            continue;
        if (unlink(QFile::encodeName(path).constData()) != 0)
            return Report(task, path, Plain(Platform::SystemErrorMessage(errno)),
                          LangKey("err_failed_to_del_log"));
    }
    return true;
}

QStringList HostNamesOf(const TAssoc &domain, const QString &webhost)
{
    QStringList names{webhost};
    const TAssoc &aliases = ChildOrEmpty(domain, "host_aliases");
    for (const Variant &key : aliases.AscKeys()) {
        const QString alias = ChildValue(aliases, key).ToString();
        if (!IsAddress(alias) && !alias.contains(u'*'))
            names << alias;
    }
    return names;
}

void QueueDomainNames(StartTaskRecord &task, const QStringList &names, const QString &dip)
{
    // One call for the whole domain, so its names and the address to remove them by are recorded
    // together.
    RunOnMain([&] {
        for (const QString &name : names)
            task.host_array << HOSTS::Add_Hosts(name, WrittenAddress(dip), task.in.CmdNum,
                                                HOSTS::HostsWake::WhenWaitedFor);
        RecordStopIp(task.in.ModuleName, dip);
    });
}

} // namespace

bool WalkDomains(StartTaskRecord &task)
{
    const TAssoc &domains = DomainsOf(task);
    for (const Variant &key : domains.AscKeys()) {
        const TAssoc &domain = ChildOrEmpty(domains, key);
        if (ChildValue(domain, "defected").ToBool() || !ChildValue(domain, "project_enabled").ToBool())
            continue;
        const QString &module = task.in.ModuleName;
        if (ChildValue(domain, "http_engine").ToString() != module &&
            ChildValue(domain, "php_engine").ToString() != module)
            continue;
        const QString webhost = ChildValue(domain, "webhost").ToString();
        // The host name becomes part of file and folder names: it must not lead out of their folders.
        if (!IsPlainFileName(webhost))
            return Report(task, webhost, LangKey("err_configuration"), LangKey("err_configuration_descr"));
        if (task.in.maxfilesize < LogLimitOff && !HoldDomainLogs(task, domain, webhost))
            return false;
        // Domains that use the module only for PHP end here: their log was handled, but names and
        // certificate belong to the HTTP engine.
        if (!IsServedDomain(domain, module))
            continue;
        const QString ownDip = ChildValue(domain, "dip").ToString();
        const QString dip = ownDip.isEmpty() ? task.module_ip : ownDip;
        // Tested before the empty address is skipped, so localhost with no address at all is
        // refused too.
        if (webhost.toLower() == u"localhost" && dip != u"127.0.0.1")
            return Report(task, QStringLiteral("localhost"), LangKey("err_configuration"),
                          LangKey("err_configuration_descr"));
        // Without an address there is nothing to map the names to; the domain gets no certificate
        // either.
        if (dip.isEmpty())
            continue;
        if (task.in.mod_enable && task.in.use_hosts)
            QueueDomainNames(task, HostNamesOf(domain, webhost), dip);
        if (task.in.ssl_auto_cert && ChildValue(domain, "tls_enabled").ToBool() &&
            !MakeProjectCertificate(task, key.ToString(), domain))
            return false;
    }
    return true;
}

void QueueModuleNames(StartTaskRecord &task)
{
    const QString &module = task.in.ModuleName;
    RecordStopIp(module, task.module_ip);
    const QString address = WrittenAddress(task.module_ip);
    task.host_array << HOSTS::Add_Hosts(module, address, task.in.CmdNum);
    task.host_array << HOSTS::Add_Hosts(module + QStringLiteral(".local"), address, task.in.CmdNum);
}

} // namespace Tarn::Launcher
