#pragma once

// The domain record: one node of App['domains'] per section of a project's project.ini, under the
// domain key (the section name in lower case, in its Unicode form).

#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Init {

using AssocArrays::TAssoc;

// The section name in lower case; a name with punycode labels in its Unicode form, or lower-cased as
// it is when it cannot be decoded.
QString DomainKeyOf(const QString &host);

// Adds App['domains'][key] with the keys every record holds from the start, in their order: tag (the
// number of records before it), realhost, base_dir, webhost, superdefect, defected, the three engines
// ("auto"), envs, host_modules, host_aliases, dip, project_category and primary_domain. Raises the
// data tree's error when the key exists.
TAssoc &AddDomainRecord(const QString &key, const QString &host, const QString &baseDir,
                        const QString &webhost, bool superdefect);

// Appends value to a list node under the next integer key (0, 1, 2, ...).
void AppendListEntry(TAssoc &list, const QString &value);

} // namespace Tarn::Init
