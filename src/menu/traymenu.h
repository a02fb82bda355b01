#pragma once

// The tray popup menu, built anew from App on every call: projects, modules, addons, the program's own
// commands, the all-off entry, Restart and Exit. Two popups take turns so that the one the tray icon
// offers is never touched while it may be open.

namespace Tarn::Menu {

// Fills the popup the tray icon does not offer (CVNSecMenu when it offers CVNMenu, else CVNMenu) and
// picks the normal or the red tray icons; builds nothing once an exit or restart was asked for and
// then ends with the main window's ClearMenu. Nothing while no tray is registered (no tray icon). Main
// thread; a record that lacks a key the menu reads raises the data tree's error.
void InitMenu();

// The callers' step after InitMenu: the tray icon offers the popup just built. Nothing once an exit or
// restart was asked for, so the empty popup of ClearMenu stays, and nothing without a registered tray.
void AttachBuiltMenu();

} // namespace Tarn::Menu
