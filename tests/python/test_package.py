"""The package against the C library it binds: a Python function for every
exported C function, the result codes of the C header, and signatures that
inspect, help() and a type checker read, from their one home (_functions.py)."""
import ast
import inspect
import os
import pydoc
import re
import subprocess
import sys
import textwrap

import pytest

import pixkit

SOURCE = os.environ.get("PIXKIT_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))


def read(*path):
    with open(os.path.join(SOURCE, *path)) as f:
        return f.read()


def test_every_exported_c_function_has_a_python_function():
    """The version script that the build writes from the C header."""
    with open(os.environ["PIXKIT_EXPORT_MAP"]) as f:
        script = f.read()
    exported = re.findall(r"^\s*(\w+);", script.split("local:")[0], re.M)
    assert exported, "no names found in " + os.environ["PIXKIT_EXPORT_MAP"]
    missing = [name for name in exported
               if not callable(getattr(pixkit, name, None)) or name not in pixkit.__all__]
    assert missing == []


def test_every_conversion_of_the_list_has_a_python_function():
    """The list the library, the tests and the benchmark expand
    (PIXKIT_CONVERSIONS in src/rgb_conversions.h)."""
    text = read("src", "rgb_conversions.h")
    body = text.split("#define PIXKIT_CONVERSIONS(PIXKIT_CONVERSION)")[1].split("\n\n")[0]
    conversions = re.findall(r"PIXKIT_CONVERSION\((\w+)\)", body)
    assert "rgb2ycrcb" in conversions and "yuv2rgb_rows" in conversions
    missing = [name for name in conversions
               if not callable(getattr(pixkit, name, None)) or name not in pixkit.__all__]
    assert missing == []


def test_result_codes_are_the_c_headers():
    codes = dict(re.findall(r"^#define PIXKIT_(PBM_\w+) \(?(-?\d+)\)?$", read("include", "pixkit.h"),
                            re.M))
    assert "PBM_TOO_LARGE" in codes
    assert {name: getattr(pixkit, name, None) for name in codes} == \
        {name: int(value) for name, value in codes.items()}


PUBLIC = [name for name in pixkit.__all__ if inspect.isroutine(getattr(pixkit, name))]
COMPILED = sorted(name for name in dir(pixkit._pixkit)
                  if callable(getattr(pixkit._pixkit, name)) and not name.startswith("_"))


@pytest.mark.parametrize("name", PUBLIC)
def test_signatures_are_real(name):
    function = getattr(pixkit, name)
    signature = inspect.signature(function)
    page = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert "PyCapsule" not in page
    assert f"{name}{signature}" in page.replace("\n", "")
    assert function.__doc__ and len(function.__doc__.splitlines()) > 1


def test_the_wrappers_are_the_compiled_functions_and_take_their_parameters():
    """_functions.__all__ names every compiled function (the stub and the
    package take their names from it), each wrapper with the parameters and
    defaults that the compiled function's first doc line gives."""
    assert sorted(pixkit._functions.__all__) == COMPILED
    for name in COMPILED:
        bare = inspect.signature(getattr(pixkit, name))
        bare = bare.replace(parameters=[p.replace(annotation=p.empty)
                                        for p in bare.parameters.values()],
                            return_annotation=inspect.Signature.empty)
        first = getattr(pixkit._pixkit, name).__doc__.splitlines()[0]
        assert first.startswith(f"{name}{bare} -> "), first


def test_the_stub_gives_every_compiled_name():
    """The stub declares the compiled module's constants and takes its
    functions from _functions, as a type checker reads it."""
    tree = ast.parse(read("python", "pixkit", "_pixkit.pyi"))
    declared = {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    stars = [node.module for node in tree.body
             if isinstance(node, ast.ImportFrom) and node.names[0].name == "*"]
    assert stars == ["_functions"]
    compiled = {name for name in dir(pixkit._pixkit) if not name.startswith("_")}
    assert declared | set(pixkit._functions.__all__) == compiled | {"__version__"}


def test_a_type_checker_reads_the_signatures(tmp_path):
    """mypy on a program using the package and the compiled module: the
    signatures reach both, and wrong calls are found."""
    pytest.importorskip("mypy")
    (tmp_path / "use.py").write_text(textwrap.dedent("""\
        import numpy as np
        import pixkit
        from pixkit import _pixkit
        y, cr, cb = pixkit.rgb2ycrcb(np.zeros((2, 2, 3), np.uint8), threads=2)
        rgb: np.ndarray = _pixkit.yuv2rgb(pixkit.rgb2yuv(np.zeros((2, 2, 3), np.uint8)), 2, 2)
        n: int = _pixkit.PBM_OK + pixkit.get_num_threads()
        pixkit.draw_vect(np.zeros((2, 2), np.uint8), 0, 0, 1, 1, "white")
        _pixkit.rgb2yuv_rows(rgb)
        pixkit.read_pbmhdr(3.5)
        """))
    done = subprocess.run([sys.executable, "-m", "mypy", "--no-error-summary",
                           "--cache-dir", str(tmp_path / "cache"), "--follow-imports=silent",
                           "use.py"], cwd=tmp_path, capture_output=True, text=True,
                          env={**os.environ, "MYPYPATH": os.path.dirname(os.path.dirname(
                              pixkit.__file__))})
    lines = sorted({line.split(":")[1] for line in done.stdout.splitlines() if ": error:" in line})
    assert lines == ["7", "8", "9"], done.stdout + done.stderr
