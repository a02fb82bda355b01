/*
 * Each test gets a temporary installation of its own, and all helpers work through the global App
 * and root_dir rather than through arguments. SetUp creates the scope from the temporary path,
 * fills App and the message texts, and opens the log last, since its folder must exist by then.
 * TearDown lets pool work finish, closes the log and drops the scope, so AddDomain and the log
 * readers are of use only between the two.
 */
#pragma once

// A small installation for the catalogue's tests: a temporary root with the App nodes that the
// placeholder expander, the environment and the generated files read, and an open general log.

#include "catalogue/addresses.h"
#include "catalogue_app.h"
#include "core/log.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <optional>

namespace Tarn::Testing {

class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(root.isValid());
        app.emplace(root.path());
        FillCatalogueApp();

        TAssoc &lang = (*App)["lang"];
        // Log checks match these texts literally, so changing one here can break expectations in
        // the tests.
        for (const auto &[key, text] : {std::pair{"warning", "WARNING"},
                                        {"error", "ERROR"},
                                        {"object", "Object"},
                                        {"module", "Module"},
                                        {"message", "Message"},
                                        {"reason", "Reason"},
                                        {"command", "Command"},
                                        {"err_failed_set_env_var", "Failed to set the environment variable"},
                                        {"err_failed_create_dir", "Failed to create the folder"},
                                        {"err_failed_del_tmp_file", "Failed to delete the temporary file"},
                                        {"err_failed_read_source_file", "Failed to read the source file"},
                                        {"err_failed_save_tmp_file", "Failed to save the temporary file"},
                                        {"err_failed_rename_tmp_file", "Failed to rename the temporary file"},
                                        {"show_log_descr_4", "File: 100% & more"}})
            lang.Add(key, text);

        ASSERT_TRUE(QDir().mkpath(root_dir + "/logs"));
        ASSERT_EQ(Log::Logger.Open(GeneralLog(), Platform::LockedOpenMode::Empty), QString());
    }

    void TearDown() override
    {
        // Addresses are stored by a pool thread; none may still be written once the folder is gone.
        QThreadPool::globalInstance()->waitForDone();
        // The log lies in the temporary folder, which is removed with the fixture object, so it
        // has to be closed before that.
        Log::Logger.Close();
        app.reset();
    }

    QString GeneralLog() const { return root_dir + "/logs/general.log"; }
    QString LogText() const { return QString::fromUtf8(ReadBytes(GeneralLog())); }

    // Returns the live node, so a test can change a field afterwards. project_root and base_dir
    // both hold /srv/site; a test that must tell them apart sets one itself.
    TAssoc &AddDomain(const QString &key)
    {
        TAssoc &domain = (*App)["domains"].Add(key);
        for (const auto &[field, value] : {std::pair{"base_url", "http://site.test/"},
                                           {"app_start_command", "npm start"},
                                           {"web_root", "C:\\www\\public"},
                                           {"project_root", "/srv/site"},
                                           {"backend_ip", "127.0.0.5"},
                                           {"backend_port", "3000"},
                                           {"php_engine", "php-8"},
                                           {"node_engine", "node-20"},
                                           {"http_engine", "nginx"},
                                           {"terminal_codepage", "866"},
                                           {"webhost", "xn--site.test"},
                                           {"http_port", "80"},
                                           {"https_port", "443"},
                                           {"base_dir", "/srv/site"}})
            domain.Add(field, value);
        // A bool does not fit the list above, whose first entry fixes the type as a pair of C
        // strings.
        domain.Add("tls_enabled", false);
        return domain;
    }

    QTemporaryDir root;
    // Declared after root, so it is destroyed before the folder even if TearDown did not reset it.
    std::optional<TAppScope> app;
};

} // namespace Tarn::Testing
