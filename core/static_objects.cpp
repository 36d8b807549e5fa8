#include "core/static_objects.h"

#include "core/buffer_pool.h"

namespace {

// A filter list holding one filter, built where it is defined.
class StandardFilter final : public ZFileFilterList {
 public:
  StandardFilter(const char* name, const char* extensions) { Add(ZString(name), ZString(extensions)); }
};

}  // namespace

// In this order; the definitions of one file are built top to bottom and
// destroyed bottom to top.
static const StandardFilter audioFiles("Audio files", "wav;rf64;zaf;aif;aiff;mp3;flac");
static const StandardFilter imageFiles("Image files", "png;jpg;jpeg;tga;zimg");
static const StandardFilter textFiles("Text files", "txt;rtf;doc;pdf");
static const StandardFilter neuralAmpFiles("NeuralAmp files", "nam");

const ZFileFilterList& AudioFilesFilter = audioFiles;
const ZFileFilterList& ImageFilesFilter = imageFiles;
const ZFileFilterList& TextFilesFilter = textFiles;
const ZFileFilterList& NeuralAmpFilesFilter = neuralAmpFiles;

namespace {

// The pools are built last so that they are destroyed first; a function-local
// static is destroyed in the reverse order of the moment its building ended.
struct BuildBufferPools {
  BuildBufferPools() { ZMemoryPools::Process(); }
} buildBufferPools;

}  // namespace
