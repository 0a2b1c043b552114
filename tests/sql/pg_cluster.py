"""A PostgreSQL server of the test's own, with the extension built here.

The server's programs are run from a folder of their own that mirrors the
installed server (its binaries copied, its libraries and shared files
linked) with the extension's files added, so that CREATE EXTENSION finds
them without anything being installed on the system. The cluster is made
by initdb in a temporary folder and listens on a Unix socket there only,
as the postgres user when run as root."""
import os
import pwd
import shutil
import socket
import subprocess
import tempfile

PG_LIB = "/usr/lib/postgresql/15"
PG_SHARE = "/usr/share/postgresql/15"


def unavailable():
    """Why no server can be started here, or None."""
    for path in (PG_LIB + "/bin/postgres", PG_LIB + "/bin/initdb", "/usr/bin/psql"):
        if not os.path.exists(path):
            return "%s is missing (Debian packages postgresql-15 and postgresql-client-15)" % path
    if os.geteuid() == 0:
        try:
            pwd.getpwnam("postgres")
        except KeyError:
            return "no postgres user to run the server as"
    return None


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "sql")


def example(name):
    """The text of a documented SQL file of examples/sql/."""
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def unavailable_under_ci(test):
    """Skips test (a unittest.TestCase) where no server can be started, or
    fails it under CI, where nothing skips."""
    why = unavailable()
    if why:
        if os.environ.get("CI"):
            raise AssertionError("no PostgreSQL server can be started: " + why)
        test.skipTest(why)


def partitioned(coordinator, database, shards):
    """Makes the store of the database on the coordinator one partitioned
    over the shards (servers listening on the loopback), each given its part
    by the documented shard file, through the documented coordinator file,
    as the README has it: the shard file run by a superuser for the role
    fleet, which the coordinator reaches each shard as."""
    variables = {"dbname": database, "user": "fleet"}
    for k, shard in enumerate(shards, start=1):
        shard.psql("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'fleet') THEN CREATE ROLE fleet LOGIN; END IF; END $$;\n"
                   "CREATE DATABASE %s;" % database)
        shard.psql(example("postgresql_shard.sql"), {"user": "fleet"}, database=database)
        variables.update({"host%d" % k: "127.0.0.1", "port%d" % k: shard.port})
    coordinator.psql(example("postgresql_coordinator.sql"), variables, database=database)
    return variables


class Cluster:
    def __init__(self, build_dir=None, source_dir=None, loopback=False):
        """With build_dir and source_dir, the extension built there; without,
        the server as installed, with whatever extensions it has. With
        loopback, it listens on 127.0.0.1 too, on a free port (self.port)."""
        self.root = tempfile.mkdtemp(prefix="machineid-pg-")
        self.user = None
        if os.geteuid() == 0:
            self.user = "postgres"
            os.chmod(self.root, 0o755)
        self.bin = os.path.join(PG_LIB, "bin")
        if build_dir:
            self._mirror(os.path.abspath(build_dir), os.path.abspath(source_dir))
        self.data = os.path.join(self.root, "data")
        self.socket = os.path.join(self.root, "socket")
        os.makedirs(self.socket)
        if self.user:
            subprocess.run(["chown", "-R", self.user, self.root], check=True)
        self._as_owner([os.path.join(self.bin, "initdb"), "-D", self.data, "-U", "postgres", "--auth=trust", "-E", "UTF8",
                        "--no-sync"])
        self.port = 5432
        listen = "''"
        if loopback:
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
            listen = "127.0.0.1"
        self._as_owner([os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.root, "log"), "-w", "start",
                        "-o", "-c listen_addresses=%s -c port=%d -c unix_socket_directories=%s -c fsync=off -c max_connections=40"
                        % (listen, self.port, self.socket)])

    def _mirror(self, build_dir, source_dir):
        tree = os.path.join(self.root, "tree")
        lib = os.path.join(tree, "lib", "postgresql", "15")
        share = os.path.join(tree, "share", "postgresql", "15")
        os.makedirs(os.path.join(lib, "bin"))
        # The binaries are copied, so that the server finds its library and
        # shared folders next to where it runs.
        for program in ("postgres", "initdb", "pg_ctl", "pgbench"):
            shutil.copy2(os.path.join(PG_LIB, "bin", program), os.path.join(lib, "bin", program))
        os.makedirs(os.path.join(lib, "lib"))
        # An installed machineid package's files give way to the build's.
        for name in os.listdir(os.path.join(PG_LIB, "lib")):
            if name != "machineid.so":
                os.symlink(os.path.join(PG_LIB, "lib", name), os.path.join(lib, "lib", name))
        os.symlink(os.path.join(build_dir, "machineid.so"), os.path.join(lib, "lib", "machineid.so"))
        os.makedirs(os.path.join(share, "extension"))
        for name in os.listdir(PG_SHARE):
            if name != "extension":
                os.symlink(os.path.join(PG_SHARE, name), os.path.join(share, name))
        for name in os.listdir(os.path.join(PG_SHARE, "extension")):
            if not name.startswith("machineid"):
                os.symlink(os.path.join(PG_SHARE, "extension", name), os.path.join(share, "extension", name))
        for name in os.listdir(source_dir):
            if name.startswith("machineid") and (name.endswith(".control") or name.endswith(".sql")):
                os.symlink(os.path.join(source_dir, name), os.path.join(share, "extension", name))
        self.bin = os.path.join(lib, "bin")

    def _as_owner(self, cmd, **kw):
        if self.user:
            cmd = ["runuser", "-u", self.user, "--"] + cmd
        return subprocess.run(cmd, check=True, capture_output=True, timeout=120, **kw)

    def psql(self, sql, variables=None, check=True, database="postgres"):
        """Runs sql through psql; returns (status, standard output, standard error)."""
        cmd = ["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.socket, "-p", str(self.port), "-U", "postgres", "-d", database]
        for name, value in (variables or {}).items():
            cmd += ["-v", "%s=%s" % (name, value)]
        result = subprocess.run(cmd, input=sql, capture_output=True, text=True, timeout=300)
        if check and result.returncode != 0:
            raise AssertionError("psql failed: " + result.stderr)
        return result.returncode, result.stdout, result.stderr

    def pgbench(self, args):
        cmd = [os.path.join(self.bin, "pgbench"), "-h", self.socket, "-U", "postgres"] + args
        return subprocess.run(cmd, capture_output=True, text=True, timeout=3600, cwd=self.root)

    def stop(self):
        try:
            self._as_owner([os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-m", "immediate", "stop"])
        finally:
            shutil.rmtree(self.root, ignore_errors=True)
