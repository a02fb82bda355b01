#pragma once

// The addon catalogue: every folder of addons/ with its descriptor corvane_data/addon.ini, read once at
// start-up into App['addons'] with its environment and template sections; an enabled addon also merges
// its language and menu files, generates its configuration files and is listed in App['acats'] and
// App['var']['addons_list'].

namespace Tarn::Catalogue {

// An addon without a readable descriptor or for a newer system is reported and left out; one whose
// language file, menu file or configuration files fail stays, marked defected. Raises EError when the
// addons folder exists but cannot be listed. Main thread, during start-up, before InitModules.
void InitAddons();

} // namespace Tarn::Catalogue
