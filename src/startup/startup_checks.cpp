/*
 * Checks the computer and the installation and reports what it finds through ReportStartup.
 * Failures go through Fail, which also clears ServStarted; warnings call ReportStartup directly
 * and leave it as it is. The checks read App's const and system_settings, so both must be filled
 * first.
 */
#include "startup/startup_checks.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/isadmin.h"
#include "core/utils_system.h"
#include "core/utils_volumes.h"
#include "platform/volume.h"
#include "startup/startup_report.h"

namespace Tarn::Starter {

namespace {

bool IsPathCharacter(QChar c)
{
    // IsPathValid upper-cases the path before it asks, so a-z need not be listed.
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' ||
           c == u'/' || c == u'_';
}

void Fail(const QString &obj, const QString &msg, const char *descrKey)
{
    ReportStartup(obj, msg, descrKey);
    ServStarted = false;
}

void CheckVolume()
{
    TAssoc &constants = (*App)["const"];
    const qint64 diskType = constants["disk_type"].Val().ToInt64();
    if (diskType != Platform::dtRemovable && diskType != Platform::dtFixed &&
        diskType != Platform::dtRamDisk) {
        Fail(root_dir, QString(), "err_invalid_disk_type");
    }
    if (!Platform::IsSupportedFileSystem(constants["partition_type"].Val().ToString())) {
        Fail(root_dir, QString(), "err_invalid_fs_type");
    }
    if (Utils::IO_IsDirectoryCompressed(root_dir)) {
        ReportStartup(root_dir, LangText("err_invalid_fs_state"), "err_invalid_fs_state_2", true);
    }
}

} // namespace

bool IsPathValid(const QString &Path)
{
    const QString path = Path.toUpper();
    // The size is tested before front(), which needs a non-empty text. "/opt/tarn" passes with 9
    // characters; "/opt/my app" gets past this test and fails below at the space.
    if (path.size() < 2 || path.size() > 32 || path.front() != u'/') {
        return false;
    }
    for (const QChar c : path) {
        if (!IsPathCharacter(c)) {
            return false;
        }
    }
    return true;
}

void CheckSystem()
{
    if (IsAdmin::IsUserAnAdmin()) {
        ReportStartup(QString(), LangText("admin_rights_warning_1"), "admin_rights_warning_2", true);
    }
}

void CheckInstallation()
{
    // ServStarted is tested on entry only: after one failure the remaining checks still run, so
    // one start can report several.
    if (!ServStarted) {
        return;
    }
    CheckVolume();
    // The hosts file is read by the resolver library of every process; no client service has to run,
    // and the program needs no shutdown order, so only the privilege call has something to say.
    const QString privilege = Utils::OS_SetPrivileges(QStringLiteral("SeShutdownPrivilege"), true);
    if (!privilege.isEmpty()) {
        Fail(QStringLiteral("SetPrivileges"), privilege, "err_failed_syscall");
    }
    if ((*App)["system_settings"]["path_check"].Val().ToBool() && !IsPathValid(root_dir)) {
        Fail(root_dir, QString(), "err_invalid_root_dir");
    }
}

} // namespace Tarn::Starter
