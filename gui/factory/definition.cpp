/*
 * Reads a definition into a data tree and applies a tree to a control. The two readers run inside
 * Named, which puts the document's name in front of an exception's context; BuildDefinition does
 * not, so its errors lack that name.
 */
#include "gui/factory/definition.h"

#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/element_registry.h"
#include "gui/window/control.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"

namespace {

template <class Read>
void Named(const ZString& name, Read&& read) {
  try {
    read();
  } catch (ZException& e) {
    ZString context = name;
    if (!e.context.IsEmpty()) {
      context.Append(", ");
      context.Append(e.context);
    }
    // The exception was caught by reference, so the bare throw passes on the changed context.
    e.context = context;
    throw;
  }
}

}  // namespace

void LoadDefinitionFile(const ZString& path, ZDataItem& root) {
  Named(path, [&] {
    ZFileStream file(path, ZFileStream::ModeRead);
    root.ReadXml(file, false);
  });
}

void ReadDefinitionText(const std::string& utf8, const ZString& name, ZDataItem& root) {
  Named(name, [&] {
    ZMemoryStream s;
    s.Attach(utf8.data(), static_cast<int64_t>(utf8.size()));
    root.ReadXml(s, false);
  });
}

void BuildDefinition(ZControl& control, ZDataItem& root) {
  EnsureElementRegistry();
  control.ReadAttributes(root);
}
