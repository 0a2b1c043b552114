// Reading where the inspector runs: the marks of containers and virtual
// machines (inspect_virt_marks.h), the network namespaces, the kernel's
// release text, and the identity file's first-boot state.
#include "environment.h"

#include <unistd.h>

#include <cctype>

#include "small_files.h"

namespace machineid {

namespace {

// Gathers facts about where the process runs, each as yes, no or unknown with the words of how it
// was told. readEnvironment() takes the container and virtual machine facts from the detectors and
// works out the network namespace, WSL and first-boot facts with the helpers here. One order
// matters: the container fact has to be set before hostNetwork(), which needs it to judge what
// process 1 stands for.
std::string trimmed(std::string s) {
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which a plain char above 127 can have.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

EnvironmentFact yes(const std::string& how, const std::string& detail = std::string()) { return {Fact::Yes, how, detail, ""}; }
EnvironmentFact no(const std::string& how) { return {Fact::No, how, std::string(), ""}; }
EnvironmentFact unknown(const std::string& how) { return {Fact::Unknown, how, std::string(), ""}; }

EnvironmentFact fromDetection(const Detection& d) { return {d.value, d.how, d.evidence, d.kind}; }

// The network namespace of this process against that of process 1 of the
// given /proc: the host's where that /proc is the host's.
EnvironmentFact hostNetwork(const SystemRoots& roots, const std::string& hostRoot, const EnvironmentFact& inContainer) {
    char mine[64] = "", theirs[64] = "";
    // readlink() writes no terminator and returns the length, so the comparison below builds its
    // strings from a and b. The link's text is short, such as "net:[4026531992]", and equal texts
    // mean the same namespace.
    const ssize_t a = readlink((roots.proc + "/self/ns/net").c_str(), mine, sizeof mine - 1);
    if (a <= 0) return unknown("this process's network namespace cannot be read (" + roots.proc + "/self/ns/net)");
    const std::string proc = hostRoot.empty() ? roots.proc : hostRoot + "/proc";
    const ssize_t b = readlink((proc + "/1/ns/net").c_str(), theirs, sizeof theirs - 1);
    if (b <= 0)
        return unknown(hostRoot.empty() ? "process 1's network namespace cannot be read (" + proc + "/1/ns/net)"
                                        : "the root shows no /proc of the host, or its process 1 cannot be read (" + proc + "/1/ns/net)");
    const bool same = std::string(mine, static_cast<size_t>(a)) == std::string(theirs, static_cast<size_t>(b));
    // Without a host root, /proc may be the container's, and its process 1 would share this
    // namespace and give a false yes. An unknown container fact counts like a yes here; only a
    // certain no lets the comparison stand. With a host root the check is skipped, as that /proc
    // was named explicitly.
    if (hostRoot.empty() && inContainer.value != Fact::No)
        return unknown("process 1 here may be the container's own, whose namespace tells nothing of the host's");
    const std::string how = "this process's network namespace against that of process 1 of " + proc;
    return same ? yes(how) : no(how);
}

// WSL's kernels name Microsoft or WSL in their release, in either case.
EnvironmentFact wsl(const SystemRoots& roots) {
    const FileText f = readSmallFile(roots.proc + "/sys/kernel/osrelease", 4096);
    if (!f.read()) return unknown("the kernel's release text cannot be read (" + roots.proc + "/sys/kernel/osrelease)");
    const std::string release = trimmed(f.text);
    // The lowered copy serves the search alone; the detail reported keeps the release text's own
    // case.
    const std::string l = lower(release);
    if (l.find("microsoft") != std::string::npos || l.find("wsl") != std::string::npos)
        return yes("the kernel's release text (" + roots.proc + "/sys/kernel/osrelease)", release);
    return no("the kernel's release text names no WSL (" + roots.proc + "/sys/kernel/osrelease)");
}

EnvironmentFact firstBoot(const std::string& hostRoot, const IdentityReport& identity) {
    // A negative index means no file was used, so this test must come before files[] is indexed.
    if (identity.used < 0) return no("no identity file yields a byte");
    const IdentityFile& f = identity.files[identity.used];
    // Trailing slashes are dropped before the file's path is appended, so "/mnt/" and "/mnt" give
    // the same path and "/" becomes "".
    std::string root = hostRoot;
    while (!root.empty() && root.back() == '/') root.pop_back();
    const std::string path = root + f.path;
    // Trimming lets "uninitialized" followed by a newline match; the comparison is of the whole
    // text, so a longer text that merely contains the word does not.
    const std::string text = trimmed(f.head);
    if (text == "uninitialized") return yes(path + " holds \"uninitialized\"");
    return no(path + " holds no first-boot mark");
}

}  // namespace

Environment readEnvironment(const SystemRoots& roots, const CpuHypervisor& cpu, const std::string& hostRoot, const IdentityReport& identity) {
    Environment e;
    e.root = hostRoot;
    e.container = fromDetection(detectContainer(roots));
    e.hostNetwork = hostNetwork(roots, hostRoot, e.container);
    e.virtualMachine = fromDetection(detectVirtualMachine(roots, cpu));
    e.wsl = wsl(roots);
    e.firstBoot = firstBoot(hostRoot, identity);
    return e;
}

}  // namespace machineid
