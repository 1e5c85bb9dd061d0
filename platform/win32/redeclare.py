#!/usr/bin/env python3
"""Compiles, with the cross compiler, a C++ file that includes mingw-w64's Win32 headers and
then declares again, as extern "C", every function our own core headers (platform/include)
declare for the same API, and asserts that each numeric constant of ours that mingw-w64
also defines has its value. A parameter or return type that differs makes the compiler
report conflicting declarations of a C function, naming our header and line.

    redeclare.py INCLUDE_DIR COMPILER
"""
import re
import subprocess
import sys

CORE_HEADERS = ["windef.h", "winerror.h", "winbase.h", "winnls.h", "winreg.h", "wingdi.h", "winuser.h",
                "oleauto.h", "shellapi.h"]
# Where CE itself declares a function otherwise than desktop Win32 does; ours follow CE.
CE_DIFFERS = {
    # CE: LPCWSTR pszCmdLine, LPWSTR pszCurDir; desktop: LPWSTR lpCommandLine, LPCWSTR lpCurrentDirectory.
    "CreateProcessW",
    # CE has no WM_UNICHAR (0x0109): its key messages end at 0x0108.
    "WM_KEYLAST",
}
PROTOTYPE = re.compile(r"^[A-Za-z_][\w\s\*]*\b(?:WINAPIV?|APIENTRY)\s+\w+\s*\([^;{]*\)\s*;", re.M)
CONSTANT = re.compile(r"^#define\s+([A-Z_][A-Z0-9_]*)\s+(\(?-?(?:0x[0-9A-Fa-f]+|\d+)[LlUu]*\)?)[ \t]*$", re.M)


def main(include_dir, compiler):
    lines = ["#include <windows.h>", "#include <oleauto.h>", "#include <shellapi.h>", 'extern "C" {']
    count = 0
    constants = 0
    for header in CORE_HEADERS:
        with open(f"{include_dir}/{header}", encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"/\*.*?\*/", "", re.sub(r"//[^\n]*", "", text), flags=re.S)
        for match in PROTOTYPE.finditer(text):
            if re.search(r"\b(\w+)\s*\(", match.group(0)).group(1) in CE_DIFFERS:
                continue
            line = text.count("\n", 0, match.start()) + 1
            lines.append(f'#line {line} "{include_dir}/{header}"')
            lines.append(match.group(0))
            count += 1
        for match in CONSTANT.finditer(text):
            name, value = match.groups()
            if name in CE_DIFFERS:
                continue
            line = text.count("\n", 0, match.start()) + 1
            lines.append(f"#ifdef {name}")
            lines.append(f'#line {line} "{include_dir}/{header}"')
            lines.append(f'static_assert((long long)({name}) == (long long)({value}), "{name}");')
            lines.append("#endif")
            constants += 1
    lines.append("}")
    if count < 100:
        sys.exit(f"redeclare.py: only {count} prototypes found in {include_dir}: the pattern no longer fits")
    # Only disagreements count: that ours lack mingw-w64's dllimport is no fault of theirs.
    command = [compiler, "-std=c++20", "-DUNICODE", "-D_UNICODE", "-Wall", "-Wextra", "-Werror", "-Wno-attributes",
               "-fsyntax-only", "-x", "c++", "-"]
    result = subprocess.run(command, input="\n".join(lines) + "\n", text=True)
    if result.returncode != 0:
        sys.exit(f"redeclare.py: our declarations disagree with mingw-w64's ({count} functions, {constants} constants)")
    print(f"redeclare.py: {count} functions and {constants} constants agree")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
