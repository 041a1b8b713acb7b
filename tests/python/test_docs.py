"""The code in docs/ runs as it stands.

Every ```python block of every page runs; so does the code of every
`python3 -c "..."` command in docs/ and README.md. A ```cpp block is a
complete program: it is built against the library of the build tree with
-Wall -Wextra -Werror and run, and where an ```output block follows it, it
must print exactly that. An excerpt that is not meant to build on its own is
marked ```cpp fragment (or ```python fragment).
"""

import glob
import os
import re
import shlex
import subprocess

import pytest

from conftest import SOURCE_DIR, run_python

DOCS = os.path.join(SOURCE_DIR, "docs")
PAGES = sorted(glob.glob(os.path.join(DOCS, "**", "*.md"), recursive=True))
FENCE = re.compile(r"^```([^\n]*)\n(.*?)^```[ \t]*$", flags=re.S | re.M)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def blocks(language):
    """(id, info words, code, output block or None) of every block of `language`."""
    found = []
    for path in PAGES:
        text = read(path)
        fences = list(FENCE.finditer(text))
        for i, m in enumerate(fences):
            info = m.group(1).split()
            if not info or info[0] != language:
                continue
            output = None
            if i + 1 < len(fences):
                nxt = fences[i + 1]
                if nxt.group(1).split() == ["output"] and not text[m.end():nxt.start()].strip():
                    output = nxt.group(2)
            line = text.count("\n", 0, m.start()) + 1
            found.append((f"{os.path.relpath(path, DOCS)}:{line}", info[1:], m.group(2), output))
    return found


PYTHON = [b for b in blocks("python") if "fragment" not in b[1]]
CPP = blocks("cpp")


def test_the_pages_have_their_examples():
    assert len(PYTHON) >= 2
    assert sum("fragment" not in b[1] for b in CPP) >= 15


@pytest.mark.parametrize("where, info, code, output", PYTHON, ids=[b[0] for b in PYTHON])
def test_python_blocks_run(where, info, code, output):
    # Blocks that use the optional packages skip without them.
    for name in re.findall(r"^(?:import|from) +([a-z]\w*)", code, flags=re.M):
        if name in ("nibabel", "dask", "distributed", "tqdm"):
            pytest.importorskip(name, reason=f"{where} needs {name}")
    exec(compile(code, where, "exec"), {})


def shell_commands():
    """The code of every `python3 -c "..."` command in docs/ and README.md."""
    found = []
    for path in PAGES + [os.path.join(SOURCE_DIR, "README.md")]:
        for number, line in enumerate(read(path).splitlines(), 1):
            m = re.search(r"python3 -c (\"[^\"]*\"|'[^']*')", line)
            if m:
                found.append((f"{os.path.relpath(path, SOURCE_DIR)}:{number}", shlex.split(m.group(1))[0]))
    return found


COMMANDS = shell_commands()


@pytest.mark.parametrize("where, code", COMMANDS, ids=[c[0] for c in COMMANDS])
def test_python_commands_run(where, code):
    done = run_python(code)
    assert done.returncode == 0, f"{where}: {done.stderr}"


def test_the_command_of_the_page_prints_a_decomposition():
    # The first shell command of docs/python.md, as the build tree's interpreter would run it.
    code = next(c for w, c in COMMANDS if w.startswith("docs/python.md"))
    done = run_python(code, check=True)
    assert done.stdout.startswith("SVD(u=array(") and "w=array([1., 1., 1.], dtype=float32)" in done.stdout


def build_dir():
    path = os.environ.get("MORVANE_BUILD_DIR")
    if not path:
        pytest.fail("MORVANE_BUILD_DIR is not set: run the tests through ctest (make test)")
    return path


@pytest.mark.parametrize("where, info, code, output", CPP, ids=[b[0] for b in CPP])
def test_cpp_programs_build_and_run(where, info, code, output, tmp_path):
    if "fragment" in info:
        assert output is None, f"{where}: a fragment has no output to compare"
        pytest.skip("marked as a fragment")
    assert re.search(r"\bint\s+main\s*\(", code), (
        f"{where}: a ```cpp block is a complete program with main(); mark an excerpt ```cpp fragment")
    build = build_dir()
    include = os.path.join(build, "include")
    source = tmp_path / "program.cpp"
    source.write_text(code)
    program = tmp_path / "program"
    # The flags pkg-config gives a consumer, and warnings as errors. (Optimisation is left at
    # the compiler's default: from -O2 on GCC also warns about the documented p - 1 idiom of
    # passing a plain array to a 1-based routine, -Warray-bounds; see docs/arrays.md.)
    command = [os.environ.get("MORVANE_CXX", "c++"), "-std=c++17", "-Wall", "-Wextra", "-Werror",
               f"-I{include}", f"-I{os.path.join(include, 'morvaneplugin')}", str(source),
               f"-L{build}", "-lmorvaneplugin", f"-Wl,-rpath,{build}", "-o", str(program)]
    built = subprocess.run(command, capture_output=True, text=True)
    assert built.returncode == 0, f"{where} does not build:\n{built.stderr}"
    ran = subprocess.run([str(program)], capture_output=True, text=True, cwd=tmp_path, timeout=120)
    assert ran.returncode == 0, f"{where} exits with {ran.returncode}:\n{ran.stderr}"
    if output is not None:
        assert ran.stdout == output, f"{where} prints something else than its output block"
