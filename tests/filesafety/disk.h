// Test support: a small file system of this process's own, to fill up.
#pragma once
#include <cstddef>
#include <string>

namespace filesafety {

// Mounts a tmpfs of `bytes` on the existing folder `dir`, in a mount
// namespace of this process (and its children) alone. False with the reason
// where that is not allowed (no root and no user namespaces).
bool MountPrivateTmpfs(const std::string& dir, size_t bytes, std::string* why);
void Unmount(const std::string& dir);

// Writes into a file in `dir` until the file system has no room left
// (again after something was removed).
void FillUp(const std::string& dir);

}  // namespace filesafety
