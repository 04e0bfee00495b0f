"""The committed list of hot functions (cmake/hot-functions.txt) against the
program this build linked with it: every name must be a function the program
has, or the list has fallen behind the code and lays out nothing for it.
scripts/hot-functions.sh writes the list anew."""

import os
import re

import pytest

# A line of lld's map that names a symbol: address, address, size, alignment,
# then the name, indented deeper than the input sections.
SYMBOL = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+\s{16,}(\S+)$")


def listed(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def defined(map_path):
    with open(map_path, encoding="utf-8") as f:
        return {m.group(1) for m in map(SYMBOL.match, f) if m}


@pytest.fixture(scope="module")
def paths():
    found = {name: os.environ.get(name, "") for name in ("VELMO_LINK_MAP", "VELMO_HOT_FUNCTIONS")}
    for name, path in found.items():
        if not path or not os.path.isfile(path):
            pytest.fail(f"{name} names no file ({path!r}): run this test through ctest of a Linux build")
    return found


def test_the_map_is_read():
    line = "          2005e0           2005e0       19    16                 main\n"
    assert SYMBOL.match(line).group(1) == "main"
    section = "          2005e0           2005e0       19    16         main.o:(.text.main)\n"
    assert SYMBOL.match(section) is None


def test_every_listed_function_is_in_the_program(paths):
    names = listed(paths["VELMO_HOT_FUNCTIONS"])
    have = defined(paths["VELMO_LINK_MAP"])
    assert len(have) > 1000, "the link map names too few symbols to be read right"
    missing = [n for n in names if n not in have]
    assert not missing, (f"{len(missing)} of {len(names)} functions of the list are not in the program; "
                         f"run scripts/hot-functions.sh: {missing[:20]}")


def test_the_list_has_no_duplicates(paths):
    names = listed(paths["VELMO_HOT_FUNCTIONS"])
    assert len(names) > 100
    assert len(set(names)) == len(names)
