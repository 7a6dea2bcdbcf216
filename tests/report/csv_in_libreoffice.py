#!/usr/bin/python3
"""The semicolon tables as a spreadsheet reads them: Debian's LibreOffice, headless.

Makes three weekly folders of a class with the lesson's own writer, has the real
velmora-report write its tables with --csv-separator ';', and opens them in
LibreOffice Calc as a German user does (semicolon lists, decimal comma), saving
each as a flat spreadsheet file. Then checks, against the table read with
Python's csv module: every record is one row with its fields in their own
cells; every field that is a number (a decimal comma included) is a number in
the spreadsheet, of the same value; every other field keeps its text; the
gradebook's scores and percentages are all numbers.
"""

import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

WEEKS = 3
STUDENTS = 60
GERMAN = 1031  # the locale LibreOffice reads the numbers in
# Field separator ';', text delimiter '"', UTF-8, from line 1, no column types given, German.
IMPORT_FILTER = f"CSV:59,34,76,1,,{GERMAN}"

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
# A number as the tables write it; a decimal point, which a German spreadsheet does not read, fails.
NUMBER = re.compile(r"^[-+]?\d+([,.]\d+)?$")
# Texts a spreadsheet reads as a date or a time of day, as it should.
DATE_OR_TIME = re.compile(r"^(\d\d\d\d-\d\d-\d\d|\d\d-\d\d-\d\d\d\d|\d\d:\d\d:\d\d)$")


def attribute(element, prefix, name):
    return element.get(f"{{{NS[prefix]}}}{name}")


def paragraph_text(element):
    """A paragraph's text, its runs of blanks written as ODF writes them (text:s) put back."""
    out = [element.text or ""]
    for child in element:
        if child.tag == f"{{{NS['text']}}}s":
            out.append(" " * int(attribute(child, "text", "c") or 1))
        elif child.tag == f"{{{NS['text']}}}tab":
            out.append("\t")
        elif child.tag == f"{{{NS['text']}}}line-break":
            out.append("\n")
        else:
            out.append(paragraph_text(child))
        out.append(child.tail or "")
    return "".join(out)


def spreadsheet_rows(path):
    """Each row of the first sheet as (type, value, text) cells, empty ones at the end left out."""
    rows = []
    sheet = ElementTree.parse(path).getroot().find(".//table:table", NS)
    for row in sheet.iter(f"{{{NS['table']}}}table-row"):
        cells = []
        for cell in row:
            if cell.tag not in (f"{{{NS['table']}}}table-cell", f"{{{NS['table']}}}covered-table-cell"):
                continue
            text = "\n".join(paragraph_text(p) for p in cell.findall("text:p", NS))
            kind = attribute(cell, "office", "value-type")
            value = attribute(cell, "office", "value")
            repeated = int(attribute(cell, "table", "number-columns-repeated") or 1)
            cells.extend([(kind, value, text)] * min(repeated, 64))
        while cells and cells[-1][0] is None and cells[-1][2] == "":
            cells.pop()
        rows.append(cells)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def compare(name, records, rows):
    failures = []
    if len(rows) != len(records):
        return [f"{name}: {len(records)} records, {len(rows)} rows in the spreadsheet"]
    for number, (record, row) in enumerate(zip(records, rows), start=1):
        while record and record[-1] == "":
            record = record[:-1]
        if len(row) != len(record):
            failures.append(f"{name} row {number}: {len(record)} fields, {len(row)} cells: {row!r}")
            continue
        for field, (kind, value, text) in zip(record, row):
            if number > 1 and NUMBER.match(field):
                if kind != "float" or float(value) != float(field.replace(",", ".")):
                    failures.append(f"{name} row {number}: {field!r} reads as {kind} {value!r}")
            elif field and not DATE_OR_TIME.match(field) and text != field:
                failures.append(f"{name} row {number}: {field!r} reads as {kind} {text!r}")
    return failures


def gradebook_failures(rows):
    titles = [text for _, _, text in rows[0]]
    failures = []
    for title in ("Score", "Points possible", "Percentage"):
        column = titles.index(title)
        kinds = {row[column][0] for row in rows[1:]}
        if kinds != {"float"}:
            failures.append(f"gradebook.csv: {title} reads as {sorted(map(str, kinds))}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report", required=True)
    parser.add_argument("--class", dest="make_class", required=True)
    arguments = parser.parse_args()
    office = shutil.which("soffice")
    if not office:
        print("soffice is missing: install the packages of tools/debian-packages.txt (make deps)")
        return 1
    work = tempfile.mkdtemp(prefix="velmora-csv-office-")
    try:
        folders = subprocess.run([arguments.make_class, os.path.join(work, "class"), str(WEEKS), str(STUDENTS)],
                                 check=True, capture_output=True, text=True).stdout.split()
        tables = os.path.join(work, "csv")
        subprocess.run([arguments.report, "--csv", tables, "--csv-separator", ";", *folders], check=True,
                       stdout=subprocess.DEVNULL)
        names = sorted(os.listdir(tables))
        # A profile of its own: other runs of LibreOffice go on beside this one.
        profile = "file://" + os.path.join(work, "profile")
        converted = os.path.join(work, "fods")
        subprocess.run([office, f"-env:UserInstallation={profile}", "--headless", "--norestore",
                        f"--infilter={IMPORT_FILTER}", "--convert-to", "fods", "--outdir", converted,
                        *[os.path.join(tables, name) for name in names]],
                       check=True, capture_output=True, timeout=100)
        failures = []
        for name in names:
            with open(os.path.join(tables, name), encoding="utf-8-sig", newline="") as table:
                records = list(csv.reader(table, delimiter=";"))
            rows = spreadsheet_rows(os.path.join(converted, name.replace(".csv", ".fods")))
            failures += compare(name, records, rows)
            if name == "gradebook.csv":
                failures += gradebook_failures(rows)
        for failure in failures[:40]:
            print(failure)
        print(f"{len(names)} tables read back, {len(failures)} failures")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
