// The directory inside which the stand-ins' file operations (kernel files
// and Win32 files) live. A caller's path is mapped into it and never leaves
// it: paths with a ".." component, UNC or device paths, and names with a
// stream separator are refused.
#pragma once
#include <string>

namespace plat {

// The sandbox directory: the one set by SandboxSetRoot, else $NIVRA_SANDBOX,
// else a per-process temporary directory created on first use (and removed
// at exit). Empty when it cannot be created.
std::string SandboxRoot();
// Overrides the sandbox directory (created when missing); "" goes back to
// the default.
void SandboxSetRoot(const std::string& dir);

// Maps a caller's path to a host path inside the sandbox:
//   "\??\C:\logs\a.txt", "\\?\C:\logs\a.txt", "\DosDevices\C:\logs\a.txt",
//   "C:\logs\a.txt", "C:/logs/a.txt"  -> <sandbox>/C/logs/a.txt
//   "\SystemRoot\x"                     -> <sandbox>/C/Windows/x
//   "\logs\a.txt"                       -> <sandbox>/C/logs/a.txt
//   "a\b.txt"                           -> <sandbox>/a/b.txt
// Returns false (leaving *host_path alone) for an empty path, a ".."
// component, a UNC or "\\.\" device path, a ':' outside the drive prefix,
// or a NUL character.
bool SandboxResolve(const std::string& caller_path, std::string* host_path);

}  // namespace plat
