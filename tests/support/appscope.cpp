/*
 * Puts the process-wide state at its start values when a scope opens and again when it closes,
 * through one shared helper, so neither end depends on what ran before.
 */
#include "appscope.h"

#include "core/apptree.h"
#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/globals.h"

namespace Tarn::Testing {

namespace {

void StartValues()
{
    ResetRunFlags();
    RunState = Running;
    Checked = false;
    ProcessExitCode = 0;
    Clock::Reset();
}

} // namespace

TAppScope::TAppScope(const QString &root, Tree tree)
{
    StartValues();
    root_dir = root;
    api_hash.clear();
    Fonts.reset();
    App = tree == Tree::Table ? NewAppTree() : nullptr;
}

TAppScope::~TAppScope()
{
    App.reset();
    Fonts.reset();
    root_dir.clear();
    api_hash.clear();
    StartValues();
}

} // namespace Tarn::Testing
