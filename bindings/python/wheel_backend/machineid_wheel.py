"""The package's build backend (PEP 517): the module is pure Python, so its
wheel is a zip of machineid/ and its metadata, made here with the standard
library alone. pip builds it with any interpreter, offline, with or without
build isolation, and leaves nothing in the source tree."""
import base64
import hashlib
import os
import re
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILES = ("machineid/__init__.py", "machineid/py.typed")


def _project():
    """The [project] fields of pyproject.toml that the metadata gives, and
    the version from the module."""
    with open(os.path.join(HERE, "pyproject.toml")) as f:
        text = f.read()
    fields = dict(re.findall(r'^(name|description|requires-python) = "([^"]*)"$', text, re.M))
    fields["license"] = re.search(r'^license = \{text = "([^"]*)"\}$', text, re.M).group(1)
    with open(os.path.join(HERE, "machineid", "__init__.py")) as f:
        fields["version"] = re.search(r'^__version__ = "([^"]+)"$', f.read(), re.M).group(1)
    return fields


def _metadata(p):
    with open(os.path.join(HERE, "README.md")) as f:
        readme = f.read()
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\nLicense: %s\nRequires-Python: %s\n"
            "Description-Content-Type: text/markdown\n\n%s" % (p["name"], p["version"], p["description"], p["license"],
                                                                p["requires-python"], readme))


def _dist_info(p):
    return "%s-%s.dist-info" % (p["name"], p["version"])


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    p = _project()
    folder = os.path.join(metadata_directory, _dist_info(p))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "METADATA"), "w") as f:
        f.write(_metadata(p))
    return _dist_info(p)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    p = _project()
    name = "%s-%s-py3-none-any.whl" % (p["name"], p["version"])
    info = _dist_info(p)
    entries = []
    for path in FILES:
        with open(os.path.join(HERE, path), "rb") as f:
            entries.append((path, f.read()))
    entries += [(info + "/METADATA", _metadata(p).encode()),
                (info + "/WHEEL", b"Wheel-Version: 1.0\nGenerator: machineid_wheel\nRoot-Is-Purelib: true\nTag: py3-none-any\n"),
                (info + "/top_level.txt", b"machineid\n")]
    record = "".join(_record_line(path, data) for path, data in entries) + info + "/RECORD,,\n"
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in entries + [(info + "/RECORD", record.encode())]:
            z.writestr(zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    return name
