#!/usr/bin/env python3
"""Prints the slowest tests of a ctest run from its JUnit file (ctest
--output-junit), and the time all of them took, so that growth in the
suites' time shows in every CI run. Usage: scripts/slowest_tests.py FILE [COUNT]"""
import sys
import xml.etree.ElementTree as ET

try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError) as e:
    sys.exit(f"no test times: {e}")
times = sorted(((float(c.get("time", 0)), c.get("name", "?")) for c in cases), reverse=True)
print(f"{len(times)} tests, {sum(t for t, _ in times):.0f} s in all; the slowest:")
for t, name in times[: int(sys.argv[2]) if len(sys.argv) > 2 else 15]:
    print(f"{t:7.1f} s  {name}")
