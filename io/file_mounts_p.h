// Private to the file layer: the mount table, which stands in for drives and
// volumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::io_internal {

struct MountEntry {
  std::string mountPoint;
  std::string fsType;
  std::string source;
  unsigned major = 0;
  unsigned minor = 0;
};

// The mounts of this process in the kernel's order; a mount point mounted over
// appears once, as its last (visible) mount.
std::vector<MountEntry> ReadMounts(const char* mountInfoPath = "/proc/self/mountinfo");

// One of the drive types of ZVolumeInfo for a mount.
int32_t DriveTypeOf(const MountEntry& m);

// True for kernel and virtual file systems that hold no user files.
bool IsPseudoFileSystem(const std::string& fsType);

// Strips one trailing "/" except from the root itself.
std::string WithoutTrailingSlash(std::string path);

}  // namespace kv::io_internal
