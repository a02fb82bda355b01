#pragma once

// The module start task: prepares a module's folders, addresses, certificates, configuration files and
// host names, then runs its process and waits for it to end. It runs on a pool thread and reaches the
// data tree only through synchronous steps on the main thread, so everything it needs arrives as copies.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QThreadPool;

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Launcher {

// Everything the command pass hands to one start task, copied on the main thread. Nodes of the data
// tree arrive as their JSON texts, the domains as a copy that no one changes; nothing here refers into
// App.
struct StartInputs
{
    QString ModuleName;           // key in App['modules']
    QString Command;              // command line of the module's process
    QString WinEnv;               // environment block of the allowed system variables
    QString Env;                  // environment block of the module's process
    QString ip;                   // the profile's addresses, separated by single spaces
    QString additional_ssl_hosts; // extra names and addresses of the module certificate
    QString directories;          // JSON of the profile's work_directories
    QString clean_directories;    // JSON of the profile's clean_directories
    QString configs;              // JSON of the profile's configs
    QString profile;              // the active profile's name
    QString root_dir;             // installation root, no trailing separator
    QString cmd_dir;              // working folder of the process
    QString log_dir;              // the profile's log folder
    // App['domains'] as the pass found it, shared by its tasks; null when there is none.
    std::shared_ptr<const AssocArrays::TAssoc> domains;
    QString domain_pattern; // App['const']['domain_pattern'], for the checks of the server blocks
    qint64 CmdNum = 0;      // id of the command entry that receives every report
    qint64 state_time = 0;  // the module's state_time when the command was taken up
    qint64 maxfilesize = 0; // the profile's log_max_filesize
    bool log_write_title = false;
    bool mod_enable = false; // false: only prepare the configuration, start no process
    bool silent_mode = false;
    bool enable_all_extensions = false;
    bool ssl_auto_cert = false;
    bool use_hosts = false;
    bool can_ipv6 = false;
    bool can_multi = true;
    bool fast_start = false;
    QString http_port;
    QString https_port;
};

// Returns the task for the start pool. Copies the inputs and does nothing else: no stage runs, no file
// is touched and the data tree is not read until the returned procedure is called. The procedure
// returns once the module's process is created (or the start failed); the pause before a restart, the
// wait for the host names to reach the hosts file and the wait for the process's end hold no thread: the
// main thread's event loop times and watches them and the steps after them run on the start pool again.
std::function<void()> Start(StartInputs inputs);

// The pool that runs the start tasks and their later steps, sized to the machine rather than to the
// number of modules.
QThreadPool &StartPool();

} // namespace Tarn::Launcher
