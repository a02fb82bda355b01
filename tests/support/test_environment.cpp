/*
 * Fills two folder variables from compile-time macros, replacing a value only when it is unset or
 * empty.
 */
#include "test_environment.h"

#include <QByteArray>
#include <QtGlobal>

void SetTestEnvironment()
{
    if (qEnvironmentVariableIsEmpty("CORVANE_SOURCE_DIR"))
        qputenv("CORVANE_SOURCE_DIR", QByteArray(CORVANE_TEST_SOURCE_DIR));
    if (qEnvironmentVariableIsEmpty("CORVANE_BINARY_DIR"))
        qputenv("CORVANE_BINARY_DIR", QByteArray(CORVANE_TEST_BINARY_DIR));
}
