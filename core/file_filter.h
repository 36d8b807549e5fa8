// File filter lists: named groups of extensions ("Audio files": wav, mp3, ...)
// that answer whether a file name belongs to one of them.
//
//   ZFileFilterList audio;
//   audio.Add("Audio files", "wav;rf64;zaf;aif;aiff;mp3;flac");
//   audio.Matches("Loop.WAV");   // true: extensions compare ignoring case
//
// A filter with no extensions takes every name, also one without an extension.
#pragma once

#include "core/array.h"
#include "core/string.h"

// Decides per name whether a listing keeps an entry.
class ZFileNameFilter {
 public:
  virtual ~ZFileNameFilter() = default;
  virtual bool Accept(const ZString& name) const = 0;
};

class ZFileFilter {
 public:
  // extensionText: extensions without dots, separated by ";".
  ZFileFilter(const ZString& name, const ZString& extensionText);

  ZString name;
  ZStringArray extensions;  // sorted, searched by halving
};

class ZFileFilterList : public ZFileNameFilter {
 public:
  ZFileFilterList() = default;
  ~ZFileFilterList() override { Free(filters); }
  ZFileFilterList(const ZFileFilterList&) = delete;
  ZFileFilterList& operator=(const ZFileFilterList&) = delete;

  void Add(const ZString& name, const ZString& extensionText);
  // The first filter in list order that takes the extension; null when none.
  const ZFileFilter* FindByExtension(const ZString& extension) const;
  // Whether the extension of a file name or path belongs to a filter.
  bool Matches(const ZString& nameOrPath) const;
  bool Accept(const ZString& name) const override { return Matches(name); }

  void Clear(bool detachOnly, bool freeStorage) { filters.Clear(detachOnly, freeStorage); }
  static void Free(ZPtrArray<ZFileFilter>& array) noexcept { array.Clear(false, true); }
  static void FreeMember(ZFileFilterList& list) noexcept { Free(list.filters); }

  ZPtrArray<ZFileFilter> filters;
};
