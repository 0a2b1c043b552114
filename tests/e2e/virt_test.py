"""Where it runs, held against the system's systemd-detect-virt: in roots
built per setup (virt_roots.py: private mount and pid namespaces, marks
laid in tmpfs /run and /sys, files bound over /proc's), both programs read
the same tree, and the inspector's container yes/no, container kind and
VM kind must be systemd-detect-virt's, but for the deliberate differences
listed in DIFFERENCES. The CPU is the machine's own in every setup, so
where it names a hypervisor, both must name it whatever DMI says, unless
DMI names one of the hypervisors that win over it.

usage: virt_test.py INSPECTOR [--table OTHER_INSPECTOR]
(--table: print the agreement of each setup for both inspectors, as the
numbers of a change are given, and fail on nothing)"""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import virt_roots  # noqa: E402

D = "/sys/class/dmi/id/"
WSL2 = "5.15.90.1-microsoft-standard-WSL2\n"


def smbios(vm_bit):
    raw = bytearray(24)
    raw[1] = 24
    raw[0x13] = 0x10 if vm_bit else 0
    return bytes(raw)


SETUPS = {
    "bare": {},
    "/.dockerenv": {"files": {"/.dockerenv": ""}},
    "/run/.containerenv": {"files": {"/run/.containerenv": ""}},
    "both files": {"files": {"/.dockerenv": "", "/run/.containerenv": ""}},
    "both files, the manager says podman": {"files": {"/.dockerenv": "", "/run/.containerenv": "", "/run/host/container-manager": "podman\n"}},
    "the manager before systemd's file": {"files": {"/run/host/container-manager": "podman\n", "/run/systemd/container": "docker\n"}},
    "the manager of no kind": {"files": {"/run/host/container-manager": "foo\n"}},
    "an empty manager file": {"files": {"/run/host/container-manager": ""}},
    "systemd's file: lxc": {"files": {"/run/systemd/container": "lxc\n"}},
    "systemd's file: rkt": {"files": {"/run/systemd/container": "rkt\n"}},
    "systemd's file: pouch": {"files": {"/run/systemd/container": "pouch\n"}},
    "systemd's file empty": {"files": {"/run/systemd/container": ""}},
    "systemd's file a directory": {"files": {"/run/systemd/container": None}},
    "systemd's file of no kind": {"files": {"/run/systemd/container": "Docker\n"}},
    "systemd's file before process 1's": {"files": {"/run/systemd/container": "docker\n"}, "env": {"container": "lxc"}},
    "process 1's container=lxc-libvirt": {"env": {"container": "lxc-libvirt"}},
    "process 1's container=systemd-nspawn": {"env": {"container": "systemd-nspawn"}},
    "process 1's container= empty": {"env": {"container": ""}},
    "process 1's container=oci": {"env": {"container": "oci"}},
    "process 1's before the files": {"files": {"/.dockerenv": ""}, "env": {"container": "podman"}},
    "a private cgroup namespace": {"cgroupns": True},
    "a cgroup namespace below the root, cgroup v2": {"cgroupfs": "v2"},
    "DMI: QEMU": {"files": {D + "sys_vendor": "QEMU\n", D + "product_name": "Standard PC (Q35 + ICH9, 2009)\n"}},
    "DMI: KVM": {"files": {D + "product_name": "KVM\n"}},
    "DMI: Amazon EC2": {"files": {D + "sys_vendor": "Amazon EC2\n", D + "product_name": "m5.large\n"}},
    "DMI: Amazon EC2 in the board": {"files": {D + "board_vendor": "Amazon EC2\n"}},
    "DMI: Amazon EC2 metal": {"files": {D + "sys_vendor": "Amazon EC2\n", D + "product_name": "m5.metal\n"}},
    "DMI: VMware": {"files": {D + "sys_vendor": "VMware, Inc.\n", D + "product_name": "VMware Virtual Platform\n"}},
    "DMI: VirtualBox": {"files": {D + "sys_vendor": "innotek GmbH\n", D + "product_name": "VirtualBox\n"}},
    "DMI: Oracle": {"files": {D + "sys_vendor": "Oracle Corporation\n"}},
    "DMI: Hyper-V": {"files": {D + "sys_vendor": "Microsoft Corporation\n", D + "product_name": "Virtual Machine\n"}},
    "DMI: Xen": {"files": {D + "sys_vendor": "Xen\n", D + "product_name": "HVM domU\n"}},
    "DMI: Parallels": {"files": {D + "sys_vendor": "Parallels Software International Inc.\n"}},
    "DMI: bhyve": {"files": {D + "sys_vendor": "BHYVE\n"}},
    "DMI: Apple": {"files": {D + "sys_vendor": "Apple Inc.\n", D + "product_name": "Apple Virtualization Generic Platform\n"}},
    "DMI: Google": {"files": {D + "sys_vendor": "Google\n", D + "product_name": "Google Compute Engine\n"}},
    "DMI: Google vendor alone": {"files": {D + "sys_vendor": "Google\n"}},
    "DMI: KubeVirt": {"files": {D + "sys_vendor": "KubeVirt\n"}},
    "DMI: a Dell server": {"files": {D + "sys_vendor": "Dell Inc.\n", D + "product_name": "PowerEdge R740\n"}},
    "the SMBIOS VM bit": {"files": {"/sys/firmware/dmi/entries/0-0/raw": smbios(True)}},
    "/sys/hypervisor/type xen": {"files": {"/sys/hypervisor/type": "xen\n"}},
    "User-Mode Linux": {"proc": {"cpuinfo": "processor\t: 0\nvendor_id\t: User Mode Linux\nmodel name\t: UML\n"}},
    "a faked /proc/cpuinfo without the flag": {"proc": {"cpuinfo": "processor\t: 0\nvendor_id\t: AuthenticAMD\nflags\t\t: fpu vme\n"}},
    "WSL 2": {"proc": {"sys/kernel/osrelease": WSL2}},
    "WSL 2 with /.dockerenv": {"files": {"/.dockerenv": ""}, "proc": {"sys/kernel/osrelease": WSL2}},
    "a lowercase WSL kernel": {"proc": {"sys/kernel/osrelease": "6.1.0-wsl-custom\n"}},
    "Docker's cgroup v1 path": {"proc": {"1/cgroup": "12:pids:/docker/4f2a9c\n11:cpu:/docker/4f2a9c\n"}},
}
# Where the machine has cgroup v1's named systemd hierarchy, a namespace
# of that too.
if os.path.ismount("/sys/fs/cgroup/systemd"):
    SETUPS["a cgroup namespace below the root, cgroup v1"] = {"cgroupfs": "v1"}

# Where the inspector differs from systemd-detect-virt on purpose, as its
# man page says: (container yes/no, container kind, VM kind) it gives.
DIFFERENCES = {
    # WSL is a fact of its own, not a container: its network, not an image,
    # is what changes the line.
    "WSL 2": ("no", "none", None),
    "WSL 2 with /.dockerenv": ("yes", "docker", None),
    # A lowercase WSL kernel is WSL too; systemd-detect-virt matches
    # "Microsoft" and "WSL" alone.
    "a lowercase WSL kernel": (None, None, None),
    # The cgroup v1 paths of Docker, which systemd-detect-virt does not read.
    "Docker's cgroup v1 path": ("yes", "docker", None),
}


def inspector_answers(inspector, setup):
    """(container yes/no/unknown, its kind or 'none', VM kind or 'none',
    WSL yes/no) of the inspector's report in the setup."""
    folder = os.path.dirname(os.path.abspath(inspector))
    (status, out, err), = virt_roots.run_in(setup, [[inspector, "--json=short"]], binds=[folder])
    e = json.loads(out)["environment"]
    yes_no = {True: "yes", False: "no", None: "unknown"}
    container, vm = e["container"], e["virtual_machine"]
    kind = container.get("kind") or (container.get("detail") if container["value"] else None)
    vm_kind = vm.get("kind") or ((vm.get("detail") or "vm-other") if vm["value"] else None)
    return (yes_no[container["value"]], kind if container["value"] else "none", vm_kind if vm["value"] else "none",
            yes_no[e["wsl"]["value"]])


def compare(inspector, name, setup):
    """[what differs] between the inspector and systemd-detect-virt, the
    deliberate differences taken as the inspector's answers."""
    sd_container, sd_vm = virt_roots.detect_virt(setup)
    ours = inspector_answers(inspector, setup)
    want = ["no" if sd_container == "none" else "yes", sd_container, sd_vm]
    if name in DIFFERENCES:
        for k, v in enumerate(DIFFERENCES[name]):
            if v is not None:
                want[k] = v
    wrong = []
    for what, got, expected in zip(("container", "container kind", "VM kind"), ours[:3], want):
        if got != expected:
            wrong.append("%s: %s, systemd-detect-virt %s" % (what, got, expected))
    # WSL is told as its own fact, where systemd-detect-virt names it too.
    if (sd_container == "wsl" or "WSL" in name) != (ours[3] == "yes"):
        wrong.append("WSL: %s" % ours[3])
    return wrong, ours, (sd_container, sd_vm)


def main(inspector, *rest):
    why = virt_roots.unavailable() or (None if shutil.which("systemd-detect-virt") else "no systemd-detect-virt (package systemd)")
    if why:
        if os.environ.get("CI"):
            print("FAIL: under CI nothing skips: " + why)
            return 1
        print("skipped: " + why)
        return 77
    if rest and rest[0] == "--table":
        # Agreement per setup, for the inspector and another (an earlier
        # build), on container yes/no, container kind and VM kind.
        other = rest[1]
        totals = {inspector: [0, 0, 0], other: [0, 0, 0]}
        for name, setup in SETUPS.items():
            sd_container, sd_vm = virt_roots.detect_virt(setup)
            row = []
            for program in (other, inspector):
                try:
                    c, kind, vm, _ = inspector_answers(program, setup)
                except (KeyError, ValueError):
                    c, kind, vm = "?", "?", "?"
                agree = [c == ("no" if sd_container == "none" else "yes"), kind == sd_container, vm == sd_vm]
                totals[program] = [t + a for t, a in zip(totals[program], agree)]
                row.append("".join("=" if a else "x" for a in agree) + " %s/%s/%s" % (c, kind, vm))
            print("%-40s systemd %s/%s | before %s | after %s" % (name, sd_container, sd_vm, row[0], row[1]))
        n = len(SETUPS)
        for label, program in (("before", other), ("after", inspector)):
            print("%s: container yes/no %d of %d, kind %d of %d, VM %d of %d" % (label, totals[program][0], n, totals[program][1], n,
                                                                                 totals[program][2], n))
        return 0
    failures = 0
    for name, setup in SETUPS.items():
        wrong, ours, theirs = compare(inspector, name, setup)
        print("%-40s %-4s %s: ours %s, systemd-detect-virt %s" % (name, "ok" if not wrong else "FAIL", "; ".join(wrong), ours, theirs))
        failures += bool(wrong)
    print("%d of %d setups agree (deliberate differences: %s)" % (len(SETUPS) - failures, len(SETUPS), ", ".join(DIFFERENCES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
