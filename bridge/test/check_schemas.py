#!/usr/bin/env python3
"""Every input schema of the tool list is a valid draft 2020-12 schema, and the
values that a schema describes can be checked with it.

Usage: check_schemas.py tools-list.json
"""
import json
import os
import sys

from jsonschema import Draft202012Validator
from jsonschema.exceptions import ValidationError


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        tools = json.load(f)
    failures = 0
    for tool in tools:
        schema = tool["inputSchema"]
        try:
            Draft202012Validator.check_schema(schema)
            if schema.get("$schema") != "https://json-schema.org/draft/2020-12/schema":
                raise ValidationError("not a draft 2020-12 schema: " + str(schema.get("$schema")))
            # The references resolve: an empty call is checked through them.
            list(Draft202012Validator(schema).iter_errors({}))
        except Exception as e:  # noqa: BLE001 - every failure is reported with its tool
            failures += 1
            print(f"{tool['name']}: {e}", file=sys.stderr)
    # A few values the schemas accept or refuse, as the bridge reads them.
    by_name = {t["name"]: Draft202012Validator(t["inputSchema"]) for t in tools}
    cases = [
        ("get_chapter", {"chapter_id": 12}, True),
        ("get_chapter", {"chapter_id": "12"}, False),
        ("get_chapter", {}, False),
        ("save_storyboard_from_draft", {"project_id": 1, "chapter_id": 2, "drafts": [{"scene": "a"}]}, True),
        ("save_storyboard_from_draft", {"project_id": 1, "chapter_id": 2, "drafts": [{"scene": None}]}, False),
        ("upsert_product", {"points": [{"text": "a", "id": None}]}, True),
        ("upsert_product", {"productId": 1}, False),
        ("upsert_product", {"specs": [{"key": "k", "value": "v", "x": 1}]}, False),
        ("ai_suggest_topics", {"count": -1}, False),
        ("parse_storyboard_import", {"column_map": [{"header": "场景", "field": None}]}, True),
    ]
    for name, value, valid in cases:
        if by_name[name].is_valid(value) != valid:
            failures += 1
            print(f"{name}: {json.dumps(value, ensure_ascii=False)} should be {'valid' if valid else 'invalid'}",
                  file=sys.stderr)
    print(f"{len(tools)} schemas checked, {failures} failures")
    # As many as the catalogue in the tree lists.
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "catalogue", "tools.json"),
              encoding="utf-8") as f:
        listed = len(json.load(f)["tools"])
    if len(tools) != listed:
        print(f"{len(tools)} tools, the catalogue lists {listed}", file=sys.stderr)
    return 1 if failures or len(tools) != listed else 0


if __name__ == "__main__":
    sys.exit(main())
