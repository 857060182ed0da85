#!/usr/bin/env python3
"""Runs one test file of the Python module: with pytest where it is
installed, else with unittest (the tests are unittest cases, which both
run).

    run.py --library LIB --module DIR test_x.py

LIB is the kit's shared library the module loads, DIR the folder holding
the built module (build/python).
"""
import argparse
import importlib.util
import os
import sys
import unittest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("test")
    args = parser.parse_args()
    args.library, args.module = (os.path.abspath(p) for p in (args.library, args.module))
    os.environ["TESSALINE_LIBRARY"] = args.library
    # The doors the tests start find the module as the tests do.
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [args.module, os.environ.get("PYTHONPATH")]))
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path[:0] = [args.module, here]
    os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    sys.dont_write_bytecode = True
    if importlib.util.find_spec("pytest") is not None:
        import pytest
        return pytest.main(["-q", "-p", "no:cacheprovider", "--rootdir", here, args.test])
    print("pytest is not installed: running with unittest")
    name = os.path.splitext(os.path.basename(args.test))[0]
    tests = unittest.defaultTestLoader.loadTestsFromName(name)
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
