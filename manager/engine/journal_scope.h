// Which package a journal found at a start may act for, and in which folders: the one
// place that decides it. The engine gathers what the program itself wrote (its records,
// the package file and MD5 list the journal's head names, the package's uninstall
// definition) and the settings as they are now; DecideJournalScope says what follows.
//
//   ZJournalScopeFacts facts;  ... filled by the engine ...
//   const ZJournalScope scope = DecideJournalScope(facts);
//   if (!scope.known) leave the journal; else its roots must lie in scope.folders.
//
// Pitfalls (each was a way for a dropped file to make a journal remove another's file):
//  - Known means made by the program: the records name the package, or the head names
//    a package file that is there and whose trusted MD5 list parses and covers it. Any
//    other file at a list's or a definition's name (empty, garbage, below another
//    folder, "<package>.state.old") names nothing.
//  - Folders come only from the settings now and the package's own definitions (the
//    exact "<package>.state" in the folders the program writes it, read strictly, the
//    copy of it that this journal's own run kept aside under its id, and the definition
//    inside the verified package file); never from the journal, never from a name that
//    merely begins like a definition's.
//  - Never HOME or a folder above it, never a folder above a plug-in, data or records
//    folder: a root there would reach every package's files at once.
//  - The binaries act only in the plug-in folders of the formats they install into;
//    every other kind never in a plug-in folder, also one below the data folder (AAX).
//  - A data package's folders are the ones its definition installs into below its
//    destination (the maker's data folder joined with its own sub-folders), not the
//    destination itself, which holds the other packages' folders.
#pragma once

#include <functional>
#include <vector>

#include "core/array.h"
#include "core/string.h"

class ZDataItem;

struct ZJournalScopeFacts {
  ZString package;
  // The plug-in binaries (by name, or a plug-in package by its definition), the one
  // kind that installs into plug-in folders.
  bool binaries = false;
  // The records name the package.
  bool recorded = false;
  // The journal's head names a package file that is there, named for the package and
  // version, whose trusted MD5 list parses and covers it.
  bool packageFileVerified = false;
  // The package's uninstall definitions (strictly read) and the definition of the
  // verified package file; none may be null.
  std::vector<const ZDataItem*> definitions;
  // Expands a definition's "destination" (empty when it is not one the program accepts).
  std::function<ZString(const ZString& destination)> expandDestination;
  // The settings now.
  ZString home;
  // The folders of the formats the settings have on (VST, VST3, AAX, and CLAP only when on).
  ZStringArray formatFolders;
  // Every plug-in folder the settings or the system name, on or off.
  ZStringArray pluginFolders;
  // The maker's data folders.
  ZStringArray dataFolders;
  // The program's own folders that every package's run writes into: the records' folder
  // (their saves) and the Uninstall folders (its definition).
  ZStringArray programFolders;
};

struct ZJournalScope {
  bool known = false;
  // Where its roots may lie (at or below).
  ZStringArray folders;
  // Folders that are none of its own, also where they lie below one of folders.
  ZStringArray barred;
};

ZJournalScope DecideJournalScope(const ZJournalScopeFacts& facts);
