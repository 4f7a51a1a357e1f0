"""Reads a JUnit XML report as a CI server's parser does and prints what it found as JSON:
the root's counts, then each suite with its counts and cases, and the counts the parser
makes itself from the cases, which must agree with those the report states; and what in
the document a validating CI plugin would refuse ("outsideSchema", empty when nothing)."""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree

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


# The rules of the junit-10 schema that Jenkins' xUnit plugin validates against, kept to what
# every published revision of it allows: each element's attributes (the required ones
# first, after "|") and the elements it may hold. No package ships the schema itself.
SCHEMA = {
    "testsuites": ("| name time tests failures errors", "testsuite"),
    "testsuite": (
        "name tests failures errors | time skipped timestamp hostname id package file log url",
        "testsuite properties testcase system-out system-err",
    ),
    "properties": ("|", "property"),
    "property": ("name value |", ""),
    "testcase": (
        "name | time classname group",
        "skipped error failure rerunFailure rerunError system-out system-err",
    ),
    "failure": ("| type message", ""),
    "error": ("| type message", ""),
    "skipped": ("| type message", ""),
    "rerunFailure": ("type | message", "stackTrace system-out system-err"),
    "rerunError": ("type | message", "stackTrace system-out system-err"),
    "stackTrace": ("|", ""),
    "system-out": ("|", ""),
    "system-err": ("|", ""),
}
# The schema's time of a suite: digits, thousands maybe grouped by commas, and at most three
# decimals in its strictest revision.
SUITE_TIME = re.compile(r"(([0-9]{0,3},)*[0-9]{3}|[0-9]{0,3})*(\.[0-9]{0,3})?")


def outside_schema(root):
    problems = []
    if root.tag != "testsuites":
        problems.append(f"root element <{root.tag}>")

    def check(element):
        rule = SCHEMA.get(element.tag)
        if rule is None:
            problems.append(f"element <{element.tag}>")
            return
        required, optional = (part.split() for part in rule[0].split("|"))
        for name in element.attrib:
            if name not in required and name not in optional:
                problems.append(f"attribute {name} of <{element.tag}>")
        for name in required:
            if name not in element.attrib:
                problems.append(f"<{element.tag}> without its {name}")
        if element.tag in ("testsuites", "testsuite") and "time" in element.attrib:
            if not SUITE_TIME.fullmatch(element.attrib["time"]):
                problems.append(f"time {element.attrib['time']} of <{element.tag}>")
        for child in element:
            if child.tag not in rule[1].split():
                problems.append(f"<{child.tag}> in <{element.tag}>")
            check(child)

    check(root)
    return problems


report = JUnitXml.fromfile(sys.argv[1])
print(json.dumps({
    "tests": report.tests,
    "failures": report.failures,
    "errors": report.errors,
    "skipped": report.skipped,
    "time": report.time,
    "suites": [suite_of(s) for s in report],
    "outsideSchema": outside_schema(ElementTree.parse(sys.argv[1]).getroot()),
}))
