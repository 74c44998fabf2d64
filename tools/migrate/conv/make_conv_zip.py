#!/usr/bin/env python3
"""Makes conv.zip: the work database's tables, taken from the installation's own schema.

Usage: make_conv_zip.py SCHEMA.sql TABLES.txt OUT.zip [WORK_ONLY.sql]
Each listed table's "create table" statement is copied as the schema has it (comments
removed, indexes left out: the work database is filled once and read in key order);
WORK_ONLY.sql, when given, follows as it is (changes to tables the copy never carries).
"""
import re
import sys
import zipfile


def main():
    schema, listing, out = sys.argv[1:4]
    extra = open(sys.argv[4], encoding="utf-8").read() if len(sys.argv) > 4 else ""
    text = open(schema, encoding="utf-8").read()
    text = re.sub(r"--[^\n]*", "", text)
    blocks = {}
    for statement in re.split(r";[ \t]*\n", text):
        statement = statement.strip()
        m = re.match(r"create table (?:if not exists )?(\w+) \(", statement)
        if m:
            blocks.setdefault(m.group(1), statement + ";")
    tables = [t.strip() for t in open(listing, encoding="utf-8") if t.strip() and not t.startswith("#")]
    missing = [t for t in tables if t not in blocks]
    if missing:
        sys.exit("make_conv_zip: not in the schema: " + ", ".join(missing))
    body = "\n\n".join(re.sub(r"^create table if not exists ", "create table ", blocks[t]) for t in tables) + "\n"
    if extra:
        body += "\n" + extra
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("conv_tables.sql", date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, body)


if __name__ == "__main__":
    main()
