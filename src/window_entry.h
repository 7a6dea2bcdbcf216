#pragma once

#include "frame/dos_drives.h"
#include "frame/item_set.h"
#include "program/options.h"

// The window display lives in a module of its own, loaded only when a window is
// asked for, so that a lesson in the terminal never loads SDL and its libraries.
inline constexpr const char* windowModuleName = "velmora-window.so";
inline constexpr const char* windowEntryName = "velmoraRunInWindow";

// A whole run in a window; the exit status. Messages go to standard error.
// `items` is the set every run plays, null for the built-in table.
extern "C" int velmoraRunInWindow(const program::Options& options, const frame::DosDrives& drives,
                                  const frame::SharedItemSet& items);
using WindowEntry = int (*)(const program::Options&, const frame::DosDrives&, const frame::SharedItemSet&);
