"""pip installs the package into a virtual environment made with --system-site-packages,
offline; the build's module is taken as built (about 15 s, most of it pip)."""

import os
import shutil
import subprocess
import sys
import venv

import verdanta
from verdanta import _verdanta

PYTHON_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def test_pip_installs_into_a_venv(tmp_path):
    # A copy of the package's folder, so that pip's in-tree build leaves the sources alone.
    source = tmp_path / "python"
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    (source / "VERSION").write_text(verdanta.__version__)  # the copy has no CMakeLists.txt beside it
    env_dir = tmp_path / "venv"
    venv.EnvBuilder(system_site_packages=True, with_pip=False).create(env_dir)
    python = str(env_dir / "bin" / "python")
    environment = dict(os.environ, VERDANTA_PREBUILT_MODULE=_verdanta.__file__, PIP_NO_INDEX="1")
    environment.pop("PYTHONPATH", None)
    pip = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", str(source)],
                         capture_output=True, text=True, env=environment, timeout=300)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    check = subprocess.run([python, "-c", "import verdanta, numpy as np; "
                            "print(verdanta.__file__); "
                            "print(verdanta.connected_components(verdanta.read(verdanta.write(np.eye(4, dtype=int))))[0])"],
                           capture_output=True, text=True, env=environment, timeout=60, cwd=tmp_path)
    assert check.returncode == 0, check.stderr
    where, regions = check.stdout.split()
    assert where.startswith(str(env_dir)) and regions == "1"
    files = subprocess.run([python, "-m", "pip", "show", "-f", "verdanta"], capture_output=True, text=True,
                           env=environment).stdout
    assert f"Version: {verdanta.__version__}" in files
    for name in ("verdanta/__init__.py", "verdanta/__init__.pyi", "verdanta/py.typed", "verdanta/_errors.py"):
        assert name in files
