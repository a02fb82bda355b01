#pragma once

// The certificates a module start makes for a profile that makes its certificates itself: the module's
// own and those of the project domains it serves over HTTPS, with what they share (their names lists,
// digests, the record of the digests made last in system/ssl/ssl.dat and the installation's batch file
// that makes a certificate).

#include <QString>
#include <QStringList>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Launcher {

struct StartTaskRecord;

// The subject alternative names of one certificate, numbered across both kinds from 1.
class SanLines
{
public:
    void AddName(const QString &name) { Add(QStringLiteral("DNS."), name); }
    void AddAddress(const QString &address) { Add(QStringLiteral("IP."), address); }
    const QStringList &Lines() const { return fLines; }
    // The digest that tells whether a certificate must be made again: of the root certificate's digest
    // and every name line, each ended by a line break so that no two lists give the same text.
    QString Digest(const QString &rootDigest) const;

private:
    void Add(const QString &kind, const QString &value)
    {
        fLines << kind + QString::number(fLines.size() + 1) + QStringLiteral(" = ") + value;
    }
    QStringList fLines;
};

// SHA-256 of the UTF-8 bytes of text, as 64 lower-case hexadecimal digits.
QString Sha256Hex(const QString &text);

// The digest of the root certificate's text, read as UTF-8 lines and written back with CR LF after
// every line. Raises EError when the file cannot be read.
QString RootCertificateDigest(const QString &root_dir);

QString SslDatPath(const QString &root_dir);

// Brings the certificate data/ssl/<kind>/<name>/cert.crt and cert.key up to date: nothing happens when
// both files exist and ssl.dat holds digest under [<kind>] datKey. Otherwise the batch file makes it:
// the extension file temp/<kind>_<name>_v3.txt (system/ssl/v3_tpl.txt followed by the names) exists
// while system/ssl/gen_cert.bat "<kind> <name>" runs in temp with the allowed system environment, and
// the digest is stored once it has ended with exit code 0 and left both files; otherwise its output is
// in the report. Refuses while the program is stopping. False once a failure is reported.
[[nodiscard]] bool RenewCertificate(const StartTaskRecord &task, const QString &kind, const QString &name,
                                    const QString &datKey, const SanLines &san, const QString &digest);

// The module's certificate, made again whenever the root certificate, the extra names or the module's
// addresses changed, or a file of it is missing. Checks the root files, computes the root digest into
// the record and makes the certificate when it is out of date. False once a failure is reported.
[[nodiscard]] bool MakeModuleCertificate(StartTaskRecord &task);

// Makes the certificate of the domain under key when its names or addresses, or the root certificate,
// changed since it was made, or a file of it is missing. False once a failure is reported.
[[nodiscard]] bool MakeProjectCertificate(const StartTaskRecord &task, const QString &key,
                                          const AssocArrays::TAssoc &domain);

} // namespace Tarn::Launcher
