/*
 * Prepares a module's certificate for its start. It checks that the root files exist and the
 * module name is usable, gathers names and addresses into one list, then hands that list to
 * RenewCertificate with a digest that also takes in the root certificate.
 */
#include "process/modulecerts.h"

#include "process/certificates.h"
#include "process/starttask.h"

#include <QFile>

namespace Tarn::Launcher {

bool MakeModuleCertificate(StartTaskRecord &task)
{
    const QString &root = task.in.root_dir;
    const QString &module = task.in.ModuleName;
    const struct
    {
        QString path;
        const char *msgKey;
    } required[] = {
        {root + QStringLiteral("/data/ssl/root/cert.crt"), "err_gencert_not_available_1"},
        {root + QStringLiteral("/data/ssl/root/cert.key"), "err_gencert_not_available_2"},
        {root + QStringLiteral("/data/ssl/cacert.pem"), "err_gencert_not_available_3"},
    };
    for (const auto &file : required) {
        if (!QFile::exists(file.path))
            return Report(task, file.path, LangKey(file.msgKey), LangKey("err_failed_to_start_module"));
    }
    // The name becomes both a certificate name and a folder under data/ssl/modules, so it is
    // checked before either use.
    if (!IsPlainFileName(module))
        return Report(task, module, LangKey("err_configuration"), LangKey("err_configuration_descr"));

    SanLines san;
    san.AddName(module);
    san.AddName(module + QStringLiteral(".local"));
    san.AddName(QStringLiteral("default"));
    QStringList names;
    QStringList addresses;
    for (const QString &part : task.in.additional_ssl_hosts.split(u' ', Qt::SkipEmptyParts)) {
        const QString cut = WithoutZone(part);
        (IsAddress(cut) ? addresses : names) << cut;
    }
    addresses += task.listen_ips;
    for (const QString &name : names)
        san.AddName(name);
    for (const QString &address : addresses)
        san.AddAddress(address);
    // The digest stays in the task record and feeds san.Digest below, so it must be computed
    // first. An exception ends here as a reported failure.
    try {
        task.root_digest = RootCertificateDigest(root);
    } catch (const std::exception &error) {
        return Report(task, required[0].path, Plain(QString::fromUtf8(error.what())),
                      LangKey("err_failed_to_start_module"));
    }
    return RenewCertificate(task, QStringLiteral("modules"), module, module, san,
                            san.Digest(task.root_digest));
}

} // namespace Tarn::Launcher
