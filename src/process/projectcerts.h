#pragma once

// The certificate of a project domain served over HTTPS by a module that makes its certificates itself.

#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Launcher {

struct StartTaskRecord;

// Makes the certificate of the domain under key when its names or addresses, or the root certificate,
// changed since it was made, or a file of it is missing. False once a failure is reported.
bool MakeProjectCertificate(const StartTaskRecord &task, const QString &key, AssocArrays::TAssoc &domain);

} // namespace Tarn::Launcher
