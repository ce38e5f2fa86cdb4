"""Shared by the package suites: where the build and the sources are, and the version a package made from this
tree must carry."""

import os
import subprocess
from pathlib import Path

import pytest
from desktop import need_program


def env_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run these tests through ctest (ctest --preset linux -L package)")
    return Path(value)


def expected_version():
    """The project's version, with "+dirty" when the source tree has changes that are not committed (files git
    does not track do not count)."""
    version = os.environ.get("LUMICROP_PROJECT_VERSION")
    if not version:
        pytest.fail("LUMICROP_PROJECT_VERSION is not set: run these tests through ctest")
    source = env_path("LUMICROP_SOURCE_DIR")
    if not (source / ".git").exists():
        return version
    status = subprocess.run([need_program("git", "git"), "-C", str(source), "status", "--porcelain",
                             "--untracked-files=no"], capture_output=True, text=True, timeout=60, check=True)
    return version + "+dirty" if status.stdout else version
