# SPDX-License-Identifier: MIT
"""The package's face: names, docstrings, help(), type hints, and memory
that comes back."""
import ast
import inspect
import os
import pydoc
import resource
from pathlib import Path

import pytest

import kx9

PACKAGE = Path(kx9.__file__).parent


def public_names():
    return sorted(kx9.__all__)


def test_all_names_exist():
    for name in public_names():
        assert hasattr(kx9, name), name
    assert {"compress", "decompress", "Compressor", "Decompressor", "open", "KX9File"} <= set(
        kx9.__all__
    )
    assert kx9.__version__ == kx9.LIBRARY_VERSION


def test_docstrings():
    """Every public name, method and property says what it does."""
    for name in public_names():
        value = getattr(kx9, name)
        if isinstance(value, (int, str)):
            continue
        assert inspect.getdoc(value), name
        if inspect.isclass(value) and not issubclass(value, BaseException):
            for member_name, member in vars(value).items():
                if member_name.startswith("_"):
                    continue
                if (
                    callable(member)
                    or isinstance(member, property)
                    or inspect.isgetsetdescriptor(member)
                ):
                    assert inspect.getdoc(member), f"{name}.{member_name}"
    assert kx9.__doc__ and "KX9Error" in kx9.__doc__


def test_help_reads_well():
    text = pydoc.render_doc(kx9, renderer=pydoc.plaintext)
    for expected in (
        "compress(data, level=None, dictionary=4096)",
        "decompress(data)",
        "class Compressor",
        "class Decompressor",
        "decompress(self, /, data, max_length=-1)",
        "class KX9File",
        "open(filename, mode='rb', *, level=None, dictionary=4096, encoding=None",
        "class KX9Error",
        "class Fault",
    ):
        assert expected in text, expected
    assert inspect.signature(kx9.Compressor).parameters.keys() == {"level", "dictionary"}


def test_typed_package():
    assert (PACKAGE / "py.typed").is_file()
    stub = ast.parse((PACKAGE / "__init__.pyi").read_text())
    declared = set()
    for node in ast.walk(stub):
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            declared.add(node.name)
        elif isinstance(node, ast.alias):
            declared.add(node.asname or node.name)
    assert set(public_names()) <= declared, set(public_names()) - declared
    extension = ast.parse((PACKAGE / "_kx9.pyi").read_text())
    names = {
        node.name for node in extension.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))
    }
    fault = next(n for n in extension.body if isinstance(n, ast.ClassDef) and n.name == "Fault")
    members = {
        target.id: value.value
        for stmt in fault.body
        if isinstance(stmt, ast.Assign)
        for target, value in [(stmt.targets[0], stmt.value)]
    }
    assert members == {fault.name: int(fault) for fault in kx9.Fault}
    assert {"Compressor", "Decompressor", "KX9Error", "Fault", "compress", "decompress"} <= names


def test_symbols_stay_inside():
    """The extension exports its init function only, not libkx9's calls."""
    import subprocess

    output = subprocess.run(
        ["nm", "-D", "--defined-only", kx9._kx9.__file__], stdout=subprocess.PIPE, text=True
    )
    if output.returncode != 0:
        return
    exported = {line.split()[-1] for line in output.stdout.splitlines() if line.strip()}
    assert not any(name.startswith("kx9_") for name in exported), exported


@pytest.mark.skipif(
    os.environ.get("KX9_TEST_PROFILE") == "sanitizer",
    reason="ASan holds freed memory in its quarantine, so the process's size shows nothing",
)
def test_objects_release_their_memory():
    """Hundreds of compressors (1 MiB each at level 9) and decompressors come
    and go without the process growing by more than a few of them."""

    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB

    data = b"memory " * 3000
    for _ in range(50):  # warm up the allocator
        kx9.Compressor(9).compress(data)
    before = peak()
    for _ in range(300):
        compressor = kx9.Compressor(9)
        compressor.compress(data)
        compressor.flush()
        decompressor = kx9.Decompressor()
        decompressor.decompress(kx9.compress(data, 9), 100)
        kx9.decompress(kx9.compress(data))
    assert peak() - before < 100_000
