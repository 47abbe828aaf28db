#!/usr/bin/env python3
"""Draws every picture of su55.plot from the library and writes it as PNG: by default into
docs/pictures of the source tree (the pictures the README shows), or into --out-dir."""

import argparse
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import matplotlib  # noqa: E402

matplotlib.use("Agg")

import su55  # noqa: E402
from su55 import plot  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out-dir", default=str(HERE.parent / "docs" / "pictures"))
    parser.add_argument("--library", help="the shared library (default: as su55.load() finds it)")
    parser.add_argument("--format", choices=["png", "svg"], default="png")
    arguments = parser.parse_args()
    lib = su55.load(arguments.library)
    for path in plot.make_all(lib, arguments.out_dir, arguments.format):
        print(path)


if __name__ == "__main__":
    main()
