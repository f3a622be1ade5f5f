# SPDX-License-Identifier: MIT
"""Fixtures of the Python tests: the C oracles and the generated inputs."""
import os

import pytest

import support

# Under CI the C oracles must be there: a missing one fails instead of
# skipping the comparisons.
_REQUIRED = os.environ.get("CI") == "true" or os.environ.get("KX9_REQUIRE_ORACLES") == "1"


def _missing(what):
    message = (
        f"{what} not found in {support.BUILD_DIR} (build the release preset, or set KX9_BUILD_DIR)"
    )
    if _REQUIRED:
        pytest.fail(message)
    pytest.skip(message)


@pytest.fixture(scope="session")
def inputs():
    return support.generated_inputs()


@pytest.fixture(scope="session")
def tool():
    if not support.have_tool():
        _missing("the kx9 tool")
    return support.tool_compress


@pytest.fixture(scope="session")
def module_streams(tmp_path_factory):
    if not support.have_module():
        _missing("the module libkx9_cmp.so")
    folder = tmp_path_factory.mktemp("module")
    return lambda inputs, dictionary: support.module_streams(inputs, dictionary, folder)


@pytest.fixture(scope="session")
def known_streams(tmp_path_factory):
    known = support.known_streams(tmp_path_factory.mktemp("known"))
    if known is None:
        _missing("a C++ compiler for the known streams' helper")
    return known
