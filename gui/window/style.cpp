#include "gui/window/style.h"

#include "core/exception.h"
#include "data/standard_folders.h"

void ZStyle::GetStyleFolder(ZString& out) {
  out = styleFolder_.IsEmpty() ? ZModuleDataPaths::GetDataPath_Global(ZString("ZStyles")) : styleFolder_;
}

ZStyle* ZStyle::Clone() {
  throw ZException(ZString(), ZString("Service \"Clone style\" is not implemented."),
                   zexception_code::kNotImplemented);
}
