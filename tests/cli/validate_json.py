#!/usr/bin/python3
"""Validates JSON on standard input against a schema, with Debian's python3-jsonschema.

    validate_json.py SCHEMA [--lines]

With --lines each non-empty line is one JSON document (lookup --json). Exits 0 when every
document is valid (and there is at least one), 1 with the first error otherwise.
"""

import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    text = sys.stdin.read()
    documents = [line for line in text.splitlines() if line] if "--lines" in sys.argv else [text]
    if not documents:
        print("no JSON document")
        return 1
    for document in documents:
        try:
            validator.validate(json.loads(document))
        except (ValueError, jsonschema.ValidationError) as error:
            print(f"{error}\nin: {document[:500]}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
