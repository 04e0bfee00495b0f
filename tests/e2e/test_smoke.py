def test_version(cli):
    r = cli("version")
    assert (r.out, r.err, r.status) == ("0.1.2\n", "", 0)
