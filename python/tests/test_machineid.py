"""The Python module against the library it loads, and the tool's own line.
Run with the installed package, or from the source tree with PYTHONPATH
naming python/ and the library's folder on LD_LIBRARY_PATH."""
import errno
import os
import resource
import shutil
import subprocess

import pytest

import machineid

TOOL = os.environ.get("MACHINEID_TOOL") or shutil.which("getmachineid")
INSPECTOR = os.environ.get("MACHINEID_INSPECTOR") or shutil.which("getmachineid-inspect")


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, check=True, text=True).stdout.strip()


def test_line_is_the_tools():
    assert machineid.line() == run(TOOL)


@pytest.mark.parametrize("app_id", ["com.example.licensing", b"com.example.licensing", "ünï"])
def test_app_line_is_the_inspectors(app_id):
    text = app_id.decode() if isinstance(app_id, bytes) else app_id
    assert machineid.app_line(app_id) == run(INSPECTOR, "--app-specific=" + text)


def test_app_ids_as_people_write_them():
    forms = ["5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f", "5F0C1A9E3B7D42C68E1F0A2B3C4D5E6F", "5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f",
             bytes.fromhex("5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f")]
    assert len({machineid.app_line(f) for f in forms}) == 1
    assert machineid.app_line("5f0c1a9e3b7d42c68e1f0a2b3c4d5e6") != machineid.app_line(forms[0])


def test_compare_and_accepts():
    host = machineid.line()
    same = machineid.compare(host, host)
    assert (same.verdict, same.case, same.equal) == ("same-host", None, True)
    assert same.groups[0][1] == machineid.GroupFinding("equal", 1)
    other = "L1HR" + host[4:]
    changed = machineid.compare(host, other)
    assert changed.groups[0][0].cls == "changed" and not changed.identity_equal
    assert machineid.accepts(host, host, "identity+1")
    assert not machineid.accepts(host, other, "identity")
    mixed = machineid.compare(host, machineid.app_line("a"), app_id="a")
    assert (mixed.verdict, mixed.case) == ("uncertain", "not-comparable")


def test_errors_are_clear():
    with pytest.raises(ValueError, match="machineid.compare"):
        machineid.compare("nonsense", machineid.line())
    with pytest.raises(ValueError):
        machineid.accepts(machineid.line(), machineid.line(), "most")
    with pytest.raises(ValueError, match="must not be empty"):
        machineid.app_line("")
    with pytest.raises(TypeError):
        machineid.app_line(5)


def test_no_free_descriptor_raises_machine_id_error():
    machineid.line()  # loads the library first
    lowest = os.dup(0)
    os.close(lowest)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (lowest, hard))
    try:
        with pytest.raises(machineid.MachineIdError) as raised:
            machineid.line()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    assert raised.value.errno == errno.EMFILE
    assert machineid.line()


def test_new_app_id():
    a, b = machineid.new_app_id(), machineid.new_app_id()
    assert len(a) == 32 and int(a, 16) >= 0 and a == a.lower() and a != b
