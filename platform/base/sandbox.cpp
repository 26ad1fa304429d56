// Sandbox directory and confinement of callers' paths.
#include "platform/base/sandbox.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace plat {
namespace {

struct SandboxState {
    std::mutex mu;
    std::string override_root;
    std::string temp_root;  // created by us, removed at exit
    pid_t temp_owner = 0;   // a forked child leaves the parent's directory alone
};

// Never deleted, so the exit handler RemoveTempRoot can still use it.
SandboxState& State() {
    static SandboxState* s = new SandboxState;
    return *s;
}

void RemoveTempRoot() {
    SandboxState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.temp_root.empty() || s.temp_owner != getpid()) return;
    // The error_code overload keeps a failed removal from throwing inside an exit handler.
    std::error_code ec;
    std::filesystem::remove_all(s.temp_root, ec);
    s.temp_root.clear();
}

bool EnsureDir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // create_directories returns false for a directory that already exists, so success is judged
    // by whether the directory is there afterwards.
    return std::filesystem::is_directory(dir, ec);
}

// The size check keeps "/" itself intact.
std::string StripTrailingSlashes(std::string d) {
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

bool IEquals(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    // Both strings must end together, so a mere prefix does not match.
    return i == a.size() && b[i] == '\0';
}

// Looks at the first two characters only, so "C:rest" counts as a drive too.
bool IsDrive(const std::string& c) {
    return c.size() >= 2 && c[1] == ':' &&
           ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

}  // namespace

std::string SandboxRoot() {
    SandboxState& s = State();
    std::unique_lock<std::mutex> lock(s.mu);
    if (!s.override_root.empty()) return s.override_root;
    const char* env = std::getenv("NIVRA_SANDBOX");
    if (env && *env) {
        std::string d = StripTrailingSlashes(env);
        // A directory named by the environment that cannot be used gives an empty result, not a
        // fallback to a temporary one.
        return EnsureDir(d) ? d : std::string();
    }
    if (!s.temp_root.empty()) return s.temp_root;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/nivra-sandbox-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return std::string();
    s.temp_root = buf.data();
    s.temp_owner = getpid();
    // Copied while the lock is held, because the return below runs after the unlock.
    std::string root = s.temp_root;
    lock.unlock();
    // The initialiser of a local static runs once, so the exit handler is registered a single
    // time.
    static bool registered = (std::atexit(RemoveTempRoot), true);
    (void)registered;
    return root;
}

void SandboxSetRoot(const std::string& dir) {
    SandboxState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    if (dir.empty()) {
        // A temporary root made earlier stays recorded, so dropping the override returns to that
        // same directory unless the environment names one.
        s.override_root.clear();
        return;
    }
    std::string d = StripTrailingSlashes(dir);
    EnsureDir(d);
    s.override_root = d;
}

bool SandboxResolve(const std::string& caller_path, std::string* host_path) {
    if (caller_path.empty() || !host_path) return false;
    // C file calls stop at a NUL, so the name they opened would differ from the one checked here.
    if (caller_path.find('\0') != std::string::npos) return false;

    std::string p = caller_path;
    for (char& c : p)
        if (c == '/') c = '\\';

    // Prefixes that name the DOS device namespace.
    std::vector<std::string> out;
    size_t pos = 0;
    const std::string nt_dos = "\\?" "?\\";  // \??\ (kept apart from trigraph syntax)
    if (p.rfind(nt_dos, 0) == 0 || p.rfind("\\\\?\\", 0) == 0) {
        // Both prefixes are four characters long. A non-zero pos also records, for the checks
        // below, that a drive must come next.
        pos = 4;
    } else if (p.rfind("\\\\", 0) == 0) {
        return false;  // UNC or "\\.\" device path
    }

    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = pos; i < p.size(); ++i) {
        if (p[i] == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(p[i]);
        }
    }
    if (!cur.empty()) parts.push_back(cur);

    size_t first = 0;
    bool rooted = pos != 0 || p[0] == '\\';
    if (pos == 0 && !parts.empty() && p[0] == '\\' && IEquals(parts[0], "DosDevices")) {
        first = 1;
        pos = 1;  // what follows must be a drive
    } else if (pos == 0 && !parts.empty() && p[0] == '\\' && IEquals(parts[0], "SystemRoot")) {
        // Filling `out` here makes the drive step below be skipped, so a drive after \SystemRoot
        // is refused later for its ':'.
        out = {"C", "Windows"};
        first = 1;
    }

    if (out.empty() && first < parts.size() && IsDrive(parts[first])) {
        const std::string& d = parts[first];
        char letter = d[0];
        // Folding the letter makes "c:" and "C:" share one directory; the other components keep
        // their case.
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        out.push_back(std::string(1, letter));
        // "C:rest" (drive-relative) keeps "rest" as the first component.
        std::string rest = d.substr(2);
        // For "c:logs\a.txt" the component becomes "logs" and the result is C/logs/a.txt; a bare
        // "C:" leaves nothing and is stepped over.
        parts[first] = rest;
        if (rest.empty()) ++first;
    } else if (pos != 0) {
        return false;  // "\??\" or "\DosDevices\" not followed by a drive
    } else if (rooted && out.empty()) {
        // A path with neither drive nor leading separator leaves `out` empty and lands directly
        // under the sandbox root.
        out.push_back("C");  // "\x": root of the current drive
    }

    for (size_t i = first; i < parts.size(); ++i) {
        const std::string& c = parts[i];
        if (c == ".") continue;
        // Refused, not resolved: even "a\..\b" fails, so no component can climb upwards.
        if (c == "..") return false;
        if (c.find(':') != std::string::npos) return false;
        out.push_back(c);
    }

    // Asked for only after the path has passed every check, so a refused path does not create a
    // temporary directory.
    std::string root = SandboxRoot();
    if (root.empty()) return false;
    std::string result = root;
    for (const std::string& c : out) result += "/" + c;
    *host_path = result;
    return true;
}

}  // namespace plat
