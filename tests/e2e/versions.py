"""The version of the program under test, and versions around it for the
update tests. The build writes its version to generated/version.txt; the
fake gateway is told the same through VELMO_VERSION, so a build under any
version passes the suite unchanged."""

import os
from pathlib import Path


def _build_version():
    if os.environ.get("VELMO_VERSION"):
        return os.environ["VELMO_VERSION"]
    build = os.environ.get("VELMO_BUILD_DIR", "")
    return (Path(build) / "generated" / "version.txt").read_text(encoding="utf-8").strip()


VERSION = _build_version()
os.environ["VELMO_VERSION"] = VERSION

_major, _minor, _patch = (int(p) for p in VERSION.split("."))
NEWER = f"{_major}.{_minor}.{_patch + 1}"      # the next patch release
FAR = f"{_major}.{_minor + 8}.0"               # well ahead
# Just below the current version: a lower patch, else a lower minor or major.
if _patch:
    OLDER = f"{_major}.{_minor}.{_patch - 1}"
elif _minor:
    OLDER = f"{_major}.{_minor - 1}.99"
else:
    OLDER = f"{_major - 1}.99.99"
