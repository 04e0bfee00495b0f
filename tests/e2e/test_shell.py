"""The command shell as an agent sees it: help and usage texts, framework
error reports, and exit statuses, compared byte for byte."""

import pytest

from versions import VERSION

ROOT_HELP = """\
Velmo Skill CLI tool

Usage:
  velmo-cli [flags]
  velmo-cli [command]

Available Commands:
  auth        Authentication commands
  completion  Generate the autocompletion script for the specified shell
  help        Help about any command
  install     Install SKILL.md to platform skills directories
  music       Music commands
  update      Check for updates and auto-install the latest version
  version     Print the version number

Flags:
  -h, --help              help for velmo-cli
      --no-update-check   Skip startup update check
  -v, --version           Print the version number

Use "velmo-cli [command] --help" for more information about a command.
"""

ROOT_USAGE = ROOT_HELP.split("\n\n", 1)[1]

GLOBAL = "Global Flags:\n      --no-update-check   Skip startup update check\n"

MUSIC_HELP = """\
Music commands

Usage:
  velmo-cli music [command]

Available Commands:
  charts          Get chart songs (31001=Trending Now, 31002=Rising Stars, 31003=New Releases, \
31004=Global Top, 31005=Golden Oldies, 31006=Indie Spotlight)
  create-playlist Create a new playlist (optionally with songs)
  favorites       Get favorite songs
  recent          Get recently played songs
  recommend       Get song recommendations
  search          Search songs
  stats           Get listening statistics

Flags:
  -h, --help   help for music

""" + GLOBAL + """
Use "velmo-cli music [command] --help" for more information about a command.
"""

AUTH_HELP = """\
Authentication commands

Usage:
  velmo-cli auth [command]

Available Commands:
  login       Fetch QR code for login
  logout      Logout and clear credentials
  set-secret  Set secret directly (alternative to QR-code login)
  status      Check login status

Flags:
  -h, --help   help for auth

""" + GLOBAL + """
Use "velmo-cli auth [command] --help" for more information about a command.
"""

SEARCH_USAGE = """\
Usage:
  velmo-cli music search <keyword> [flags]

Flags:
  -h, --help       help for search
      --page int   Page number (default 1)
      --size int   Page size (default 20)

""" + GLOBAL
SEARCH_HELP = "Search songs\n\n" + SEARCH_USAGE

RECOMMEND_USAGE = """\
Usage:
  velmo-cli music recommend [guess|similar|text] [flags]

Flags:
  -h, --help          help for recommend
  -n, --num int       Number of recommendations (default 10)
  -s, --song string   Song name for similar recommendation
  -t, --text string   Text description for text recommendation

""" + GLOBAL

AUTH_STATUS_USAGE = """\
Usage:
  velmo-cli auth status [flags]

Flags:
  -h, --help   help for status

""" + GLOBAL

SET_SECRET_USAGE = """\
Usage:
  velmo-cli auth set-secret <secret> [flags]

Flags:
  -h, --help   help for set-secret

""" + GLOBAL

HELP_HELP = """\
Help provides help for any command in the application.
Simply type velmo-cli help [path to command] for full details.

Usage:
  velmo-cli help [command] [flags]

Flags:
  -h, --help   help for help

""" + GLOBAL

COMPLETION_HELP = """\
Generate the autocompletion script for velmo-cli for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  velmo-cli completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

""" + GLOBAL + """
Use "velmo-cli completion [command] --help" for more information about a command.
"""

BASH_USAGE = """\
Usage:
  velmo-cli completion bash

Flags:
  -h, --help              help for bash
      --no-descriptions   disable completion descriptions

""" + GLOBAL

ZSH_USAGE = """\
Usage:
  velmo-cli completion zsh [flags]

Flags:
  -h, --help              help for zsh
      --no-descriptions   disable completion descriptions

""" + GLOBAL

COMPLETE_USAGE = """\
Usage:
  velmo-cli __complete [command-line] [flags]

Flags:
  -h, --help   help for __complete

""" + GLOBAL

RUN_HELP = "Run 'velmo-cli --help' for usage.\n"


def selection_error(message):
    return "Error: " + message + "\n" + RUN_HELP


def usage_error(message, usage):
    return "Error: " + message + "\n" + usage + "\n"


def test_root_help_is_byte_exact(cli):
    for args in (["--help"], ["-h"], ["help"], ["--no-update-check", "--help"]):
        r = cli(*args)
        assert (r.out, r.err, r.status) == (ROOT_HELP, "", 0), args


def test_mistyped_command_gets_the_six_line_report(cli):
    r = cli("musc")
    assert r.out == ""
    assert r.err == (
        'Error: unknown command "musc" for "velmo-cli"\n'
        "\n"
        "Did you mean this?\n"
        "\tmusic\n"
        "\n"
        "Run 'velmo-cli --help' for usage.\n"
    )
    assert r.status == 1


OK = 0
ERR = 1

# (command line, standard output, standard error, status)
CASES = [
    # The root and version.
    ([], "CLI is running\n", "", OK),
    (["--version"], f"{VERSION}\n", "", OK),
    (["-v"], f"{VERSION}\n", "", OK),
    (["-v=true"], f"{VERSION}\n", "", OK),
    (["version"], f"{VERSION}\n", "", OK),
    (["version", "any", "words"], f"{VERSION}\n", "", OK),
    (["--no-update-check=false"], "CLI is running\n", "", OK),
    (["--no-update-check=false", "version"], f"{VERSION}\n", "", OK),
    (["--proxy="], "CLI is running\n", "", OK),
    # Words after -- are positional, and the root ignores them; a lone - too.
    (["--", "version"], "CLI is running\n", "", OK),
    (["-"], "CLI is running\n", "", OK),
    # Selection errors and suggestions (edit distance, prefix, none).
    (["xyz"], "", selection_error('unknown command "xyz" for "velmo-cli"'), ERR),
    (["ver"], "", selection_error('unknown command "ver" for "velmo-cli"\n\nDid you mean this?\n\tversion\n'), ERR),
    (["AUTH"], "", selection_error('unknown command "AUTH" for "velmo-cli"\n\nDid you mean this?\n\tauth\n'), ERR),
    (["updte"], "", selection_error('unknown command "updte" for "velmo-cli"\n\nDid you mean this?\n\tupdate\n'), ERR),
    (["hepl"], "", selection_error('unknown command "hepl" for "velmo-cli"'), ERR),  # help is never suggested
    (["m\u00fcsic"], "", selection_error('unknown command "m\u00fcsic" for "velmo-cli"\n\nDid you mean this?\n\tmusic\n'), ERR),
    (["a\tb\"c"], "", selection_error('unknown command "a\\tb\\"c" for "velmo-cli"'), ERR),
    (["--proxy", "http://p", "nosuch"], "", selection_error('unknown command "nosuch" for "velmo-cli"'), ERR),
    # The automatic -h is not consulted while choosing the command, so it
    # hides the next word like any option that takes a value.
    (["-h", "music"], ROOT_HELP, "", OK),
    (["-h", "music", "search"], "", selection_error('unknown command "search" for "velmo-cli"'), ERR),
    # Groups show their help for any leftover words; no hook, status 0.
    (["music"], MUSIC_HELP, "", OK),
    (["music", "nosuch", "--no-update-check"], MUSIC_HELP, "", OK),
    (["auth"], AUTH_HELP, "", OK),
    (["auth", "nosuch"], AUTH_HELP, "", OK),
    (["completion"], COMPLETION_HELP, "", OK),
    (["completion", "nosuch"], COMPLETION_HELP, "", OK),
    # -h / --help anywhere after the command words; options before and after.
    (["music", "search", "-h"], SEARCH_HELP, "", OK),
    (["music", "search", "kw", "--help"], SEARCH_HELP, "", OK),
    (["--no-update-check", "music", "search", "-h"], SEARCH_HELP, "", OK),
    (["music", "--no-update-check", "search", "--page", "2", "-h"], SEARCH_HELP, "", OK),
    (["music", "-h", "search"], MUSIC_HELP, "", OK),
    (["music", "recommend", "-hn5"], "Get song recommendations with three modes:\n"
     "  guess    - Personalized recommendations based on user preferences\n"
     "  similar  - Recommend similar songs based on a specified song\n"
     "  text     - Recommend songs based on a text description\n\n" + RECOMMEND_USAGE, "", OK),
    (["-vh"], ROOT_HELP, "", OK),
    # The help command.
    (["help", "music", "search"], SEARCH_HELP, "", OK),
    (["help", "music", "nosuch"], MUSIC_HELP, "", OK),
    (["help", "help"], HELP_HELP, "", OK),
    (["help", "-h"], HELP_HELP, "", OK),
    (["help", "nosuch"], "", "Unknown help topic [`nosuch`]\n" + ROOT_USAGE, OK),
    (["help", "nosuch", "two words"], "", "Unknown help topic [`nosuch` `two words`]\n" + ROOT_USAGE, OK),
    # Unknown options.
    (["--nosuch"], "", usage_error("unknown flag: --nosuch", ROOT_USAGE), ERR),
    (["music", "search", "--nosuch=1"], "", usage_error("unknown flag: --nosuch", SEARCH_USAGE), ERR),
    (["auth", "status", "-v"], "", usage_error("unknown shorthand flag: 'v' in -v", AUTH_STATUS_USAGE), ERR),
    (["-vx"], "", usage_error("unknown shorthand flag: 'x' in -x", ROOT_USAGE), ERR),
    (["music", "recommend", "-nx"], "", usage_error(
        'invalid argument "x" for "-n, --num" flag: parse error: "x" is not a valid integer', RECOMMEND_USAGE), ERR),
    (["music", "recommend", "-qs", "a"], "", usage_error("unknown shorthand flag: 'q' in -qs", RECOMMEND_USAGE), ERR),
    # Missing values.
    (["--proxy"], "", usage_error("flag needs an argument: --proxy", ROOT_USAGE), ERR),
    (["music", "search", "kw", "--page"], "", usage_error("flag needs an argument: --page", SEARCH_USAGE), ERR),
    (["music", "recommend", "guess", "-n"], "", usage_error("flag needs an argument: 'n' in -n", RECOMMEND_USAGE), ERR),
    # Values the option's kind rejects.
    (["--no-update-check=maybe"], "", usage_error(
        'invalid argument "maybe" for "--no-update-check" flag: parse error: "maybe" is not a valid switch value',
        ROOT_USAGE), ERR),
    (["-v=yes"], "", usage_error(
        'invalid argument "yes" for "-v, --version" flag: parse error: "yes" is not a valid switch value',
        ROOT_USAGE), ERR),
    (["music", "search", "kw", "--size", "99999999999999999999"], "", usage_error(
        'invalid argument "99999999999999999999" for "--size" flag: parse error: '
        '"99999999999999999999" is out of range for a 64-bit integer', SEARCH_USAGE), ERR),
    (["music", "search", "kw", "--page=9223372036854775808"], "", usage_error(
        'invalid argument "9223372036854775808" for "--page" flag: parse error: '
        '"9223372036854775808" is out of range for a 64-bit integer', SEARCH_USAGE), ERR),
    (["music", "search", "kw", "--page", "08"], "", usage_error(
        'invalid argument "08" for "--page" flag: parse error: "08" is not a valid integer', SEARCH_USAGE), ERR),
    (["music", "search", "kw", "--page", "1__0"], "", usage_error(
        'invalid argument "1__0" for "--page" flag: parse error: "1__0" is not a valid integer', SEARCH_USAGE), ERR),
    (["music", "search", "kw", "--page", ""], "", usage_error(
        'invalid argument "" for "--page" flag: parse error: "" is not a valid integer', SEARCH_USAGE), ERR),
    # Bad syntax.
    (["---x"], "", usage_error("bad flag syntax: ---x", ROOT_USAGE), ERR),
    (["music", "search", "--=5"], "", usage_error("bad flag syntax: --=5", SEARCH_USAGE), ERR),
    # Argument counts (checked after the hook).
    (["music", "search"], "", usage_error("accepts 1 arg(s), received 0", SEARCH_USAGE), ERR),
    (["auth", "set-secret"], "", usage_error("accepts 1 arg(s), received 0", SET_SECRET_USAGE), ERR),
    (["completion", "bash", "extra"], "", usage_error(
        'unknown command "extra" for "velmo-cli completion bash"', BASH_USAGE), ERR),
    (["completion", "zsh", "--no-descriptions", "x"], "", usage_error(
        'unknown command "x" for "velmo-cli completion zsh"', ZSH_USAGE), ERR),
    (["__complete"], "", usage_error("requires at least 1 arg(s), only received 0", COMPLETE_USAGE), ERR),
    # -- and - as positional words: the count proves how they were read.
    (["music", "search", "--", "--page", "x"], "", usage_error("accepts 1 arg(s), received 2", SEARCH_USAGE), ERR),
    (["music", "search", "-", "-"], "", usage_error("accepts 1 arg(s), received 2", SEARCH_USAGE), ERR),
    # Integer forms that parse: the run gets as far as the argument count.
] + [
    (["music", "search", "a", "b", "--page", value], "", usage_error("accepts 1 arg(s), received 2", SEARCH_USAGE), ERR)
    for value in ["0x10", "0X1f", "0o17", "017", "0b101", "1_000", "-5", "+5", "-9223372036854775808",
                  "9223372036854775807"]
] + [
    # Joined switches and a later occurrence replacing an earlier one.
    (["music", "search", "a", "b", "--no-update-check=false", "--no-update-check", "--page=1", "--page", "2"],
     "", usage_error("accepts 1 arg(s), received 2", SEARCH_USAGE), ERR),
]


@pytest.mark.parametrize("args,out,err,status", CASES, ids=[" ".join(c[0]) or "(none)" for c in CASES])
def test_command_line(cli, args, out, err, status):
    r = cli(*args)
    assert (r.out, r.err, r.status) == (out, err, status)


def test_proxy_is_never_shown(cli):
    for args in (["--help"], ["music", "search", "-h"], ["auth", "-h"], ["help", "install"], ["completion", "fish", "-h"]):
        r = cli(*args)
        assert r.status == 0
        assert "proxy" not in r.out
