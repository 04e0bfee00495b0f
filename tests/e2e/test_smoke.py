from versions import VERSION


def test_version(cli):
    r = cli("version")
    assert (r.out, r.err, r.status) == (f"{VERSION}\n", "", 0)
