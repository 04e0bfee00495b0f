// The completion scripts. Each one asks the program itself for candidates
// through the hidden request command, so the scripts never go stale when
// commands or options change.
#include <string>

#include "cli/complete.h"
#include "util/ascii.h"
#include "util/text.h"

namespace cli {
namespace {

// Replaces @PROG@ (the program's name), @FUNC@ (a name usable as a shell
// identifier) and @REQ@ (the request command) in a template.
std::string expand(const char* tmpl, const std::string& program, bool descriptions) {
    // The function name is built byte by byte: letters, digits and underscores stay, and whatever
    // else becomes an underscore, so "my-tool" gives "my_tool". The templates put their own prefix
    // in front of it, so a program name that starts with a digit still yields a usable identifier.
    std::string func;
    for (char c : program) {
        bool ok = velmo::ascii::isLetterOrDigit(c) || c == '_';
        func += ok ? c : '_';
    }
    // The choice is fixed when the script is written out: the script carries one request command,
    // and switching descriptions on or off later means generating it again.
    const std::string request = descriptions ? kCompleteRequest : kCompleteRequestNoDesc;
    using velmo::text::replaceAll;
    // The innermost call runs first, so @PROG@ is filled in before @FUNC@ and @REQ@. A new
    // placeholder needs its own call here, or it reaches the shell as literal text.
    return replaceAll(replaceAll(replaceAll(tmpl, "@PROG@", program), "@FUNC@", func), "@REQ@", request);
}

// The request's last output line must be ":<number>"; without it the function offers nothing. The
// number is a set of bits: 1 means offer nothing, 2 means add no space after the word, 4 means no
// fallback to file names. With 6 and no candidates nothing is offered, while with 0 the shell's
// default completion takes over. A single candidate loses its description, because it is inserted
// as it stands. The SCRIPT delimiter is needed since the text itself contains a parenthesis
// followed by a quote, which would end a plain raw string.
const char kBash[] = R"SCRIPT(# bash completion for @PROG@
#
# Offers @PROG@'s commands and options. The candidates come from @PROG@
# itself, so they always match the installed version.

__@FUNC@_complete() {
    # The words typed up to the cursor; a blank before the cursor starts a
    # new, still empty word.
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words=()
    read -r -a words <<< "$line"
    if [[ -z $line || $line =~ [[:space:]]$ ]]; then
        words+=("")
    fi
    (( ${#words[@]} >= 2 )) || return 0

    local out
    out=$("${words[0]}" @REQ@ "${words[@]:1}" 2>/dev/null) || return 0

    local -a lines=()
    local l
    while IFS= read -r l; do
        lines+=("$l")
    done <<< "$out"
    local n=${#lines[@]}
    (( n > 0 )) || return 0
    [[ ${lines[n-1]} =~ ^:([0-9]+)$ ]] || return 0
    local directive=${BASH_REMATCH[1]}
    unset 'lines[n-1]'

    COMPREPLY=()
    (( directive & 1 )) && return 0
    (( directive & 2 )) && compopt -o nospace 2>/dev/null

    if (( ${#lines[@]} == 0 )); then
        (( directive & 4 )) || compopt -o default 2>/dev/null
        return 0
    fi
    if (( ${#lines[@]} == 1 )); then
        COMPREPLY=("${lines[0]%%$'\t'*}")
        return 0
    fi

    # Several candidates: list each with its description in one column. They
    # all differ within the name part, so the shell still inserts only what
    # the names have in common.
    local width=0 name
    for l in "${lines[@]}"; do
        name=${l%%$'\t'*}
        (( ${#name} > width )) && width=${#name}
    done
    for l in "${lines[@]}"; do
        name=${l%%$'\t'*}
        if [[ $l == *$'\t'* ]]; then
            COMPREPLY+=("$(printf '%-*s  (%s)' "$width" "$name" "${l#*$'\t'}")")
        else
            COMPREPLY+=("$name")
        fi
    done
}

complete -F __@FUNC@_complete @PROG@
)SCRIPT";

// Reads the same answer as the bash script, with zsh's own means. Colons in a name are escaped
// because _describe splits each entry at the first bare colon: "a:b" with the description "x" is
// passed as "a\:b:x". Bit 2 becomes an empty suffix (-S ''), so no space follows the word. File
// names are tried only when no candidate is left and bit 4 is clear; returning 1 tells zsh that
// nothing matched.
const char kZsh[] = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
#
# Offers @PROG@'s commands and options. The candidates come from @PROG@
# itself, so they always match the installed version.

_@PROG@() {
    local -a request lines candidates opts
    local out directive line name
    # words[1] is the program as typed; the word under the cursor may be empty.
    request=("${(@Q)words[2,CURRENT]}")
    out=$(${(Q)words[1]} @REQ@ "${request[@]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    [[ ${lines[-1]} == :<-> ]] || return 1
    directive=${lines[-1]#:}
    lines[-1]=()
    (( directive & 1 )) && return 1

    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        name=${line%%$'\t'*}
        name=${name//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            candidates+=("$name:${line#*$'\t'}")
        else
            candidates+=("$name")
        fi
    done

    if (( ${#candidates} )); then
        (( directive & 2 )) && opts+=(-S '')
        _describe -t @FUNC@-candidates '@PROG@' candidates "${opts[@]}"
        return
    fi
    (( directive & 4 )) || _files
}

# Loaded from $fpath, this file is the body of _@PROG@ and runs on first use;
# sourced, it registers the function instead.
if [[ ${funcstack[1]-} == _@PROG@ ]]; then
    _@PROG@ "$@"
else
    compdef _@PROG@ @PROG@
fi
)SCRIPT";

// The directive's bits are picked out by arithmetic: the remainder by 2 gives bit 1, and
// floor(directive / 4) % 2 gives bit 4, so 6 yields 0 and 1. Bit 2 is not looked at. Lines are
// printed with their tab, since fish itself takes the text after it as the description. The -f on
// the last line turns off fish's own file names, so they appear only through __fish_complete_path.
const char kFish[] = R"SCRIPT(# fish completion for @PROG@
#
# Offers @PROG@'s commands and options. The candidates come from @PROG@
# itself, so they always match the installed version.

function __@FUNC@_candidates
    set -l args (commandline -opc)
    set -l current (commandline -ct)
    set -l program $args[1]
    set -e args[1]
    # "$current" stays one (maybe empty) word even when nothing is typed yet.
    set -l out ($program @REQ@ $args "$current" 2>/dev/null)
    or return
    set -q out[1]; or return
    string match -qr '^:[0-9]+$' -- $out[-1]; or return
    set -l directive (string sub -s 2 -- $out[-1])
    set -e out[-1]
    test (math "$directive % 2") -eq 1; and return
    if set -q out[1]
        printf '%s\n' $out
    else if test (math "floor($directive / 4) % 2") -eq 0
        __fish_complete_path "$current"
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@FUNC@_candidates)'
)SCRIPT";

// Words are collected until one ends at or after the cursor; that one is left out and
// $wordToComplete is appended in its place, so the word being typed is sent once. Of the directive
// only bit 1 is looked at, and the loop stops one line early to leave the directive out of the
// candidates. The name stands in for a missing description because CompletionResult refuses an
// empty tooltip.
const char kPowershell[] = R"SCRIPT(# powershell completion for @PROG@
#
# Offers @PROG@'s commands and options. The candidates come from @PROG@
# itself, so they always match the installed version.

Register-ArgumentCompleter -Native -CommandName '@PROG@', '@PROG@.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    # The words before the cursor, then the word being completed (maybe empty).
    $elements = @($commandAst.CommandElements)
    $program = $elements[0].Extent.Text
    $request = @()
    foreach ($element in ($elements | Select-Object -Skip 1)) {
        if ($element.Extent.EndOffset -ge $cursorPosition) { break }
        $request += $element.Extent.Text
    }
    $request += $wordToComplete
    # Older PowerShell drops empty arguments to native programs.
    if ($wordToComplete -eq '' -and ($PSVersionTable.PSVersion -lt [version]'7.3' -or
            $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $request[-1] = '""'
    }

    $lines = @(& $program @REQ@ @request 2>$null)
    if ($lines.Count -eq 0) { return }
    if ($lines[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    if ($directive -band 1) { return }

    for ($i = 0; $i -lt $lines.Count - 1; $i++) {
        $name, $description = $lines[$i] -split "`t", 2
        if ([string]::IsNullOrEmpty($name)) { continue }
        if ([string]::IsNullOrEmpty($description)) { $description = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $description)
    }
}
)SCRIPT";

}  // namespace

// These four functions differ only in the template; an added shell needs a template that
// understands the same answer, candidate lines followed by the directive line.
std::string bashScript(const std::string& program, bool descriptions) {
    return expand(kBash, program, descriptions);
}
std::string zshScript(const std::string& program, bool descriptions) {
    return expand(kZsh, program, descriptions);
}
std::string fishScript(const std::string& program, bool descriptions) {
    return expand(kFish, program, descriptions);
}
std::string powershellScript(const std::string& program, bool descriptions) {
    return expand(kPowershell, program, descriptions);
}

}  // namespace cli
