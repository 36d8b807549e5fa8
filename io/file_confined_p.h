// Private to the file layer: the walk below a folder's descriptor.
#pragma once

#include <string>
#include <vector>

namespace kv::io_internal {

// Opens (O_PATH) the folder that holds the last of the components, below
// folderFd, following no link and crossing no mount. -1 with errno ENOENT or
// ENOTDIR when a component is missing or no folder, ELOOP or EXDEV when a link
// or a mount leads elsewhere.
int OpenParentBeneath(int folderFd, const std::vector<std::string>& components);

// Tests run both walks: openat2 where the kernel has it, else one openat per
// component.
void UseComponentWalkForTesting(bool on);

}  // namespace kv::io_internal
