"""Reads a JUnit XML report as a CI server's parser does and prints what it found as JSON:
the root's counts, then each suite with its counts and cases, and the counts the parser
makes itself from the cases, which must agree with those the report states."""
import json
import sys

from junitparser import Error, Failure, JUnitXml, Skipped


def case_of(case):
    return {
        "name": case.name,
        "classname": case.classname,
        "time": case.time,
        "passed": case.is_passed,
        "results": [
            {"kind": type(r).__name__, "message": r.message, "type": r.type, "text": r.text}
            for r in case.result
        ],
        "systemOut": case.system_out,
    }


def suite_of(suite):
    cases = list(suite)
    return {
        "name": suite.name,
        "tests": suite.tests,
        "failures": suite.failures,
        "errors": suite.errors,
        "skipped": suite.skipped,
        "time": suite.time,
        "timestamp": suite.timestamp,
        "hostname": suite.hostname,
        "counted": {
            "tests": len(cases),
            "failures": sum(any(isinstance(r, Failure) for r in c.result) for c in cases),
            "errors": sum(any(isinstance(r, Error) for r in c.result) for c in cases),
            "skipped": sum(any(isinstance(r, Skipped) for r in c.result) for c in cases),
        },
        "cases": [case_of(c) for c in cases],
    }


report = JUnitXml.fromfile(sys.argv[1])
print(json.dumps({
    "tests": report.tests,
    "failures": report.failures,
    "errors": report.errors,
    "skipped": report.skipped,
    "time": report.time,
    "suites": [suite_of(s) for s in report],
}))
