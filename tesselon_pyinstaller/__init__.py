"""PyInstaller's hooks for the Tesselon modules.

The modules import what they need from C++, where PyInstaller's analysis cannot see it; these
hooks name those imports, so that a frozen host that imports a module gets them bundled too.
PyInstaller finds the hooks through the `pyinstaller40` entry point of the installed package.
"""
import os


def get_hook_dirs():
    """The folders that hold the hooks (PyInstaller's `hook-dirs` entry point)."""
    return [os.path.dirname(os.path.abspath(__file__))]
