"""Roots built for the tests of where a program runs: a tmpfs root of the
test's own, with the system's /usr, /etc and /dev bound in, its own /proc
(of a private pid namespace, whose process 1 is the test's shell, with the
environment the setup gives it), and /sys and /run as tmpfs holding the
marks a setup lays: DMI files, the SMBIOS entry, /sys/hypervisor, files in
/run, /.dockerenv, a /proc/cpuinfo bound over the kernel's. Programs run in
it chrooted, in private mount, pid (and, where the setup asks, cgroup)
namespaces, so that every program reads the same tree and nothing of the
machine changes.

A setup is a dict: "files" {path below the root: text, or None for a
directory}, "env" {name: value} for process 1, "cgroupns" True for a
private cgroup namespace, "cgroupfs" "v2" or "v1" for one whose root is a
cgroup below the machine's, with its cgroup file system mounted at
/sys/fs/cgroup (v2 alone, or v1's named systemd hierarchy in a tmpfs),
"proc" {path below /proc: text} bound over the kernel's files
(/proc/cpuinfo, /proc/sys/kernel/osrelease)."""
import os
import shlex
import shutil
import subprocess
import tempfile


def unavailable():
    """Why no such root can be made here, or None."""
    if os.geteuid() != 0:
        return "needs root for private mount and pid namespaces"
    for program in ("unshare", "chroot", "mount"):
        if not shutil.which(program):
            return "%s is missing (util-linux, coreutils)" % program
    return None


def run_in(setup, commands, binds=()):
    """Runs each command (a list of arguments) in the setup's root, one
    after the other; returns [(status, stdout, stderr)]. binds: folders of
    the machine's bound at the same path in the root (a build folder)."""
    work = tempfile.mkdtemp(prefix="machineid-virt-")
    try:
        marks_dir = os.path.join(work, "marks")
        os.makedirs(marks_dir)
        for path, text in setup.get("files", {}).items():
            target = os.path.join(marks_dir, path.lstrip("/"))
            if text is None:
                os.makedirs(target, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(text.encode("latin-1") if isinstance(text, str) else text)
        proc_files = []
        for k, (path, text) in enumerate(setup.get("proc", {}).items()):
            source = os.path.join(work, "proc%d" % k)
            with open(source, "w") as f:
                f.write(text)
            proc_files.append((source, path))
        outputs = []
        for k, cmd in enumerate(commands):
            outputs.append((os.path.join(work, "out%d" % k), os.path.join(work, "err%d" % k), os.path.join(work, "rc%d" % k)))
        root = os.path.join(work, "root")
        lines = ["set -e", "R=%s" % shlex.quote(root), "mkdir -p $R", "mount -t tmpfs tmpfs $R",
                 "mkdir -p $R/usr $R/etc $R/dev $R/proc $R/sys $R/run $R/tmp",
                 "for d in usr etc dev; do mount --rbind /$d $R/$d; done",
                 "for l in bin sbin lib lib64 lib32 libx32; do [ -L /$l ] && ln -s $(readlink /$l) $R/$l || true; done",
                 "mount -t proc proc $R/proc", "mount -t tmpfs tmpfs $R/sys", "mount -t tmpfs tmpfs $R/run",
                 # The marks: files below /sys and /run land in the tmpfs mounts.
                 "cp -a %s/. $R/" % shlex.quote(marks_dir)]
        for b in binds:
            lines += ["mkdir -p $R%s" % shlex.quote(b), "mount --bind %s $R%s" % (shlex.quote(b), shlex.quote(b))]
        for source, path in proc_files:
            lines.append("mount --bind %s $R/proc/%s" % (shlex.quote(source), shlex.quote(path.lstrip("/"))))
        runs = ["set +e"]
        for cmd, (out, err, rc) in zip(commands, outputs):
            runs.append("chroot $R %s >%s 2>%s; echo $? >%s" % (" ".join(shlex.quote(c) for c in cmd), shlex.quote(out), shlex.quote(err),
                                                                  shlex.quote(rc)))
        cgroupfs = setup.get("cgroupfs")
        if cgroupfs:
            # The shell moves to a cgroup of its own, the programs run in a
            # cgroup namespace made there, and the shell moves back to
            # remove it.
            C, child = shlex.quote(os.path.join(work, "cgroupfs")), os.path.basename(work)
            kind = "-t cgroup2" if cgroupfs == "v2" else "-t cgroup -o none,name=systemd"
            lines += ["mkdir -p %s" % C, "mount %s none %s" % (kind, C), "mkdir %s/%s" % (C, child), "echo $$ > %s/%s/cgroup.procs" % (C, child)]
            inner = ["set -e"] + (["mount %s none $R/sys/fs/cgroup" % kind] if cgroupfs == "v2" else
                                  ["mount -t tmpfs tmpfs $R/sys/fs/cgroup", "mkdir $R/sys/fs/cgroup/systemd",
                                   "mount %s none $R/sys/fs/cgroup/systemd" % kind]) + runs
            inner_script = os.path.join(work, "inner.sh")
            with open(inner_script, "w") as f:
                f.write("\n".join(inner) + "\n")
            lines += ["mkdir -p $R/sys/fs/cgroup", "R=$R unshare --cgroup /bin/sh %s; status=$?" % shlex.quote(inner_script),
                      "echo $$ > %s/cgroup.procs; rmdir %s/%s; exit $status" % (C, C, child)]
        else:
            lines += runs
        script = os.path.join(work, "setup.sh")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        unshare = ["unshare", "--mount", "--pid", "--fork", "--propagation", "private"] + (["--cgroup"] if setup.get("cgroupns") else [])
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
        env.update(setup.get("env", {}))
        run = subprocess.run(unshare + ["/bin/sh", script], env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            raise RuntimeError("the root could not be made: " + run.stderr)
        results = []
        for out, err, rc in outputs:
            with open(out) as o, open(err) as e, open(rc) as r:
                results.append((int(r.read().strip() or "-1"), o.read(), e.read()))
        return results
    finally:
        shutil.rmtree(work, ignore_errors=True)


def detect_virt(setup):
    """systemd-detect-virt's answers in the setup: (container, vm), each its
    identifier or "none"."""
    (_, container, _), (_, vm, _) = run_in(setup, [["systemd-detect-virt", "--container"], ["systemd-detect-virt", "--vm"]])
    return container.strip() or "none", vm.strip() or "none"
