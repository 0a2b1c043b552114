"""End-to-end tests: the built tool against the real kernel.

Each test host is a private mount and network namespace (unshare). Its
identity files are fixtures put over the real paths inside that namespace
only; its interfaces are bridges and veth pairs made there, with addresses
from the documentation ranges and no traffic sent. Syscall failures are
injected with strace. Expected lines come from ../model/reference.py, computed from
each fixture's bytes and hardware addresses."""

import errno
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import reference  # noqa: E402
import json_views as views  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import virt_roots  # noqa: E402

TOOL = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
INSPECTOR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
# Prints getUniqueIDHash() and the length of getMachineUniqueId().
IDENTITY_VALUE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

ID = b"0123456789abcdef0123456789abcdef"
OTHER_ID = b"fedcba9876543210fedcba9876543210\n"
MISSING = None
DEV_ZERO = "link to /dev/zero"
FIFO = "a FIFO without a writer"
FIFO_FED = "a FIFO fed without end"
FIFO_IDLE = "a FIFO whose writer never writes"
FIFO_HELD = "a FIFO whose writer wrote the identity and stays"
FIFO_LATE = "a FIFO whose writer writes the identity once the program has ended"
BIG = "256 MiB of text"


def namespaces_unavailable():
    """Why the test hosts cannot be built here, or None."""
    missing = [tool for tool in ("unshare", "mount", "ip", "strace", "timeout") if shutil.which(tool) is None]
    if missing:
        return "missing %s (Debian packages util-linux, iproute2, strace, coreutils)" % ", ".join(missing)
    if os.geteuid() != 0:
        return "needs root for mount and network namespaces"
    probe = subprocess.run(["unshare", "--mount", "--net", "--pid", "--cgroup", "--fork", "--mount-proc", "true"], capture_output=True)
    if probe.returncode != 0:
        return "unshare failed: " + probe.stderr.decode(errors="replace").strip()
    if not os.path.isfile("/etc/machine-id"):
        return "/etc/machine-id is not a file here, so no fixture can be bound over it"
    return None


class Net:
    """Shell commands that build a host's interfaces, and the hardware
    addresses of the records the kernel lists for them, in its order."""

    def __init__(self):
        self.commands = []
        self.records = []

    def loopback_up(self):
        self.commands.append("ip link set lo up")
        self.records.append("00:00:00:00:00:00")
        return self

    def bridge(self, name, mac, addresses, up=True):
        self.commands += ["ip link add name %s type bridge" % name, "ip link set dev %s address %s" % (name, mac)]
        return self._configure(name, mac, addresses, up)

    def veth(self, name, mac, addresses, up=True):
        # The peer carries no IPv4 address and so is not listed.
        self.commands += ["ip link add %s type veth peer name %s-p" % (name, name),
                          "ip link set dev %s address %s" % (name, mac)]
        return self._configure(name, mac, addresses, up)

    def label(self, name, mac, address, label):
        """One more address on an existing interface, under a label."""
        self.commands.append("ip addr add %s/24 dev %s label %s" % (address, name, label))
        self.records.append(mac)
        return self

    def tun(self, name, addresses):
        # A tunnel has no hardware address: the kernel reports zeros.
        self.commands.append("ip tuntap add mode tun %s" % name)
        return self._configure(name, "00:00:00:00:00:00", addresses, up=False)

    def _configure(self, name, mac, addresses, up):
        for a in addresses:
            self.commands.append("ip addr add %s/24 dev %s" % (a, name))
            self.records.append(mac)
        if up:
            self.commands.append("ip link set %s up" % name)
        return self


def mac(n):
    return "02:00:5e:%02x:%02x:%02x" % (n * 17 % 256, n * 29 % 256, n)


class Result:
    def __init__(self, rc, out, err, trace, elapsed_ms):
        self.rc, self.out, self.err, self.trace, self.elapsed_ms = rc, out, err, trace, elapsed_ms


# What the system shows of where it runs, for the inspector's runs: a
# system of the test's own (no container's marks, no hypervisor, a plain
# kernel release), unless a test gives other marks.
CLEAN_SYSTEM = {}


def system_lines(d, system, programs):
    """Shell lines that make a root of the test's own at $newroot, for a
    program run in it with chroot: the system's folders bound in, fresh
    /proc of a private pid namespace, /run empty, and the marks of system:
    "systemd_container" (the text of /run/systemd/container), "dockerenv",
    "containerenv", "dmi" ((vendor, product)), "hypervisor" (the CPU flag),
    "osrelease" (the kernel's release text), "host_root" (a folder made at
    that path with the identity files and a /proc that is or is not the
    host's: "host_proc" "ours" binds the test host's /proc, "other" shows a
    process 1 in the network namespace the test runs in, not the test
    host's)."""
    q = lambda p: shlex.quote(os.path.join(d, p))  # noqa: E731
    lines = ["newroot=%s" % q("root"), "mkdir -p $newroot", "mount -t tmpfs tmpfs $newroot",
             "for dir in usr etc var tmp dev sys proc run; do mkdir -p $newroot/$dir; done"]
    for top in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        lines.append("if [ -L /{t} ]; then ln -s \"$(readlink /{t})\" $newroot/{t}; elif [ -d /{t} ]; then mkdir $newroot/{t}; "
                     "mount --rbind /{t} $newroot/{t}; fi".format(t=top))
    for top in ("usr", "etc", "var", "tmp", "dev", "sys"):
        lines.append("mount --rbind /%s $newroot/%s" % (top, top))
    for folder in sorted({os.path.dirname(p) for p in programs}):
        lines.append("mkdir -p $newroot%s && mount --bind %s $newroot%s" % (shlex.quote(folder), shlex.quote(folder), shlex.quote(folder)))
    lines += ["mount -t proc proc $newroot/proc", "mount -t tmpfs tmpfs $newroot/run"]
    # The CPU's flags and the kernel's release text as the marks say.
    flags = "" if system.get("hypervisor") else "s/ hypervisor//"
    lines += ["sed '%s' /proc/cpuinfo > %s" % (flags, q("cpuinfo")), "mount --bind %s $newroot/proc/cpuinfo" % q("cpuinfo")]
    release = system.get("osrelease", "6.1.0-test-amd64")
    lines += ["printf '%%s\\n' %s > %s" % (shlex.quote(release), q("osrelease")),
              "mount --bind %s $newroot/proc/sys/kernel/osrelease" % q("osrelease")]
    # DMI as the marks say, or none.
    lines.append("if [ -d /sys/class/net ]; then mount -t tmpfs tmpfs $newroot/sys/class; mkdir $newroot/sys/class/net; "
                 "mount --rbind /sys/class/net $newroot/sys/class/net; fi")
    if "dmi" in system:
        vendor, product = system["dmi"]
        lines += ["mkdir -p $newroot/sys/class/dmi/id", "printf '%%s\\n' %s > $newroot/sys/class/dmi/id/sys_vendor" % shlex.quote(vendor),
                  "printf '%%s\\n' %s > $newroot/sys/class/dmi/id/product_name" % shlex.quote(product)]
    if "systemd_container" in system:
        lines += ["mkdir -p $newroot/run/systemd", "printf '%%s\\n' %s > $newroot/run/systemd/container" % shlex.quote(system["systemd_container"])]
    if system.get("dockerenv"):
        lines.append("touch $newroot/.dockerenv")
    if system.get("containerenv"):
        lines.append("touch $newroot/run/.containerenv")
    if "host_root" in system:
        root = "$newroot" + system["host_root"]
        lines += ["mkdir -p %s/etc %s/var/lib/dbus %s/proc" % (root, root, root),
                  "printf '%%s' %s > %s/etc/machine-id" % (shlex.quote(system.get("host_id", ID.decode() + "\n")), root),
                  "ln -s /etc/machine-id %s/var/lib/dbus/machine-id" % root]
        if system.get("host_proc") == "other":
            # Process 1 of a host whose network namespace is the one the
            # test runs in, not the test host's.
            lines += ["mkdir -p %s/proc/1/ns" % root, "ln -s %s %s/proc/1/ns/net" % (shlex.quote(os.readlink("/proc/self/ns/net")), root)]
        elif system.get("host_proc") == "ours":
            lines.append("mount --rbind $newroot/proc %s/proc" % root)
    return lines


def run_host(dbus=ID + b"\n", etc=OTHER_ID, net=None, args=(), strace=None, stdout="out", program=None, sysfs="fresh", system=None):
    """Runs the tool once on a test host. dbus is the first identity file's
    bytes, MISSING, DEV_ZERO or FIFO; etc is the second file's bytes, FIFO,
    FIFO_FED or BIG. strace is a list of strace options; the trace goes to
    Result.trace. stdout is "out" (a file), a path, "closed", or "gone" (a
    pipe whose reader has exited). sysfs is "fresh" (mounted anew inside,
    showing the host's own devices), "none" (not mounted), "outside" (the
    sysfs of the namespace the test runs in) or a dict of a fake tree:
    {device: (addr_assign_type, virtual)}, put over /sys/class/net."""
    net = net or Net()
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "dbus-id"), "wb") as f:
            f.write(dbus if isinstance(dbus, bytes) else b"")
        with open(os.path.join(d, "etc-id"), "wb") as f:
            f.write(etc if isinstance(etc, bytes) else b"")
        q = lambda p: shlex.quote(os.path.join(d, p))  # noqa: E731
        lines = ["set -e", "mount --make-rprivate /"] + net.commands
        if sysfs == "none":
            lines.append("umount -l /sys")
        elif sysfs != "outside":
            lines.append("mount -t sysfs sysfs /sys")
        if isinstance(sysfs, dict):
            # A tree of its own over /sys/class/net: a device that is not
            # virtual is a folder of its own, with the kernel's index for
            # it, a virtual one a link under /sys/devices/virtual.
            for device in sysfs:
                lines.append("index_%s=$(cat /sys/class/net/%s/ifindex)" % (device, device))
            lines.append("mount -t tmpfs tmpfs /sys/class/net")
            for device, (assign, virtual) in sysfs.items():
                if virtual:
                    lines.append("ln -s /sys/devices/virtual/net/%s /sys/class/net/%s" % (device, device))
                else:
                    lines += ["mkdir /sys/class/net/%s" % device, "echo $index_%s > /sys/class/net/%s/ifindex" % (device, device),
                              "echo %d > /sys/class/net/%s/addr_assign_type" % (assign, device)]
        if etc in (FIFO, FIFO_FED, FIFO_IDLE):
            lines += ["rm %s" % q("etc-id"), "mkfifo %s" % q("etc-id")]
        if etc == FIFO_IDLE:
            lines.append("exec 5<> %s" % q("etc-id"))
        if etc == FIFO_FED:
            # The shell holds the FIFO open for reading and writing, so the
            # writer keeps its buffer full from the start; it is killed at the end.
            lines.append("exec 3<> %s; yes 0123456789abcdef >&3 2>/dev/null & feeder=$!" % q("etc-id"))
        if etc == BIG:
            lines.append("head -c %d /dev/zero | tr '\\0' a > %s" % (256 << 20, q("etc-id")))
        # A tmpfs hides the host's first file; where its folder is missing,
        # the tmpfs goes one level up and the folder is made inside it.
        lines.append("if [ -d /var/lib/dbus ]; then mount -t tmpfs tmpfs /var/lib/dbus; "
                     "else mount -t tmpfs tmpfs /var/lib; mkdir /var/lib/dbus; fi")
        if isinstance(dbus, bytes):
            lines.append("cp %s /var/lib/dbus/machine-id" % q("dbus-id"))
        elif dbus == DEV_ZERO:
            lines.append("ln -s /dev/zero /var/lib/dbus/machine-id")
        elif dbus == FIFO:
            lines.append("mkfifo /var/lib/dbus/machine-id")
        elif dbus in (FIFO_IDLE, FIFO_HELD, FIFO_LATE):
            # The shell holds the FIFO open for reading and writing: a writer
            # that never closes it.
            lines += ["mkfifo /var/lib/dbus/machine-id", "exec 4<> /var/lib/dbus/machine-id"]
            if dbus == FIFO_HELD:
                lines.append("printf '%s\\n' %s >&4" % ("%s", ID.decode()))
            if dbus == FIFO_LATE:
                # The writer waits for the gate, opened once the program has
                # ended: a write that comes late whatever the machine's load.
                lines += ["mkfifo %s" % q("gate"),
                          "{ read go < %s; printf '%s\\n' %s >&4; } & writer=$!" % (q("gate"), "%s", ID.decode())]
        lines.append("mount --bind %s /etc/machine-id" % q("etc-id"))
        wrap = ""
        if strace is not None:
            # LeakSanitizer cannot run under ptrace.
            wrap = "env ASAN_OPTIONS=detect_leaks=0 strace -f -o %s %s " % (q("trace"), " ".join(map(shlex.quote, strace)))
        if system is None and program == INSPECTOR:
            system = CLEAN_SYSTEM
        chroot = ""
        if system is not None:
            lines += system_lines(d, system, [p for p in (TOOL, INSPECTOR, IDENTITY_VALUE) if p])
            chroot = "chroot $newroot "
        command = "timeout 20 %s%s%s %s" % (chroot, wrap, shlex.quote(program or TOOL), " ".join(map(shlex.quote, args)))
        if etc == FIFO_FED:
            command += " 3>&-"
        if dbus in (FIFO_IDLE, FIFO_HELD, FIFO_LATE):
            command += " 4>&-"
        if etc == FIFO_IDLE:
            command += " 5>&-"
        lines.append("set +e")
        lines.append("start=$(date +%s%N)")
        if stdout == "closed":
            lines.append("%s >&- 2> %s; echo $? > %s" % (command, q("err"), q("rc")))
        elif stdout == "gone":
            lines.append("{ sleep 0.5; %s 2> %s; echo $? > %s; } | true" % (command, q("err"), q("rc")))
        else:
            target = q("out") if stdout == "out" else shlex.quote(stdout)
            lines.append("%s > %s 2> %s; echo $? > %s" % (command, target, q("err"), q("rc")))
        lines.append("echo $(( ($(date +%%s%%N) - start) / 1000000 )) > %s" % q("elapsed"))
        if dbus == FIFO_LATE:
            lines.append("echo go > %s; wait $writer" % q("gate"))
        if etc == FIFO_FED:
            lines.append("kill $feeder 2>/dev/null; wait")
        with open(os.path.join(d, "host.sh"), "w") as f:
            f.write("\n".join(lines) + "\n")
        # A private pid and cgroup namespace too, with a /proc of its own,
        # so that the programs' /proc and a root of the test's own show
        # process 1 as the test's.
        setup = subprocess.run(["unshare", "--mount", "--net", "--pid", "--cgroup", "--fork", "--mount-proc", "sh", os.path.join(d, "host.sh")],
                               capture_output=True, timeout=60)
        if setup.returncode != 0:
            raise AssertionError("test host setup failed: " + setup.stderr.decode(errors="replace"))

        def read(name):
            p = os.path.join(d, name)
            if not os.path.exists(p):
                return b""
            with open(p, "rb") as f:
                return f.read()

        return Result(int(read("rc")), read("out"), read("err"), read("trace").decode(errors="replace"),
                      int(read("elapsed") or b"-1"))


class HostTestCase(unittest.TestCase):
    def assertPrints(self, result, line):
        self.assertEqual(result.err, b"")
        self.assertEqual(result.rc, 0)
        self.assertEqual(result.out, line.encode() + b"\n")


class ToolOnTestHosts(HostTestCase):
    def expect(self, dbus, etc, net, **kw):
        first = dbus if isinstance(dbus, bytes) else {DEV_ZERO: b"\0", FIFO: b""}.get(dbus)
        self.assertPrints(run_host(dbus, etc, net, **kw), reference.line_for(first, etc, net.records))

    def test_worked_example(self):
        net = Net().loopback_up().veth("eth0", "00:1a:2b:3c:4d:5e", ["192.0.2.10"])
        self.assertPrints(run_host(ID + b"\n", OTHER_ID, net), "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x")

    def test_worked_example_with_nothing_readable_and_no_socket(self):
        result = run_host(MISSING, b"", Net().loopback_up(), strace=["-e", "trace=socket", "-e", "inject=socket:error=EACCES"])
        self.assertPrints(result, "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x")
        self.assertIn("INJECTED", result.trace)

    def test_identity_file_choice(self):
        net = Net().bridge("br0", mac(1), ["192.0.2.1"])
        cases = [
            ("empty first file falls back", b"", OTHER_ID),
            ("missing first file falls back", MISSING, OTHER_ID),
            ("non-empty first file wins", ID + b"\n", OTHER_ID),
            ("only line breaks: no fallback", b"\n\r\n", OTHER_ID),
            ("a leading NUL: no fallback", b"\0" + ID, OTHER_ID),
            ("CRLF counts like LF", ID + b"\r\n", OTHER_ID),
            ("a carriage return inside shifts the parity", ID[:5] + b"\r" + ID[5:] + b"\n", OTHER_ID),
            ("longer than 32 characters, trailing spaces", ID + b"0123  \n", OTHER_ID),
            ("both empty", b"", b""),
            ("a FIFO without a writer reads as empty and falls back", FIFO, OTHER_ID),
        ]
        for name, dbus, etc in cases:
            with self.subTest(name):
                self.expect(dbus, etc, net)
        crlf = run_host(ID + b"\r\n", OTHER_ID, net).out
        self.assertEqual(crlf, run_host(ID + b"\n", OTHER_ID, net).out)
        self.assertTrue(run_host(b"\n", OTHER_ID, net).out.startswith(b"L1HR-"))

    def test_neither_file_readable(self):
        trace = ["-P", "/var/lib/dbus/machine-id", "-P", "/etc/machine-id", "-e", "trace=openat,open",
                 "-e", "inject=openat,open:error=EACCES"]
        result = run_host(ID, OTHER_ID, Net(), strace=trace)
        self.assertEqual(result.trace.count("INJECTED"), 2, result.trace)
        self.assertPrints(result, reference.line_for(None, None, []))

    def test_identity_file_linked_to_dev_zero(self):
        result = run_host(DEV_ZERO, OTHER_ID, Net().loopback_up())
        self.assertPrints(result, reference.line_for(b"\0", OTHER_ID, ["00:00:00:00:00:00"]))
        self.assertTrue(result.out.startswith(b"L1HR-Cajc-qQip-"))

    def test_identity_files_that_are_not_regular_files(self):
        """A FIFO whose writer never writes, or never closes, is read up to a
        bounded wait: the tool never hangs on it."""
        net = Net().loopback_up()
        # A writer that writes only after the wait is not waited for: the
        # second file counts.
        for dbus, first in ((FIFO_IDLE, b""), (FIFO_HELD, ID + b"\n"), (FIFO_LATE, b"")):
            for program in (TOOL, INSPECTOR):
                with self.subTest(dbus, program=os.path.basename(program)):
                    result = run_host(dbus, OTHER_ID, net, program=program, args=("--json",) if program == INSPECTOR else (),
                                      strace=["-e", "trace=poll"])
                    self.assertEqual((result.rc, result.err), (0, b""))
                    expected = reference.line_for(first, OTHER_ID, net.records)
                    line = views.parsed("report", result.out)["line"] if program == INSPECTOR else result.out.decode().strip()
                    self.assertEqual(line, expected)
                    # The wait is a quarter of a second in all: each poll
                    # waits for what is left of it, never for a new quarter.
                    waits = [int(w) for w in re.findall(r"poll\(\[\{fd=\d+, events=POLLIN\}\], 1, (\d+)\)", result.trace)]
                    self.assertTrue(waits, result.trace)
                    self.assertLessEqual(waits[0], 250)
                    self.assertEqual(waits, sorted(set(waits), reverse=True), result.trace)
                    self.assertGreaterEqual(result.elapsed_ms, 250)

    def test_interface_lists(self):
        many = Net().loopback_up()
        for n in range(10):
            many.bridge("br%d" % n, mac(n + 1), ["192.0.2.%d" % (n + 1)])
        cases = [
            ("no interface at all", Net()),
            ("loopback only", Net().loopback_up()),
            ("a down interface still counts", Net().veth("eth0", "00:1a:2b:3c:4d:5e", ["192.0.2.1"], up=False)),
            ("loopback first, then adapters", Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1"]).veth("eth1", mac(2), ["198.51.100.1"])),
            ("two IPv4 addresses on one interface", Net().bridge("br0", mac(3), ["192.0.2.1", "192.0.2.2"]).bridge("br1", mac(4), ["198.51.100.1"])),
            ("an interface without IPv4 takes no slot", Net().bridge("br0", mac(5), []).bridge("br1", mac(6), ["192.0.2.1"])),
            ("eleven records: the first eight fill the slots", many),
            ("the all-ones and wrapping addresses", Net().bridge("br0", "fe:ff:ff:ff:ff:ff", ["192.0.2.1"]).bridge("br1", "02:00:00:00:00:00", ["192.0.2.2"])),
        ]
        for name, net in cases:
            with self.subTest(name):
                self.expect(ID + b"\n", OTHER_ID, net)
        line = run_host(ID + b"\n", OTHER_ID, Net().loopback_up()).out.decode()
        self.assertEqual(line.split("-")[2], "qQip")
        two = run_host(ID + b"\n", OTHER_ID, Net().bridge("br0", mac(3), ["192.0.2.1", "192.0.2.2"])).out.decode().split("-")
        self.assertEqual(two[2], two[3])

    def test_arguments_are_ignored(self):
        net = Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1"])
        expected = reference.line_for(ID + b"\n", OTHER_ID, net.records)
        for args in [(), ("--help",), ("-v", "--version"), ("",), ("x" * 10000,), ("ünï", "*", "$HOME", ";", "a\nb"), tuple(str(i) for i in range(500))]:
            with self.subTest(args=args[:3]):
                self.assertPrints(run_host(ID + b"\n", OTHER_ID, net, args=args), expected)

    def test_unwritable_standard_output_fails_with_status_1(self):
        # A reader that has gone is a failed write too, not a signal.
        for stdout, error in (("/dev/full", errno.ENOSPC), ("closed", errno.EBADF), ("gone", errno.EPIPE)):
            with self.subTest(stdout):
                result = run_host(stdout=stdout)
                self.assertEqual(result.rc, 1)
                self.assertEqual(result.err.decode(), "getmachineid: write error: %s\n" % os.strerror(error))

    def test_every_descriptor_is_closed_on_every_path(self):
        net = Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1"])
        everything = ["-e", "trace=openat,socket,ioctl,read,close"]
        paths = [
            ("usual", everything),
            ("first file missing", everything),
            # Only the identity file's calls, so that the count of reads is its own.
            ("read error", ["-P", "/var/lib/dbus/machine-id", "-e", "trace=openat,read,close", "-e", "inject=read:error=EIO:when=2"]),
            ("socket refused", everything + ["-e", "inject=socket:error=EACCES"]),
            ("socket failed", everything + ["-e", "inject=socket:error=EMFILE"]),
            ("interface list refused", everything + ["-e", "inject=ioctl:error=EINVAL:when=1"]),
            ("hardware address refused", everything + ["-e", "inject=ioctl:error=ENODEV:when=3"]),
        ]
        for name, trace in paths:
            with self.subTest(name):
                dbus = MISSING if name == "first file missing" else ID + b"\n"
                result = run_host(dbus, OTHER_ID, net, strace=trace)
                # A failed source gives no line, and closes what it opened too.
                self.assertEqual(result.rc, 1 if name in ("read error", "socket failed") else 0, result.err)
                ours = r"^\d+\s+(?:openat\(AT_FDCWD, \"(?:/var/lib/dbus|/etc)/machine-id\".*|socket\(AF_INET.*) = (\d+)$"
                opened = list(re.finditer(ours, result.trace, re.M))
                self.assertTrue(opened, result.trace)
                for o in opened:
                    # Closed after it was opened, before the next file or
                    # socket is opened: one descriptor at a time is enough.
                    after = result.trace[o.end():]
                    closed = re.search(r"^\d+\s+close\(%s\)\s+= 0$" % o.group(1), after, re.M)
                    self.assertIsNotNone(closed, "descriptor %s left open:\n%s" % (o.group(1), result.trace))
                    self.assertIsNone(re.search(ours, after[:closed.start()], re.M))

    def test_a_read_that_breaks_off_gives_slot_zero_no_value(self):
        # The file that counts yields its 33 bytes, then the read for its end
        # fails (every second read, so each of the two calls meets it): a sum
        # of part of a text is no value, so the classic API gives 0 and no
        # text, as for any failed read.
        whole = run_host(ID + b"\n", OTHER_ID, program=IDENTITY_VALUE)
        self.assertEqual(whole.out, b"%04x 33\n" % reference.identity_value(ID + b"\n"))
        trace = ["-P", "/var/lib/dbus/machine-id", "-e", "trace=read", "-e", "inject=read:error=EIO:when=2+2"]
        broken = run_host(ID + b"\n", OTHER_ID, program=IDENTITY_VALUE, strace=trace)
        self.assertIn("= -1 EIO", broken.trace)
        self.assertEqual(broken.out, b"0000 0\n")

    def assertFails(self, result, step, error):
        """No line on standard output, one line on standard error naming the
        step and the error, and status 1."""
        self.assertEqual(result.out, b"")
        self.assertEqual(result.rc, 1)
        self.assertEqual(result.err.decode(), "getmachineid: %s: %s\n" % (step, os.strerror(error)))

    def test_absent_and_failed_sources(self):
        """An error that says a source is not there or not allowed gives the
        line without it; one that tells only of the moment gives no line."""
        net = Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1"]).bridge("br1", mac(2), ["192.0.2.2"])
        probe = run_host(ID + b"\n", OTHER_ID, net, strace=["-e", "trace=ioctl"]).trace
        ioctls = re.findall(r"^\d+\s+ioctl\(\d+, (\w+)(?:, \{ifr_name=\"([^\"]*)\")?", probe, re.M)
        hwaddr_br0 = 1 + ioctls.index(("SIOCGIFHWADDR", "br0"))
        first, second = "/var/lib/dbus/machine-id", "/etc/machine-id"
        both = reference.line_for(ID + b"\n", OTHER_ID, net.records)
        no_adapters = reference.line_for(ID + b"\n", OTHER_ID, [])
        second_counts = reference.line_for(b"", OTHER_ID, net.records)
        no_identity = reference.line_for(None, None, net.records)
        socket = lambda e: ["-e", "trace=socket", "-e", "inject=socket:error=%s" % e]  # noqa: E731
        ioctl = lambda e, n: ["-e", "trace=ioctl", "-e", "inject=ioctl:error=%s:when=%d" % (e, n)]  # noqa: E731
        opened = lambda path, e: ["-P", path, "-e", "trace=openat", "-e", "inject=openat:error=%s" % e]  # noqa: E731
        read = lambda path, e, n: ["-P", path, "-e", "trace=read", "-e", "inject=read:error=%s:when=%d" % (e, n)]  # noqa: E731
        # (what is injected, the first file, the line or the failed step)
        cases = []
        for e in ("EAFNOSUPPORT", "EPROTONOSUPPORT", "EACCES", "EPERM"):
            cases.append((socket(e), e, ID + b"\n", no_adapters))
        for e in ("EMFILE", "ENFILE", "ENOMEM", "ENOBUFS"):
            cases.append((socket(e), e, ID + b"\n", "opening an IPv4 socket"))
        cases += [
            (ioctl("EINVAL", 1), "EINVAL", ID + b"\n", no_adapters),
            (ioctl("ENOMEM", 1), "ENOMEM", ID + b"\n", "asking for the interface list (SIOCGIFCONF)"),
            (ioctl("ENOBUFS", 1), "ENOBUFS", ID + b"\n", "asking for the interface list (SIOCGIFCONF)"),
            (ioctl("ENODEV", hwaddr_br0), "ENODEV", ID + b"\n", reference.line_for(ID + b"\n", OTHER_ID, [net.records[0], net.records[2]])),
            (ioctl("ENOMEM", hwaddr_br0), "ENOMEM", ID + b"\n", "SIOCGIFHWADDR on br0"),
        ]
        for e in ("ENOENT", "ENOTDIR", "EACCES", "EPERM"):
            cases.append((opened(first, e), e, ID + b"\n", second_counts))
            cases.append((opened(second, e), e, b"", no_identity))
        for e in ("EMFILE", "ENFILE", "ENOMEM"):
            cases.append((opened(first, e), e, ID + b"\n", "opening " + first))
            cases.append((opened(second, e), e, b"", "opening " + second))
        cases += [
            (read(first, "EIO", 1), "EIO", ID + b"\n", "reading " + first),
            # The second read, which would see the end, breaks off after 33 bytes.
            (read(first, "EIO", 2), "EIO", ID + b"\n", "reading " + first),
            (read(first, "EINVAL", 2), "EINVAL", ID + b"\n", "reading " + first),
            (read(second, "EIO", 1), "EIO", b"", "reading " + second),
            (read(first, "EINTR", 1), "EINTR", ID + b"\n", both),
        ]
        for trace, error, dbus, expected in cases:
            with self.subTest(trace=" ".join(trace[-3:])):
                result = run_host(dbus, OTHER_ID, net, strace=trace)
                self.assertIn("INJECTED", result.trace)
                if re.fullmatch(r"(?:[A-Za-z0-9+/]{4}-){9}[A-Za-z0-9+/]{4}", expected):
                    self.assertPrints(result, expected)
                else:
                    self.assertFails(result, expected, getattr(errno, error))

    def test_request_sequence(self):
        net = Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1", "192.0.2.2"]).veth("eth1", mac(2), ["198.51.100.1"], up=False)
        result = run_host(ID + b"\n", OTHER_ID, net, strace=["-e", "trace=socket,ioctl,close"])
        self.assertPrints(result, reference.line_for(ID + b"\n", OTHER_ID, net.records))
        sock = re.search(r"^\d+\s+socket\(AF_INET, SOCK_DGRAM, IPPROTO_IP\) = (\d+)$", result.trace, re.M)
        fd = sock.group(1)
        after = result.trace[sock.end():]
        calls = re.findall(r"^\d+\s+(ioctl\(%s, SIOCGIFCONF|ioctl\(%s, SIOCGIF\w+, \{ifr_name=\"[^\"]*\"|close\(%s\))" % (fd, fd, fd),
                           after, re.M)
        calls = [re.sub(r"^ioctl\(\d+, |^close\(\d+\)$|\{ifr_name=", lambda m: "close" if m.group(0).startswith("close") else "", c)
                 for c in calls]
        # The socket's story ends at its close; the number may be reused after.
        calls = calls[:calls.index("close") + 1] if "close" in calls else calls
        self.assertEqual(calls, ["SIOCGIFCONF",
                                 'SIOCGIFFLAGS, "lo"', 'SIOCGIFHWADDR, "lo"',
                                 'SIOCGIFFLAGS, "br0"', 'SIOCGIFHWADDR, "br0"',
                                 'SIOCGIFFLAGS, "br0"', 'SIOCGIFHWADDR, "br0"',
                                 'SIOCGIFFLAGS, "eth1"', 'SIOCGIFHWADDR, "eth1"',
                                 "close"])

    def test_refused_requests(self):
        net = Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1"]).bridge("br1", mac(2), ["192.0.2.2"])
        records = net.records
        first = ID + b"\n"
        probe = run_host(first, OTHER_ID, net, strace=["-e", "trace=ioctl"]).trace
        ioctls = re.findall(r"^\d+\s+ioctl\(\d+, (\w+)(?:, \{ifr_name=\"([^\"]*)\")?", probe, re.M)

        def nth(request, name):
            return 1 + ioctls.index((request, name))

        cases = [
            ("socket refused", ["-e", "trace=socket", "-e", "inject=socket:error=EACCES"], []),
            ("interface list refused", ["-e", "trace=ioctl", "-e", "inject=ioctl:error=EINVAL:when=%d" % nth("SIOCGIFCONF", "")], []),
            ("flags refused for br0", ["-e", "trace=ioctl", "-e", "inject=ioctl:error=ENODEV:when=%d" % nth("SIOCGIFFLAGS", "br0")],
             [records[0], records[2]]),
            ("hardware address refused for lo", ["-e", "trace=ioctl", "-e", "inject=ioctl:error=EPERM:when=%d" % nth("SIOCGIFHWADDR", "lo")],
             [records[1], records[2]]),
        ]
        for name, trace, macs in cases:
            with self.subTest(name):
                result = run_host(first, OTHER_ID, net, strace=trace)
                self.assertIn("INJECTED", result.trace)
                self.assertPrints(result, reference.line_for(first, OTHER_ID, macs))


# The compatibility promise: each of these hosts prints this line in every
# version. Never edit an entry; add new ones below.
def _pinned_hosts():
    eleven = Net().loopback_up()
    for n in range(1, 11):
        eleven.bridge("br%d" % n, mac(n), ["192.0.2.%d" % n])
    return [
        ("worked example", ID + b"\n", b"", Net().loopback_up().veth("eth0", "00:1a:2b:3c:4d:5e", ["192.0.2.10"]),
         "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"),
        ("nothing at all", MISSING, b"", Net(),
         "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"),
        ("loopback and two adapters", b"3d1219c7c4c5404aaa1f6d2a48adfda4\n", b"",
         Net().loopback_up().veth("eth0", "52:54:00:12:34:56", ["192.0.2.10"]).veth("eth1", "52:54:00:ab:cd:ef", ["198.51.100.10"]),
         "n026-Cajc-qQip-zv5e-fEdA-z1dJ-XmmV-lS9O-G86f-ol3x"),
        ("identity only in /etc, one bridge", b"", b"b08dfa6083e7567a1921a715000001fb\n",
         Net().bridge("docker0", "02:42:ac:11:00:02", ["192.0.2.1"]),
         "MHfp-Cajc-OHeO-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"),
        ("two addresses on one adapter", ID + b"\r\n", b"",
         Net().loopback_up().veth("eth0", "9c:b6:d0:0f:1e:2d", ["192.0.2.10", "192.0.2.11"]),
         "6eWH-Cajc-qQip-DqT/-DqT/-z1dJ-XmmV-lS9O-G86f-ol3x"),
        ("eleven records", ID + b"\n", b"", eleven,
         "6eWH-Cajc-qQip-flP8-PwD1-Odou-wBoy-lo/a-mLD3-r2Lx"),
        ("high values", b"\xff\xfe\xfd\xfc", b"",
         Net().bridge("br0", "fe:ff:ff:ff:ff:ff", ["192.0.2.1"]).bridge("br1", "fa:ff:ff:ff:ff:ff", ["192.0.2.2"]),
         "UDFa-Cajc-VnQP-e3yY-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"),
    ]


# The app-specific lines of the pinned hosts for the app ID
# "com.example.licensing", kept in every version like the plain lines. Never
# edit an entry; add new ones below. (They were computed anew by
# reference.app_line_for once, in version 1.1.0, before any app line was
# released: an adapter's group became the same in every slot.)
PINNED_APP_ID = "com.example.licensing"
PINNED_APP_LINES = {
    "worked example": "qK9u-80cn-HmzQ-TRMO-ndwY-z8n+-hOac-eC04-DdAS-McBD",
    "nothing at all": "B8bV-80cn-FgsA-5J0q-ndwY-z8n+-hOac-eC04-DdAS-McBD",
    "loopback and two adapters": "6eoG-80cn-HmzQ-mrxJ-4mnU-z8n+-hOac-eC04-DdAS-McBD",
    "identity only in /etc, one bridge": "JyhZ-80cn-/4BR-5J0q-ndwY-z8n+-hOac-eC04-DdAS-McBD",
    "two addresses on one adapter": "Yv8G-80cn-HmzQ-P6mt-P6mt-z8n+-hOac-eC04-DdAS-McBD",
    "eleven records": "qK9u-80cn-HmzQ-PUDY-oE92-RZea-009v-OP5j-SeeY-GpSz",
    "high values": "R94u-80cn-jCru-yUd7-ndwY-z8n+-hOac-eC04-DdAS-McBD",
}


# The Node.js module's folder, where the build made its addon (given with
# MACHINEID_NODE_ADDON): each pinned host's lines through it too.
NODE_MODULE = os.environ.get("MACHINEID_NODE_MODULE")


class PinnedHosts(HostTestCase):
    def test_every_pinned_host_prints_its_line(self):
        for name, dbus, etc, net, line in _pinned_hosts():
            with self.subTest(name):
                result = run_host(dbus, etc, net)
                self.assertEqual((result.rc, result.err), (0, b""))
                self.assertEqual(result.out.decode(), line + "\n")
                self.assertEqual(reference.line_for(dbus, etc, net.records), line)

    def test_every_pinned_host_gives_its_app_line(self):
        for name, dbus, etc, net, line in _pinned_hosts():
            with self.subTest(name):
                app_line = PINNED_APP_LINES[name]
                result = run_host(dbus, etc, net, program=INSPECTOR, args=("--app-specific=" + PINNED_APP_ID,))
                self.assertPrints(result, app_line)
                self.assertEqual(reference.app_line_for(PINNED_APP_ID.encode(), dbus, etc, net.records), app_line)
                # The same host, the plain line and the app line together.
                report = views.parsed("report", run_host(dbus, etc, net, program=INSPECTOR, args=("--json", "--app-specific", PINNED_APP_ID)).out)
                self.assertEqual((report["line"], report["app_line"]), (line, app_line))
                self.assertEqual([g["app_group"] for g in report["groups"]], app_line.split("-"))

    @unittest.skipUnless(NODE_MODULE, "no Node.js module given (MACHINEID_NODE_MODULE)")
    def test_every_pinned_host_gives_its_lines_through_the_node_module(self):
        script = "const m = require(%s); process.stdout.write(m.line() + '\\n' + m.appLine(%s) + '\\n')" % (
            json.dumps(NODE_MODULE), json.dumps(PINNED_APP_ID))
        for name, dbus, etc, net, line in _pinned_hosts():
            with self.subTest(name):
                self.assertPrints(run_host(dbus, etc, net, program=shutil.which("node"), args=("-e", script)),
                                  line + "\n" + PINNED_APP_LINES[name])


def inspector_fixture():
    """A bridge, a tun device, a locally administered address, two addresses
    on one interface and more than eight records."""
    net = Net().loopback_up()
    net.bridge("br0", "00:16:3e:00:00:01", ["192.0.2.1"])
    net.tun("tun0", ["192.0.2.2"])
    net.veth("eth0", "00:1b:21:aa:bb:cc", ["198.51.100.1", "198.51.100.2"])
    net.veth("vpeer", "02:00:00:00:00:07", ["198.51.100.7"])
    for n in range(3):
        net.bridge("dock%d" % n, mac(40 + n), ["203.0.113.%d" % (n + 1)])
    return net


def hostile_fixture():
    """A labelled address, and 200 records in all: more than the list holds."""
    net = Net().loopback_up()
    net.veth("eth0", "00:1b:21:aa:bb:cc", ["198.51.100.1"])
    net.label("eth0", "00:1b:21:aa:bb:cc", "198.51.100.2", "eth0:1")
    net._configure("eth0", "00:1b:21:aa:bb:cc", ["198.51.100.3"], up=False)
    net.bridge("br0", mac(1), ["203.0.113.%d" % n for n in range(1, 197)])
    return net


class InspectorOnTestHosts(HostTestCase):
    def inspect(self, *args, **kw):
        result = run_host(program=INSPECTOR, args=args, **kw)
        self.assertEqual(result.err, b"", result.err)
        return result

    def test_report_explains_the_fixture(self):
        net = inspector_fixture()
        tool = run_host(ID + b"\n", OTHER_ID, net)
        report = views.parsed("report", self.inspect("--json", dbus=ID + b"\n", etc=OTHER_ID, net=net).out)
        self.assertEqual(report["line"] + "\n", tool.out.decode())
        self.assertEqual(report["line"], reference.line_for(ID + b"\n", OTHER_ID, net.records))
        names = [(g.get("interface"), g.get("ipv4"), g.get("hardware_address")) for g in report["groups"][2:]]
        self.assertEqual(names, [("lo", "127.0.0.1", "00:00:00:00:00:00"), ("br0", "192.0.2.1", "00:16:3e:00:00:01"),
                                 ("tun0", "192.0.2.2", "00:00:00:00:00:00"), ("eth0", "198.51.100.1", "00:1b:21:aa:bb:cc"),
                                 ("eth0", "198.51.100.2", "00:1b:21:aa:bb:cc"), ("vpeer", "198.51.100.7", "02:00:00:00:00:07"),
                                 ("dock0", "203.0.113.1", mac(40)), ("dock1", "203.0.113.2", mac(41))])
        group0 = report["groups"][0]
        self.assertEqual((group0["source"], group0["path"], group0["second_file_consulted"]), ("identity-file", "/var/lib/dbus/machine-id", False))
        files = report["identity_files"]
        self.assertEqual((files[0]["size"], files[0]["bytes_read"], files[0]["bytes_counted"]), (33, 33, 32))
        self.assertEqual([r["record"] for r in report["unslotted_records"]], [8])
        self.assertEqual(report["interface_list"]["records"][8]["interface"], "dock2")
        warnings = {(w["code"], w["group"]) for w in report["warnings"]}
        # The loopback's zero address raises nothing; the tunnel's does.
        self.assertNotIn(("zero-hardware-address", 2), warnings)
        for expected in [("zero-hardware-address", 4), ("virtual-interface", 3), ("virtual-interface", 4),
                         ("interface-several-slots", 5), ("locally-administered-address", 7), ("locally-administered-address", 8),
                         ("more-than-eight-records", None), ("identity-files-disagree", 0)]:
            self.assertIn(expected, warnings)
        self.assertNotIn(("locally-administered-address", 5), warnings)

        text = self.inspect(dbus=ID + b"\n", etc=OTHER_ID, net=net).out.decode()
        self.assertIn("line: " + report["line"], text)
        self.assertIn("eth0 198.51.100.1 00:1b:21:aa:bb:cc", text)
        self.assertIn("dock2 203.0.113.3 %s: past the eighth adapter slot" % mac(42), text)

    def test_warnings_from_what_the_kernel_knows(self):
        """Each fact read from sysfs, ethtool and rtnetlink of the host's own
        namespace, not guessed from a name."""
        eth0 = "00:1b:21:aa:bb:cc"
        net = Net().loopback_up()
        net.commands += ["ip link add v0 type veth peer name v0-p", "ip link set v0-p up", "ip link set v0 up",
                         "ip addr add 192.0.2.1/24 dev v0"]  # a random address, as the kernel gave it
        net.records.append(None)
        net.bridge("lan", "00:16:3e:00:00:09", ["192.0.2.2"], up=False)  # set from user space, down
        net.veth("eth0", eth0, [])  # up, but its peer is down: no carrier
        net.commands.append("ip addr add 198.51.100.1/24 dev eth0 valid_lft 600 preferred_lft 600")
        net.records.append(eth0)
        report = views.parsed("report", self.inspect("--json", dbus=ID + b"\n", etc=b"", net=net).out)
        warnings = {(w["code"], w["group"]): w["message"] for w in report["warnings"]}
        self.assertNotIn(("zero-hardware-address", 2), warnings)
        self.assertNotIn(("virtual-interface", 2), warnings)
        self.assertIn("sysfs places it under devices/virtual", warnings[("virtual-interface", 3)])  # v0
        self.assertIn(("virtual-interface", 4), warnings)  # lan
        self.assertIn(("random-hardware-address", 3), warnings)
        self.assertIn(("set-hardware-address", 4), warnings)
        self.assertNotIn(("no-carrier", 4), warnings)  # down, not up without carrier
        self.assertIn(("no-carrier", 5), warnings)
        self.assertNotIn(("no-carrier", 3), warnings)
        self.assertRegex(warnings[("dynamic-address", 5)], r"^198\.51\.100\.1 on eth0 \(group 5\) is valid for (600|59\d) s more; "
                                                           r"if the lease lapses, the record goes and every group after it moves$")
        self.assertNotIn(("dynamic-address", 3), warnings)
        kernel = report["interface_list"]["records"][2]["kernel"]  # lan
        self.assertEqual((kernel["virtual"], kernel["virtual_by"], kernel["address_assign_type"], kernel["address_permanent"]),
                         (True, "sysfs", "set", True))
        self.assertTrue(report["interface_list"]["sysfs_mounted"])
        text = self.inspect(dbus=ID + b"\n", etc=b"", net=net).out.decode()
        self.assertIn("198.51.100.1 on eth0: not permanent, valid for", text)

        # Without sysfs, only names are left: v0 and lan pass for physical,
        # a bridge named br-x is flagged, and the report says how it knew.
        without = Net().loopback_up().bridge("lan", mac(4), ["192.0.2.4"]).bridge("br-x", mac(5), ["192.0.2.5"])
        named = views.parsed("report", self.inspect("--json", dbus=ID + b"\n", etc=b"", net=without, sysfs="none").out)
        by_name = {(w["code"], w["group"]): w["message"] for w in named["warnings"]}
        self.assertNotIn(("virtual-interface", 3), by_name)
        self.assertIn("told by its name: sysfs is not mounted", by_name[("virtual-interface", 4)])
        self.assertNotIn(("set-hardware-address", 3), by_name)
        lan = named["interface_list"]["records"][1]["kernel"]
        self.assertEqual((lan["virtual"], lan["virtual_by"], lan["device_unknown"]), (False, "name", "sysfs is not mounted"))
        # The sysfs of another namespace is not this host's: unknown.
        outside = views.parsed("report", self.inspect("--json", dbus=ID + b"\n", etc=b"", net=net, sysfs="outside").out)
        facts = outside["interface_list"]["records"][1]["kernel"]
        self.assertIsNone(facts["virtual"])
        self.assertIn("another network namespace", facts["device_unknown"])

    def test_a_host_on_steady_sources_raises_no_warning(self):
        """The loopback and one device with a permanent address of fixed
        type, an address that does not lapse, a usual identity file: no
        warning, and --check says so with status 0."""
        net = Net().loopback_up()
        net.commands += ["ip link add eth0 type veth peer name eth0-p", "ip link set dev eth0 address 00:1b:21:aa:bb:cc",
                         "ip link set eth0-p up", "ip link set eth0 up", "ip addr add 192.0.2.10/24 dev eth0"]
        net.records.append("00:1b:21:aa:bb:cc")
        steady = {"lo": (0, True), "eth0": (0, False)}  # what real hardware shows
        result = self.inspect("--check", *KNOWN_VM, dbus=ID + b"\n", etc=b"", net=net, sysfs=steady)
        self.assertEqual((result.rc, result.out), (0, b""))
        report = views.parsed("report", self.inspect("--json", dbus=ID + b"\n", etc=b"", net=net, sysfs=steady).out)
        self.assertEqual({w["code"] for w in report["warnings"]}, VM_CODES)
        self.assertEqual(report["groups"][2]["renders_as_index"], True)  # the loopback still renders as its index
        # Because the facts are known to be steady, not because they are unknown.
        kernel = report["interface_list"]["records"][1]["kernel"]
        self.assertEqual((kernel["virtual"], kernel["address_assign_type"], kernel["device_unknown"], kernel["address_permanent"]),
                         (False, "permanent", None, True))
        # The same host with the kernel's own sysfs: the address was set.
        real = self.inspect("--check", dbus=ID + b"\n", etc=b"", net=net)
        self.assertEqual(real.rc, 1)
        self.assertRegex(real.out.decode(), r"(?m)^set-hardware-address: eth0 \(group 3\) has a hardware address set from user space")

    def test_check_statuses(self):
        loopback_only = Net().loopback_up()
        cases = [
            ("only the loopback, no identity", MISSING, b"", loopback_only, 3, "identifies-nothing: "),
            ("only the loopback, an identity", ID + b"\n", b"", loopback_only, 0, ""),
            ("a virtual device", ID + b"\n", b"", Net().loopback_up().bridge("lan", mac(3), ["192.0.2.3"]), 1, "virtual-interface: "),
        ]
        for name, dbus, etc, net, status, said in cases:
            with self.subTest(name):
                result = self.inspect("--check", *KNOWN_VM, dbus=dbus, etc=etc, net=net)
                self.assertEqual(result.rc, status, result.out)
                out = result.out.decode()
                self.assertTrue(re.search(r"(?m)^" + re.escape(said), out) if said else out == "", out)
                self.assertTrue(all(re.fullmatch(r"[a-z-]+: .+", l) for l in out.splitlines()), out)
                as_json = views.parsed("check", self.inspect("--check", "--json=short", *KNOWN_VM, dbus=dbus, etc=etc, net=net).out)
                self.assertEqual(as_json["status"], status)
                self.assertEqual({w["code"] for w in as_json["known"]}, VM_CODES)
                self.assertEqual([w["code"] + ": " + w["message"] for w in as_json["warnings"]], out.splitlines())
        full = run_host(ID + b"\n", b"", Net().loopback_up().bridge("lan", mac(3), ["192.0.2.3"]), program=INSPECTOR,
                        args=("--check",), stdout="/dev/full")
        self.assertEqual(full.rc, 2)
        self.assertIn(b"write error", full.err)
        failed = run_host(ID + b"\n", b"", loopback_only, program=INSPECTOR, args=("--check",),
                          strace=["-e", "trace=socket", "-e", "inject=socket:error=EMFILE:when=1"])
        self.assertEqual(failed.rc, 1)
        self.assertTrue(failed.out.decode().startswith("no-line: opening an IPv4 socket failed (Too many open files)"), failed.out)

    def test_identity_provenance(self):
        report = views.parsed("report", self.inspect("--json", dbus=b"", etc=OTHER_ID, net=Net()).out)
        self.assertEqual(report["groups"][0]["path"], "/etc/machine-id")
        self.assertTrue(report["groups"][0]["second_file_consulted"])
        self.assertIn("identity-first-unused", [w["code"] for w in report["warnings"]])
        report = views.parsed("report", self.inspect("--json", dbus=DEV_ZERO, etc=OTHER_ID, net=Net()).out)
        self.assertEqual(report["line"], reference.line_for(b"\0", OTHER_ID, []))
        self.assertIn("identity-contributes-nothing", [w["code"] for w in report["warnings"]])

    def test_failed_request_is_reported(self):
        net = Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1"]).bridge("br1", mac(2), ["192.0.2.2"])
        probe = run_host(net=net, strace=["-e", "trace=ioctl"], program=INSPECTOR, args=("--json",)).trace
        ioctls = re.findall(r"^\d+\s+ioctl\(\d+, (\w+)(?:, \{ifr_name=\"([^\"]*)\")?", probe, re.M)
        when = 1 + ioctls.index(("SIOCGIFHWADDR", "br0"))
        trace = ["-e", "trace=ioctl", "-e", "inject=ioctl:error=ENODEV:when=%d" % when]
        tool = run_host(net=net, strace=trace)
        result = self.inspect("--json", net=net, strace=trace)
        report = views.parsed("report", result.out)
        self.assertEqual(report["line"] + "\n", tool.out.decode())
        failed = report["interface_list"]["records"][1]
        self.assertEqual((failed["interface"], failed["failed_request"], failed["error"], failed["group"]),
                         ("br0", "SIOCGIFHWADDR", "No such device", None))
        self.assertEqual(report["unslotted_records"], [{"record": 1, "reason": "request-failed"}])

    def test_compare(self):
        net = Net().loopback_up().bridge("br0", mac(1), ["192.0.2.1"])
        line = run_host(net=net).out.decode().strip()
        other = "L1HR" + line[4:20] + "hhrm" + line[24:]
        cases = [
            (("--compare", line), 0, "the lines are equal"),
            (("--compare", other), 1, "group 0: the machine identity file"),
            (("--compare", line, other), 1, "group 4: the third adapter record"),
        ]
        for args, status, said in cases:
            with self.subTest(args=args):
                result = self.inspect(*args, net=net)
                self.assertEqual(result.rc, status)
                self.assertIn(said, result.out.decode())
        bad = run_host(net=net, program=INSPECTOR, args=("--compare", line[:-1] + "!"))
        self.assertEqual(bad.rc, 2)
        self.assertIn("group 9, character 4: '!' is not a Base64 character", bad.err.decode())
        self.assertIn("on this host", self.inspect("--compare", other, net=net).out.decode())
        for args in [("--nope",), ("--compare",), ("--accept=identity",), ("--compare", line, "--accept=all")]:
            usage = run_host(program=INSPECTOR, args=args)
            self.assertEqual(usage.rc, 2)
            self.assertIn("Try 'getmachineid-inspect --help' for more information.", usage.err.decode())
        for args in [("--help",), ("--version",)]:
            self.assertEqual(self.inspect(*args).rc, 0)

    def test_compare_stories(self):
        """A host, a change made to it, and the host's new line compared with
        the line stored before, plain and app-specific: the classes and the
        verdict are those the story gives."""
        eth0, eth1, bridge = "00:1a:2b:3c:4d:5e", "00:1b:21:aa:bb:cc", "02:42:ac:11:00:01"
        before = lambda: Net().loopback_up().veth("eth0", eth0, ["192.0.2.10"]).veth("eth1", eth1, ["198.51.100.1"])  # noqa: E731
        stories = [
            ("a bridge with an address ahead of eth0", ID + b"\n",
             Net().loopback_up().bridge("br0", bridge, ["203.0.113.1"]).veth("eth0", eth0, ["192.0.2.10"]).veth("eth1", eth1, ["198.51.100.1"]),
             {3: ("moved", 4), 4: ("moved", 5)}, {3: ("added", None), 4: ("moved", 3), 5: ("moved", 4)}, "same-host", None),
            ("an address removed", ID + b"\n", Net().loopback_up().veth("eth0", eth0, []).veth("eth1", eth1, ["198.51.100.1"]),
             {3: ("removed", None), 4: ("moved", 3)}, {3: ("moved", 4)}, "same-host", None),
            ("a second address on one adapter", ID + b"\n",
             Net().loopback_up().veth("eth0", eth0, ["192.0.2.10", "192.0.2.11"]).veth("eth1", eth1, ["198.51.100.1"]),
             {3: ("kept", 3), 4: ("moved", 5)}, {3: ("kept", 3), 4: ("added", None), 5: ("moved", 4)}, "same-host", None),
            ("the identity file replaced", OTHER_ID, before(),
             {3: ("kept", 3), 4: ("kept", 4)}, {3: ("kept", 3), 4: ("kept", 4)}, "uncertain", "identity-changed-adapters-kept"),
            ("the adapters replaced", ID + b"\n", Net().loopback_up().veth("eth2", mac(7), ["192.0.2.10"]),
             {3: ("removed", None), 4: ("removed", None)}, {3: ("added", None)}, "uncertain", "identity-kept-adapters-changed"),
        ]
        first_plain = run_host(ID + b"\n", OTHER_ID, before()).out.decode().strip()
        first_app = self.inspect("--app-specific=" + PINNED_APP_ID, dbus=ID + b"\n", etc=OTHER_ID, net=before()).out.decode().strip()
        self.assertEqual(first_plain, reference.line_for(ID + b"\n", OTHER_ID, before().records))
        for name, dbus, after, first_classes, second_classes, verdict, case in stories:
            for first, app in ((first_plain, ()), (first_app, ("--app-specific=" + PINNED_APP_ID,))):
                with self.subTest(name, app=bool(app)):
                    result = run_host(dbus, OTHER_ID, after, program=INSPECTOR, args=("--compare", first, "--json") + app)
                    self.assertEqual((result.rc, result.err), (1, b""))
                    found = views.parsed("compare", result.out)
                    self.assertTrue(found["second_is_host"])

                    def adapters(side):
                        return {g["index"]: (g["class"], g["place"]) for g in found["lines"][side]["groups"][2:] if g["class"] != "empty"}
                    self.assertEqual(adapters(0), first_classes)
                    self.assertEqual(adapters(1), second_classes)
                    self.assertEqual((found["verdict"], found["case"]), (verdict, case))
                    # The text says the same, and a rule decides the status.
                    text = run_host(dbus, OTHER_ID, after, program=INSPECTOR, args=("--compare", first, "--accept=identity+1") + app)
                    self.assertIn("verdict: " + {"same-host": "the same host", "uncertain": "uncertain"}[verdict], text.out.decode())
                    self.assertEqual(text.rc, 0 if verdict == "same-host" else 1)
        # A plain line against this host's app line shares no group.
        mixed = views.parsed("compare", self.inspect("--compare", first_plain, "--json", "--app-specific=" + PINNED_APP_ID,
                                        dbus=ID + b"\n", etc=OTHER_ID, net=before()).out)
        self.assertEqual((mixed["verdict"], mixed["case"]), ("uncertain", "not-comparable"))

    def test_refused_socket_and_list_are_reported(self):
        net = Net().loopback_up()
        cases = [("socket", ["-e", "trace=socket", "-e", "inject=socket:error=EACCES"], "socket_error", "Permission denied",
                  "no socket for the interface list: Permission denied"),
                 ("list", ["-e", "trace=ioctl", "-e", "inject=ioctl:error=EINVAL:when=1"], "list_error", "Invalid argument",
                  "the kernel refused the interface list: Invalid argument")]
        for name, trace, key, error, said in cases:
            with self.subTest(name):
                tool = run_host(ID + b"\n", OTHER_ID, net, strace=trace)
                result = self.inspect("--json", dbus=ID + b"\n", etc=OTHER_ID, net=net, strace=trace)
                report = views.parsed("report", result.out)
                self.assertEqual(report["line"] + "\n", tool.out.decode())
                self.assertEqual(report["line"], reference.line_for(ID + b"\n", OTHER_ID, []))
                self.assertEqual(report["interface_list"][key], error)
                self.assertEqual(report["interface_list"]["records"], [])
                self.assertIn({"code": "interfaces-unavailable", "group": None, "index": None, "message": said}, report["warnings"])
                text = self.inspect(dbus=ID + b"\n", etc=OTHER_ID, net=net, strace=trace).out.decode()
                self.assertIn("  %s [interfaces-unavailable]" % said, text)

    def test_app_specific_lines(self):
        net = Net().loopback_up().veth("eth0", "00:1a:2b:3c:4d:5e", ["192.0.2.10"])
        other = self.inspect("--app-specific", "com.example.other", dbus=ID + b"\n", etc=OTHER_ID, net=net)
        self.assertEqual(other.out.decode(), reference.app_line_for(b"com.example.other", ID + b"\n", OTHER_ID, net.records) + "\n")
        # A FIFO first file falls back for the app line as for the plain one.
        fifo = self.inspect("--app-specific=app", dbus=FIFO, etc=OTHER_ID, net=net)
        self.assertEqual(fifo.out.decode(), reference.app_line_for(b"app", b"", OTHER_ID, net.records) + "\n")
        # Compared with this host's app line, the moved source shows.
        stored = reference.app_line_for(b"app", ID + b"\n", OTHER_ID, net.records[:1])
        moved = self.inspect("--compare", stored, "--app-specific=app", dbus=ID + b"\n", etc=OTHER_ID, net=net)
        self.assertEqual(moved.rc, 1)
        self.assertIn("1 of 10 groups differ:\n  group 3: the second adapter record:", moved.out.decode())
        empty = run_host(program=INSPECTOR, args=("--app-specific=",))
        self.assertEqual(empty.rc, 2)
        self.assertEqual(empty.err, b"getmachineid-inspect: the application ID of '--app-specific' must not be empty\n"
                                    b"Try 'getmachineid-inspect --help' for more information.\n")

    def test_failed_writes_in_every_mode(self):
        line = reference.line_for(ID + b"\n", OTHER_ID, [])
        modes = [(("--help",), 1), (("--version",), 1), ((), 1), (("--json",), 1), (("--json=short",), 1), (("--app-specific=app",), 1),
                 (("--compare", line, line), 2), (("--compare", line), 2), (("--compare", "L1HR" + line[4:]), 2)]
        for stdout in ("/dev/full", "closed", "gone"):
            for args, status in modes:
                with self.subTest(stdout=stdout, args=args):
                    result = run_host(program=INSPECTOR, args=args, stdout=stdout)
                    self.assertEqual(result.rc, status)
                    # A reader that has gone ends it quietly, with the status
                    # of a failed write all the same.
                    if stdout == "gone":
                        self.assertEqual(result.err, b"")
                    else:
                        self.assertIn(b"getmachineid-inspect: write error: ", result.err)

    def test_identity_files_that_would_hang_or_take_long(self):
        net = Net().loopback_up()
        # The first file, a FIFO without a writer, reads as empty: the second counts.
        tool = run_host(FIFO, OTHER_ID, net)
        report = views.parsed("report", self.inspect("--json", dbus=FIFO, etc=OTHER_ID, net=net).out)
        self.assertEqual(report["line"] + "\n", tool.out.decode())
        self.assertEqual(report["line"], reference.line_for(b"", OTHER_ID, net.records))
        self.assertEqual(report["groups"][0]["path"], "/etc/machine-id")
        # A second file that does not count is read without waiting and only
        # up to the bound.
        for etc, read, bound in ((FIFO, 0, False), (FIFO_FED, 65536, True), (BIG, 65536, True), (FIFO_IDLE, 0, False)):
            with self.subTest(etc):
                tool = run_host(ID + b"\n", etc, net)
                result = self.inspect("--json", dbus=ID + b"\n", etc=etc, net=net)
                self.assertEqual(result.rc, 0)
                self.assertLess(result.elapsed_ms, 2000)
                report = views.parsed("report", result.out)
                self.assertEqual(report["line"] + "\n", tool.out.decode())
                second = report["identity_files"][1]
                self.assertEqual((second["bytes_read"], second["stopped_at_bound"]), (read, bound))
                text = self.inspect(dbus=ID + b"\n", etc=etc, net=net).out.decode()
                if bound:
                    self.assertIn("/etc/machine-id: 65536 bytes read, stopped at the bound of 65536 bytes (does not count)", text)

    def test_failed_sources_give_no_line(self):
        """The report says which step failed and why, shows no line as this
        host's, and the status is 1; so do the app line and --compare."""
        net = Net().loopback_up()
        cases = [
            (["-P", "/var/lib/dbus/machine-id", "-e", "trace=read", "-e", "inject=read:error=EIO:when=2"],
             "reading /var/lib/dbus/machine-id", "Input/output error"),
            (["-e", "trace=socket", "-e", "inject=socket:error=EMFILE:when=1"], "opening an IPv4 socket", "Too many open files"),
        ]
        line = reference.line_for(ID + b"\n", OTHER_ID, net.records)
        for trace, step, error in cases:
            with self.subTest(step):
                result = self.inspect("--json", dbus=ID + b"\n", etc=OTHER_ID, net=net, strace=trace)
                self.assertIn("INJECTED", result.trace)
                self.assertEqual(result.rc, 1)
                report = views.parsed("report", result.out)
                self.assertIsNone(report["line"])
                self.assertEqual(report["failure"], {"step": step, "error": error})
                self.assertEqual({g["group"] for g in report["groups"]}, {None})
                text = self.inspect(dbus=ID + b"\n", etc=OTHER_ID, net=net, strace=trace)
                self.assertEqual(text.rc, 1)
                self.assertIn("line: none, %s failed (%s); this host's line cannot be told now\n" % (step, error), text.out.decode())
                self.assertNotRegex(text.out.decode(), r"(?:[A-Za-z0-9+/]{4}-){9}")
                app = run_host(program=INSPECTOR, args=("--app-specific=app",), dbus=ID + b"\n", etc=OTHER_ID, net=net, strace=trace)
                self.assertEqual((app.rc, app.out), (1, b""))
                self.assertEqual(app.err.decode(), "getmachineid-inspect: no line for this host: %s: %s\n" % (step, error))
                compare = run_host(program=INSPECTOR, args=("--compare", line), dbus=ID + b"\n", etc=OTHER_ID, net=net, strace=trace)
                self.assertEqual((compare.rc, compare.out), (2, b""))
                self.assertEqual(compare.err, app.err)
        # A partial read of the file that counts is said as the failure it is.
        trace = cases[0][0]
        text = self.inspect(dbus=ID + b"\n", etc=OTHER_ID, net=net, strace=trace).out.decode()
        self.assertIn("group 0: reading /var/lib/dbus/machine-id failed after 33 bytes (Input/output error); "
                      "there is no line until the file reads whole", text)

    def test_truncated_list_and_labelled_addresses(self):
        net = hostile_fixture()
        tool = run_host(ID + b"\n", FIFO, net)
        self.assertPrints(tool, reference.line_for(ID + b"\n", b"", net.records[:128]))
        result = self.inspect("--json", dbus=ID + b"\n", etc=FIFO, net=net, strace=["-e", "trace=socket,ioctl,close"])
        # The walk's own request is the tool's: a 5120-byte buffer.
        self.assertRegex(result.trace, r"SIOCGIFCONF, \{ifc_len=5120\b")
        # The count is asked once, with no buffer, because the list is full,
        # and every socket is closed.
        self.assertEqual(len(re.findall(r"SIOCGIFCONF, \{ifc_len=8000\b[^}]*, ifc_buf=NULL\}", result.trace)), 1)
        # The walk's, the count's and the kernel facts' sockets.
        opened = r"^\d+\s+socket\(AF_(?:INET|NETLINK).*= (\d+)$"
        sockets = list(re.finditer(opened, result.trace, re.M))
        self.assertEqual(len(sockets), 4)
        for o in sockets:
            # Closed before the next socket is opened.
            after = result.trace[o.end():]
            closed = re.search(r"^\d+\s+close\(%s\)\s+= 0$" % o.group(1), after, re.M)
            self.assertIsNotNone(closed, "socket %s left open" % o.group(1))
            self.assertIsNone(re.search(opened, after[:closed.start()], re.M), "socket %s open while another opens" % o.group(1))
        small = self.inspect("--json", net=Net().loopback_up(), strace=["-e", "trace=ioctl"])
        self.assertNotIn("ifc_buf=NULL", small.trace)
        report = views.parsed("report", result.out)
        self.assertEqual(report["line"] + "\n", tool.out.decode())
        listed = report["interface_list"]
        self.assertEqual((len(listed["records"]), listed["truncated"], listed["listed_records"]), (128, True, 200))
        self.assertEqual([r["interface"] for r in listed["records"][:4]], ["lo", "eth0", "eth0:1", "eth0"])
        warnings = {(w["code"], w["group"]): w["message"] for w in report["warnings"]}
        self.assertIn(("interface-list-truncated", None), warnings)
        self.assertEqual(warnings[("interface-several-slots", 3)],
                         "eth0 holds groups 3, 4 and 5, one per IPv4 address; adding or removing an address moves the groups after it")
        text = self.inspect(dbus=ID + b"\n", etc=FIFO, net=net).out.decode()
        self.assertIn("interface list: 128 records of the kernel's 200 (the 5120-byte buffer is full)", text)


ENVIRONMENT_CODES = {"container-identity", "container-network", "root-network-not-host", "virtual-machine", "wsl-adapters",
                     "identity-first-boot"}
# What the CPU itself says, as systemd-detect-virt tells it in a root that
# shows no other mark: a hypervisor's name, or "none".
CPU_VM = virt_roots.detect_virt({})[1] if not virt_roots.unavailable() and shutil.which("systemd-detect-virt") else "none"
VM_CODES = {"virtual-machine"} if CPU_VM != "none" else set()
# What a fleet on such CPUs gives --check: the warning is known there.
KNOWN_VM = ("--known=virtual-machine",) if VM_CODES else ()


class InspectorWhereItRuns(HostTestCase):
    """The facts of where the inspector runs, each from the marks a root of
    the test's own shows, and the warnings and --check statuses they give."""

    # The loopback and one device of steady facts, so that the warnings of
    # where it runs are the only ones.
    STEADY = {"lo": (0, True), "eth0": (0, False)}

    def net(self):
        net = Net().loopback_up()
        net.commands += ["ip link add eth0 type veth peer name eth0-p", "ip link set dev eth0 address 00:1b:21:aa:bb:cc",
                         "ip link set eth0-p up", "ip link set eth0 up", "ip addr add 192.0.2.10/24 dev eth0"]
        net.records.append("00:1b:21:aa:bb:cc")
        return net

    def report(self, system, *args, dbus=ID + b"\n", etc=ID + b"\n"):
        result = run_host(dbus, etc, self.net(), program=INSPECTOR, args=("--json",) + args, system=system, sysfs=self.STEADY)
        self.assertEqual(result.err, b"", result.err)
        report = views.parsed("report", result.out)
        return report["environment"], {w["code"] for w in report["warnings"]} & ENVIRONMENT_CODES, report

    def check(self, system, *args, dbus=ID + b"\n"):
        result = run_host(dbus, ID + b"\n", self.net(), program=INSPECTOR, args=("--check",) + args, system=system, sysfs=self.STEADY)
        codes = {row.split(":")[0] for row in result.out.decode().splitlines()}
        if dbus == ID + b"\n":
            self.assertEqual(codes - ENVIRONMENT_CODES, set(), result.out)  # steady: only where it runs warns
        return result.rc, codes & ENVIRONMENT_CODES

    def test_a_plain_system_raises_none(self):
        # None but the CPU's own: a hypervisor's CPU is a virtual machine's
        # whatever the root shows, as systemd-detect-virt says of it.
        env, codes, _ = self.report({})
        self.assertEqual({k: env[k]["value"] for k in ("container", "host_network", "virtual_machine", "wsl", "first_boot")},
                         {"container": False, "host_network": True, "virtual_machine": CPU_VM != "none", "wsl": False, "first_boot": False})
        self.assertEqual(env["virtual_machine"]["kind"], None if CPU_VM == "none" else CPU_VM)
        self.assertEqual(codes, VM_CODES)
        self.assertEqual(self.check({}), (1 if VM_CODES else 0, VM_CODES))
        # The warnings a fleet knows leave the status 0, and no others.
        known = "--known=container-identity,container-network,virtual-machine"
        self.assertEqual(self.check({"dockerenv": True}, known), (0, set()))
        self.assertEqual(self.check({"dockerenv": True}, "--known=container-identity,virtual-machine"), (1, {"container-network"}))

    def test_each_fact_at_its_mark_and_not_below_it(self):
        on_cpu = None if CPU_VM == "none" else CPU_VM
        cases = [
            # (marks, fact, value, kind (or, for WSL, detail), warnings beyond the CPU's)
            ({"systemd_container": "docker"}, "container", True, "docker", {"container-identity", "container-network"}),
            ({"systemd_container": ""}, "container", False, None, set()),
            ({"systemd_container": "Docker"}, "container", True, "container-other", {"container-identity", "container-network"}),
            ({"dockerenv": True}, "container", True, "docker", {"container-identity", "container-network"}),
            ({"containerenv": True}, "container", True, "podman", {"container-identity", "container-network"}),
            ({"dockerenv": True, "containerenv": True}, "container", True, "podman", {"container-identity", "container-network"}),
            # DMI names that win over the CPU's answer, and those that do not.
            ({"dmi": ("innotek GmbH", "VirtualBox")}, "virtual_machine", True, "oracle", {"virtual-machine"}),
            ({"dmi": ("QEMU", "Standard PC (Q35 + ICH9, 2009)")}, "virtual_machine", True, on_cpu or "qemu", {"virtual-machine"}),
            ({"dmi": ("Dell Inc.", "PowerEdge R740")}, "virtual_machine", CPU_VM != "none", on_cpu, set()),
            ({"osrelease": "5.15.90.1-microsoft-standard-WSL2"}, "wsl", True, "5.15.90.1-microsoft-standard-WSL2", {"wsl-adapters"}),
            ({"osrelease": "6.1.0-18-amd64"}, "wsl", False, None, set()),
        ]
        for marks, fact, value, kind, warnings in cases:
            with self.subTest(marks=marks):
                env, codes, _ = self.report(marks)
                said = env[fact]["detail"] if fact == "wsl" else env[fact]["kind"]
                warnings = warnings | VM_CODES
                self.assertEqual((env[fact]["value"], said, codes), (value, kind, warnings), env[fact]["how"])
                rc, checked = self.check(marks)
                self.assertEqual((rc, checked), (1 if warnings else 0, warnings))
        # In a container, process 1 is the container's own: the host's
        # network cannot be told from it.
        env, _, _ = self.report({"dockerenv": True})
        self.assertIsNone(env["host_network"]["value"])

    def test_first_boot(self):
        for text, value in ((b"uninitialized\n", True), (b"uninitialized", True), (b"uninitialized2\n", False), (ID + b"\n", False)):
            with self.subTest(text=text):
                env, codes, _ = self.report({}, dbus=text)
                self.assertEqual(env["first_boot"]["value"], value)
                self.assertEqual(codes, ({"identity-first-boot"} if value else set()) | VM_CODES)
                # Any text but the usual form warns of that too: status 1.
                self.assertEqual(self.check({}, *KNOWN_VM, dbus=text),
                                 (1 if text != ID + b"\n" else 0, {"identity-first-boot"} if value else set()))

    def test_the_hosts_line_from_inside_a_container(self):
        host_id = "fedcba9876543210fedcba9876543210\n"
        records = self.net().records
        expected = reference.line_for(host_id.encode(), host_id.encode(), records)
        for proc, host_network, warnings in (("other", False, {"root-network-not-host"}), ("ours", True, set()),
                                             (None, None, {"root-network-not-host"})):
            system = {"dockerenv": True, "host_root": "/host", "host_id": host_id, "host_proc": proc}
            with self.subTest(host_proc=proc):
                env, codes, report = self.report(system, "--root=/host")
                self.assertEqual(report["line"], expected)
                # The paths as read, below the root.
                self.assertEqual([f["path"] for f in report["identity_files"]], ["/host/var/lib/dbus/machine-id", "/host/etc/machine-id"])
                self.assertEqual((env["root"], env["host_network"]["value"], codes), ("/host", host_network, warnings | VM_CODES),
                                 env["host_network"]["how"])
        system = {"dockerenv": True, "host_root": "/host", "host_id": host_id, "host_proc": "ours"}
        plain = run_host(ID + b"\n", ID + b"\n", self.net(), program=INSPECTOR, args=("--compare", expected, "--root=/host"),
                         system=system)
        self.assertEqual((plain.rc, plain.out.decode().splitlines()[0]), (0, "the lines are equal"))
        app = run_host(ID + b"\n", ID + b"\n", self.net(), program=INSPECTOR, args=("--app-specific=app", "--root=/host"),
                       system=system)
        self.assertEqual(app.out.decode().strip(), reference.app_line_for(b"app", host_id.encode(), host_id.encode(), records))
        self.assertEqual(self.check(system, "--root=/host", *KNOWN_VM), (0, set()))
        for bad, said in (("/nonexistent", b"the root '/nonexistent': No such file or directory"),
                          ("/etc/machine-id", b"the root '/etc/machine-id' is not a directory")):
            refused = run_host(program=INSPECTOR, args=("--root=" + bad,), system={})
            self.assertEqual(refused.rc, 2)
            self.assertIn(said, refused.err)


# The exit status CTest takes for a skipped test.
SKIPPED = 77

if __name__ == "__main__":
    if TOOL is None or INSPECTOR is None or IDENTITY_VALUE is None:
        sys.exit("usage: tool_test.py PATH-TO-TOOL PATH-TO-INSPECTOR PATH-TO-IDENTITY-VALUE")
    why = namespaces_unavailable()
    if why:
        # Under CI nothing that needs root or namespaces may skip.
        if os.environ.get("CI"):
            print("FAIL: the test hosts cannot be built: " + why)
            sys.exit(1)
        print("SKIP: the test hosts cannot be built: " + why)
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
