// Where it runs, read from trees of the test's own: each mark of a
// container or a virtual machine laid alone or against another, in the
// order systemd-detect-virt asks them (held against the system's
// systemd-detect-virt in tests/e2e/virt_test.py), without root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "environment.h"
#include "small_files.h"

using namespace machineid;

namespace {

// A tree with proc/, sys/, run/ and root/ below a temporary folder; a
// file's text of "/" makes a directory.
class Tree {
public:
    explicit Tree(const std::map<std::string, std::string>& files) {
        char name[] = "/tmp/machineid-env-XXXXXX";
        m_dir = mkdtemp(name);
        for (const char* d : {"/proc", "/sys", "/run", "/root"}) make(m_dir + d);
        for (const auto& [path, text] : files) {
            const std::string full = m_dir + path;
            for (size_t at = m_dir.size() + 1; (at = full.find('/', at)) != std::string::npos; ++at) make(full.substr(0, at));
            if (text == "/") {
                make(full);
                continue;
            }
            FILE* f = fopen(full.c_str(), "wb");
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
    }
    ~Tree() { EXPECT_EQ(system(("rm -rf " + m_dir).c_str()), 0); }
    SystemRoots roots() const { return {m_dir + "/proc", m_dir + "/sys", m_dir + "/run", m_dir + "/root"}; }

private:
    static void make(const std::string& dir) { mkdir(dir.c_str(), 0755); }
    std::string m_dir;
};

const std::string kDmi = "/sys/class/dmi/id/";
const std::string kCpuinfo = "processor\t: 0\nvendor_id\t: AuthenticAMD\nflags\t\t: fpu vme hypervisor sse\n";

TEST(WhereItRuns, ContainerMarksInTheirOrder) {
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        Fact value;
        const char* kind;
    } cases[] = {
        {"no mark", {{"/proc/1/environ", std::string("PATH=/bin\0", 10)}}, Fact::No, ""},
        {"nothing readable", {}, Fact::Unknown, ""},
        {"/.dockerenv", {{"/root/.dockerenv", ""}}, Fact::Yes, "docker"},
        {"/run/.containerenv before /.dockerenv", {{"/root/.dockerenv", ""}, {"/run/.containerenv", ""}}, Fact::Yes, "podman"},
        {"the manager's own file first", {{"/run/host/container-manager", "podman\n"}, {"/run/systemd/container", "docker\n"}},
         Fact::Yes, "podman"},
        {"an empty manager file tells nothing", {{"/run/host/container-manager", ""}, {"/root/.dockerenv", ""}}, Fact::Yes, "docker"},
        {"systemd's file", {{"/run/systemd/container", "lxc-libvirt\n"}}, Fact::Yes, "lxc-libvirt"},
        {"an empty systemd file tells nothing", {{"/run/systemd/container", ""}, {"/proc/1/environ", std::string("PATH=/\0", 7)}}, Fact::No,
         ""},
        {"a directory there tells nothing", {{"/run/systemd/container", "/"}, {"/proc/1/environ", ""}}, Fact::No, ""},
        {"a name of no kind", {{"/run/systemd/container", "Docker\n"}}, Fact::Yes, "container-other"},
        {"systemd's file before process 1's variable",
         {{"/run/systemd/container", "docker\n"}, {"/proc/1/environ", std::string("container=lxc\0", 14)}}, Fact::Yes, "docker"},
        {"process 1's variable before the files",
         {{"/proc/1/environ", std::string("A=1\0container=systemd-nspawn\0", 30)}, {"/root/.dockerenv", ""}}, Fact::Yes, "systemd-nspawn"},
        {"an empty variable is a container of no kind", {{"/proc/1/environ", std::string("container=\0", 11)}}, Fact::Yes,
         "container-other"},
        {"openvz", {{"/proc/vz", "/"}}, Fact::Yes, "openvz"},
        {"openvz's host", {{"/proc/vz", "/"}, {"/proc/bc", "/"}, {"/proc/1/environ", ""}}, Fact::No, ""},
        {"proot", {{"/proc/self/status", "Name:\tsh\nTracerPid:\t77\n"}, {"/proc/77/comm", "proot\n"}}, Fact::Yes, "proot"},
        {"a debugger", {{"/proc/self/status", "Name:\tsh\nTracerPid:\t77\n"}, {"/proc/77/comm", "gdb\n"}, {"/proc/1/environ", ""}},
         Fact::No, ""},
        {"Docker's cgroup v1 path", {{"/proc/1/cgroup", "12:pids:/docker/4f2a\n"}}, Fact::Yes, "docker"},
        {"Kubernetes' cgroup v1 path", {{"/proc/1/cgroup", "3:cpu:/kubepods/besteffort/pod1\n"}}, Fact::Yes, "container-other"},
        // An overlay root is live media or an overlay-root host as often as a
        // container.
        {"an overlay root", {{"/proc/1/environ", ""}, {"/proc/self/mountinfo", "22 1 0:21 / / rw - overlay overlay rw\n"}}, Fact::No, ""},
    };
    for (const auto& c : cases) {
        const Tree tree(c.files);
        const Detection d = detectContainer(tree.roots());
        EXPECT_EQ(d.value, c.value) << c.name << ": " << d.how;
        EXPECT_EQ(d.kind, c.kind) << c.name;
    }
    // What each mark says is its own text.
    const Tree podman(std::map<std::string, std::string>{{"/proc/1/cgroup", "1:name=systemd:/machine.slice/libpod-4f2a.scope\n"}});
    EXPECT_EQ(detectContainer(podman.roots()).evidence, "libpod");
    const Tree manager(std::map<std::string, std::string>{{"/run/host/container-manager", "podman\n"}});
    EXPECT_EQ(detectContainer(manager.roots()).evidence, "podman");
}

TEST(WhereItRuns, VirtualMachineMarksInTheirOrder) {
    CpuHypervisor none;
    none.known = true;
    CpuHypervisor bhyve = none, unnamed = none, unasked;
    bhyve.present = unnamed.present = true;
    bhyve.vendor = "bhyve bhyve ";
    unnamed.vendor = "NoSuchVendor";
    std::string smbios(24, '\0');
    smbios[1] = 24;
    smbios[0x13] = 0x10;
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        CpuHypervisor cpu;
        Fact value;
        const char* kind;
        const char* evidence;
    } cases[] = {
        {"bare metal", {}, none, Fact::No, "", ""},
        {"the CPU's leaf", {}, bhyve, Fact::Yes, "bhyve", "bhyve bhyve"},
        {"a vendor of no known kind", {}, unnamed, Fact::Yes, "vm-other", "NoSuchVendor"},
        {"DMI that wins over the CPU", {{kDmi + "sys_vendor", "innotek GmbH\n"}}, bhyve, Fact::Yes, "oracle", "innotek GmbH"},
        {"Amazon EC2", {{kDmi + "sys_vendor", "Amazon EC2\n"}, {kDmi + "product_name", "m5.large\n"}}, bhyve, Fact::Yes, "amazon",
         "Amazon EC2"},
        {"Google Compute Engine", {{kDmi + "product_name", "Google Compute Engine\n"}}, bhyve, Fact::Yes, "google", "Google Compute Engine"},
        {"Parallels", {{kDmi + "sys_vendor", "Parallels Software International Inc.\n"}}, bhyve, Fact::Yes, "parallels",
         "Parallels Software International Inc."},
        {"the CPU before other DMI names", {{kDmi + "sys_vendor", "QEMU\n"}}, bhyve, Fact::Yes, "bhyve", "bhyve bhyve"},
        {"other DMI names alone", {{kDmi + "sys_vendor", "QEMU\n"}}, none, Fact::Yes, "qemu", "QEMU"},
        {"KubeVirt", {{kDmi + "sys_vendor", "KubeVirt\n"}}, none, Fact::Yes, "kvm", "KubeVirt"},
        {"Apple Virtualization", {{kDmi + "product_name", "Apple Virtualization Generic Platform\n"}}, none, Fact::Yes, "apple",
         "Apple Virtualization Generic Platform"},
        {"bhyve's DMI", {{kDmi + "bios_vendor", "BHYVE\n"}}, none, Fact::Yes, "bhyve", "BHYVE"},
        {"Hyper-V's guest", {{kDmi + "sys_vendor", "Microsoft Corporation\n"}, {kDmi + "product_name", "Virtual Machine\n"}}, none, Fact::Yes,
         "microsoft", "Microsoft Corporation Virtual Machine"},
        {"Microsoft's hardware", {{kDmi + "sys_vendor", "Microsoft Corporation\n"}, {kDmi + "product_name", "Surface Pro 7\n"}}, none,
         Fact::No, "", ""},
        // An EC2 .metal product is the bare host: the CPU decides.
        {"EC2 bare metal", {{kDmi + "sys_vendor", "Amazon EC2\n"}, {kDmi + "product_name", "m5.metal\n"}}, none, Fact::No, "", ""},
        {"EC2 bare metal on a hypervisor's CPU", {{kDmi + "sys_vendor", "Amazon EC2\n"}, {kDmi + "product_name", "m5.metal\n"}}, bhyve,
         Fact::Yes, "bhyve", "bhyve bhyve"},
        // A bare-metal host's names are never the VM's.
        {"a server's DMI", {{kDmi + "sys_vendor", "Dell Inc.\n"}, {kDmi + "product_name", "PowerEdge R740\n"}}, bhyve, Fact::Yes, "bhyve",
         "bhyve bhyve"},
        {"User-Mode Linux", {{"/proc/cpuinfo", "processor\t: 0\nvendor_id\t: User Mode Linux\n"}}, bhyve, Fact::Yes, "uml",
         "User Mode Linux"},
        {"the SMBIOS bit", {{"/sys/firmware/dmi/entries/0-0/raw", smbios}}, none, Fact::Yes, "vm-other", ""},
        {"Xen's hypervisor file", {{"/sys/hypervisor/type", "xen\n"}}, none, Fact::Yes, "xen", "xen"},
        // A container can fake /proc/cpuinfo, not the CPU.
        {"a faked flag where the CPU says none", {{"/proc/cpuinfo", kCpuinfo}}, none, Fact::No, "", ""},
        {"the flag where the CPU cannot be asked", {{"/proc/cpuinfo", kCpuinfo}}, unasked, Fact::Yes, "vm-other", ""},
        {"no flags line where the CPU cannot be asked", {{"/proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 50.00\n"}}, unasked, Fact::Unknown,
         "", ""},
        {"no flag where the CPU cannot be asked", {{"/proc/cpuinfo", "flags\t\t: fp asimd\n"}}, unasked, Fact::No, "", ""},
    };
    for (const auto& c : cases) {
        const Tree tree(c.files);
        const Detection d = detectVirtualMachine(tree.roots(), c.cpu);
        EXPECT_EQ(d.value, c.value) << c.name << ": " << d.how;
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.evidence, c.evidence) << c.name;
    }
}

TEST(WhereItRuns, TheEnvironmentReadBelowItsRoots) {
    const Tree tree({{"/run/systemd/container", "podman\n"},
                     {"/proc/sys/kernel/osrelease", "5.15.90.1-microsoft-standard-WSL2\n"},
                     {kDmi + "sys_vendor", "QEMU\n"}});
    CpuHypervisor cpu;
    cpu.known = true;
    const Environment e = readEnvironment(tree.roots(), cpu, "", IdentityReport());
    EXPECT_EQ(e.container.value, Fact::Yes);
    EXPECT_EQ(e.container.kind, "podman");
    EXPECT_EQ(e.virtualMachine.kind, "qemu");
    EXPECT_EQ(e.wsl.value, Fact::Yes);
    EXPECT_EQ(e.wsl.detail, "5.15.90.1-microsoft-standard-WSL2");
    // Process 1 of the tree has no namespace to read.
    EXPECT_EQ(e.hostNetwork.value, Fact::Unknown);
    const Tree lower(std::map<std::string, std::string>{{"/proc/sys/kernel/osrelease", "6.1.0-wsl-custom\n"}});
    EXPECT_EQ(readEnvironment(lower.roots(), cpu, "", IdentityReport()).wsl.value, Fact::Yes);
}

TEST(WhereItRuns, SmallFilesTellFailuresFromTheirEnd) {
    const Tree tree({{"/run/text", "a\nb\n"}, {"/run/dir", "/"}});
    const std::string run = tree.roots().run;
    FileText f = readSmallFile(run + "/text");
    EXPECT_EQ(f.state, FileText::Read);
    EXPECT_EQ(firstLine(f.text), "a");
    EXPECT_EQ(readSmallFile(run + "/missing").state, FileText::Missing);
    f = readSmallFile(run + "/dir");
    EXPECT_EQ(f.state, FileText::Failed);
    EXPECT_EQ(f.error, EISDIR);
    EXPECT_EQ(readSmallFile(run + "/text", 1).text, "a");
}

}  // namespace
