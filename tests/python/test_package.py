"""The package against the C library it binds: a Python function for every
exported C function, the result codes of the C header, and signatures that
inspect and help() read, as _pixkit.pyi gives them."""
import inspect
import os
import pydoc
import re

import pytest

import pixkit

SOURCE = os.environ.get("PIXKIT_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))


def read(*path):
    with open(os.path.join(SOURCE, *path)) as f:
        return f.read()


def test_every_exported_c_function_has_a_python_function():
    script = read("cmake", "pixkit.map")
    exported = re.findall(r"^\s*(\w+);", script.split("local:")[0], re.M)
    assert exported, "no names found in cmake/pixkit.map"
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


def stub_functions():
    """The functions of _pixkit.pyi, made real by running the stub file."""
    path = os.path.join(os.path.dirname(pixkit.__file__), "_pixkit.pyi")
    with open(path) as f:
        text = f.read().replace("from ._types import", "from pixkit._types import")
    namespace = {}
    exec(compile(text, path, "exec"), namespace)
    return {name: f for name, f in namespace.items()
            if inspect.isfunction(f) and not name.startswith("_")}


PUBLIC = [name for name in pixkit.__all__ if inspect.isroutine(getattr(pixkit, name))]


@pytest.mark.parametrize("name", PUBLIC)
def test_signatures_are_real(name):
    function = getattr(pixkit, name)
    signature = inspect.signature(function)
    stubs = stub_functions()
    if name in stubs:
        assert signature == inspect.signature(stubs[name])
    page = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert "PyCapsule" not in page
    assert f"{name}{signature}" in page.replace("\n", "")
    assert function.__doc__ and len(function.__doc__.splitlines()) > 1


def test_stub_names_every_compiled_function():
    assert sorted(stub_functions()) == sorted(
        name for name in dir(pixkit._pixkit) if callable(getattr(pixkit._pixkit, name))
        and not name.startswith("_"))
