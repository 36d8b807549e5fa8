/*
 * Checks how filter lists split semicolon-separated extensions, then match bare extensions and
 * file names against them, ignoring case.
 */
#include "core/file_filter.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFilterList, FindsByExtensionIgnoringCaseInListOrder) {
  ZFileFilterList list;
  list.Add("Audio files", "wav;rf64;zaf;aif;aiff;mp3;flac");
  list.Add("Image files", "png;jpg;jpeg;tga;zimg");
  // Added last: an empty pattern takes whatever the earlier filters miss, here txt and the empty
  // extension.
  list.Add("Everything", "");
  struct Case {
    const char* extension;
    const char* filter;
  } cases[] = {{"WAV", "Audio files"},  {"flac", "Audio files"}, {"aiff", "Audio files"},
               {"Jpeg", "Image files"}, {"txt", "Everything"},   {"", "Everything"}};
  for (const Case& c : cases) {
    const ZFileFilter* f = list.FindByExtension(ZString(c.extension));
    ASSERT_NE(f, nullptr) << c.extension;
    EXPECT_EQ(f->name.ToUtf8(), c.filter) << c.extension;
  }
  EXPECT_EQ(list.filters[0]->extensions[0].ToUtf8(), "aif");  // kept sorted
}

TEST(FileFilterList, EmptyPiecesAndMatches) {
  ZFileFilterList inner, trailing, audio;
  inner.Add("Inner", "wav;;mp3");
  trailing.Add("Trailing", "wav;");
  audio.Add("Audio files", "wav;rf64;zaf;aif;aiff;mp3;flac");
  // The empty piece between two separators counts as an empty extension; a trailing separator adds
  // none, so "wav;" holds one.
  EXPECT_NE(inner.FindByExtension(ZString()), nullptr);
  EXPECT_EQ(trailing.FindByExtension(ZString()), nullptr);
  EXPECT_EQ(trailing.filters[0]->extensions.Count(), 1);
  EXPECT_TRUE(audio.Matches(ZString("/x/Loop.Wav")));
  EXPECT_TRUE(audio.Accept(ZString("a.b.mp3")));
  EXPECT_FALSE(audio.Matches(ZString("README")));
  // Without a dot there is no extension, and of several only the last counts: song.wav.txt is
  // tested as txt.
  EXPECT_FALSE(audio.Matches(ZString("wav")));
  EXPECT_FALSE(audio.Matches(ZString("song.wav.txt")));
  audio.Clear(false, true);
  EXPECT_EQ(audio.FindByExtension(ZString("wav")), nullptr);
}

}  // namespace
