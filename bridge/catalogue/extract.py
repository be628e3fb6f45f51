#!/usr/bin/env python3
"""Writes the bridge's tool catalogue (tools.json) and its instructions text
(instructions.md) from the Markdown design document that defines the tools.

Usage: extract.py DOCUMENT.md OUT_DIR

The document's tool tables are the source of truth: every tool entry, every
argument-record table, the shared records and the instructions lines are read
from it, so a changed description or field is changed here by running this
script again, never by hand.
"""
import json
import re
import sys


def unquote(text):
    """A quoted literal of the document: \\" is a quotation mark, \\n a line
    feed, any other backslash stands for itself."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] in '"n':
            out.append('"' if text[i + 1] == '"' else "\n")
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


QUOTED = r'"((?:[^"\\]|\\.)*)"'


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(p[:1].upper() + p[1:] for p in rest)


def parse_type(text):
    text = text.strip()
    nullable = False
    if text.endswith(" or null"):
        nullable = True
        text = text[: -len(" or null")]
    return parse_kind(text), nullable


def parse_kind(text):
    text = text.strip()
    if text == "integer (int64)":
        return {"type": "int64"}
    if text == "integer (uint32)":
        return {"type": "uint32"}
    if text in ("string", "boolean"):
        return {"type": text}
    if text.startswith("array of "):
        return {"type": "array", "items": parse_kind(text[len("array of "):])}
    m = re.fullmatch(r"`(\w+)`", text)
    if m:
        return {"type": "record", "record": m.group(1)}
    raise ValueError(f"unknown field kind: {text!r}")


def parse_default(cell):
    cell = cell.strip()
    if cell == "—":
        return False, None
    if cell == "null":
        return True, None
    if cell in ("empty string", '""'):
        return True, ""
    if cell == "[]":
        return True, []
    raise ValueError(f"unknown default: {cell!r}")


ROW = re.compile(r"^\| `(\w+)` \| (.+?) \| (yes|no) \| (.+?) \| (" + QUOTED + r"|—|\(below\)|—) \| (.+?) \|$")


def parse_table(lines, start, block):
    """Field rows of the table whose header is at lines[start]."""
    fields = []
    i = start + 2
    while i < len(lines) and lines[i].startswith("|"):
        m = ROW.match(lines[i])
        if not m:
            raise ValueError(f"unreadable field row: {lines[i]!r}")
        name, type_text, required, default, desc_cell, desc_quoted, rpc_cell = m.groups()
        kind, nullable = parse_type(type_text)
        field = {"name": name, "kind": kind, "nullable": nullable, "required": required == "yes"}
        has_default, value = parse_default(default)
        if has_default:
            field["default"] = value
        if desc_cell == "(below)":
            dm = re.search(r"Description of `" + name + r"`: " + QUOTED, block)
            field["description"] = unquote(dm.group(1))
        elif desc_quoted is not None:
            field["description"] = unquote(desc_quoted)
        rm = re.match(r"`(\w+)`", rpc_cell)
        field["rpc"] = rm.group(1)
        if "null when not given" in rpc_cell:
            field["send_null"] = True
        fields.append(field)
        i += 1
    return fields


def table_after(lines, i, limit):
    for j in range(i, min(limit, len(lines))):
        if lines[j].startswith("| Field | Type | Required | Default | Description | RPC key |"):
            return j
    return None


def main():
    doc_path, out_dir = sys.argv[1], sys.argv[2]
    with open(doc_path, encoding="utf-8") as f:
        doc = f.read()
    lines = doc.split("\n")

    # The catalogue order and each tool's record.
    order = []
    for line in lines:
        m = re.match(r"^\| (\d+) \| `(\w+)` \| `(\w+)` \| [\d.]+ \|$", line)
        if m:
            order.append((int(m.group(1)), m.group(2), m.group(3)))
    order.sort()
    assert [n for n, _, _ in order] == list(range(1, 88)), "the catalogue lists 87 tools"

    records = {}
    # The shared records: one id field each (or none), all required int64.
    start = lines.index("| Record | Record description | Field | Field description |")
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split(" | ")]
        name = cells[0].strip("`")
        rec = {"closed": False, "fields": []}
        if cells[1] != "—":
            rec["description"] = unquote(cells[1][1:-1])
        if cells[2] != "(none)":
            fname = cells[2].strip("`")
            rec["fields"].append({"name": fname, "kind": {"type": "int64"}, "nullable": False, "required": True,
                                  "description": unquote(cells[3][1:-1]), "rpc": camel(fname)})
        records[name] = rec

    # Nested records: a paragraph "`NameArg`: ..." followed by its table.
    for i, line in enumerate(lines):
        m = re.match(r"^`(\w+Arg)`: ", line)
        if not m or m.group(1) in records:
            continue
        t = table_after(lines, i, i + 4)
        if t is None:
            continue
        name = m.group(1)
        rec = {"closed": False, "fields": parse_table(lines, t, line)}
        dm = re.search(r"(?:record description|with the description) " + QUOTED, line)
        if dm:
            rec["description"] = unquote(dm.group(1))
        records[name] = rec
    # The product records state once for both that they reject unknown keys.
    for i, line in enumerate(lines):
        m = re.match(r"^Two nested records serve .*Both schemas carry \"additionalProperties\": false", line)
        if m:
            for name in re.findall(r"`(\w+Arg)`", line):
                records[name]["closed"] = True

    # Tool entries.
    heads = [i for i, line in enumerate(lines) if re.match(r"^\*\*Tool \d+: `\w+`\*\*$", line)]
    entries = {}
    for k, i in enumerate(heads):
        name = re.match(r"^\*\*Tool \d+: `(\w+)`\*\*$", lines[i]).group(1)
        end = len(lines)
        for j in range(i + 1, len(lines)):
            if (lines[j].startswith("**Tool ") or lines[j].startswith("**Failure handling**")
                    or lines[j].startswith("**Algorithms**") or lines[j].startswith("# ")):
                end = j
                break
        block_lines = lines[i:end]
        block = "\n".join(block_lines)
        dm = re.search(r"^(?:1\. )?Description: " + QUOTED + r"$", block, re.M)
        entry = {"name": name, "description": unquote(dm.group(1))}
        rm = re.search(r"^(?:2\. )?Argument record:? `(\w+)`(.*)$", block, re.M)
        rec_name, rec_rest = rm.group(1), rm.group(2)
        entry["record"] = rec_name
        t = table_after(block_lines, 0, len(block_lines))
        if t is not None:
            rec = {"closed": False, "fields": parse_table(block_lines, t, block)}
            if '"additionalProperties": false' in rec_rest and "not carry" not in rec_rest:
                rec["closed"] = True
            cm = re.search(r"record description " + QUOTED, rec_rest)
            if cm:
                rec["description"] = unquote(cm.group(1))
            if rec_name in records and records[rec_name] != rec:
                raise ValueError(f"record {rec_name} is defined twice, differently")
            records[rec_name] = rec
        entry["rpc"] = {f["name"]: f["rpc"] for f in records[rec_name]["fields"]} if rec_name in records else None
        # The shared records' tools name their one key in prose.
        km = re.search(r"RPC argument object: one key, `(\w+)`, always present, holding `(\w+)`", block)
        if km:
            entry["rpc"] = {km.group(2): km.group(1)}
        if "RPC argument object: an empty object" in block:
            entry["rpc"] = {}
        entries[name] = entry

    # Records defined in a section of their own (the tables of a tool Part's
    # "Data model") before their tool entry.
    for i, line in enumerate(lines):
        m = re.match(r"^`(\w+Args)` \(the tool's argument record", line)
        if m and m.group(1) not in records:
            raise ValueError(f"record {m.group(1)} has no table")

    tools = []
    for n, name, rec_name in order:
        e = entries[name]
        assert e["record"] == rec_name, f"{name}: record {e['record']} vs {rec_name}"
        assert rec_name in records, f"{name}: no table for {rec_name}"
        assert set(e["rpc"]) <= {f["name"] for f in records[rec_name]["fields"]}, name
        tools.append({"name": name, "description": e["description"], "record": rec_name, "rpc": e["rpc"]})

    # Per-field RPC keys live with the tool; the records keep the shape only,
    # except the nested ones, whose item keys are theirs.
    used_nested = set()

    def walk(kind):
        if kind["type"] == "array":
            walk(kind["items"])
        elif kind["type"] == "record":
            used_nested.add(kind["record"])

    for rec in records.values():
        for f in rec["fields"]:
            walk(f["kind"])
    top = {t["record"] for t in tools}
    for name, rec in records.items():
        if name not in used_nested:
            for f in rec["fields"]:
                f.pop("rpc", None)
    catalogue = {"tools": tools, "records": {k: records[k] for k in sorted(records) if k in top or k in used_nested}}

    # The instructions: numbered lines, each quoted or "an empty line".
    at = doc.index("Each numbered item below is one line, quoted exactly:")
    text_lines = []
    for line in doc[at:].split("\n")[1:]:
        m = re.match(r"^(\d+)\. (.*)$", line)
        if not m:
            if text_lines:
                break
            continue
        body = m.group(2)
        if body == "an empty line":
            text_lines.append("")
        else:
            qm = re.fullmatch(QUOTED, body)
            text_lines.append(unquote(qm.group(1)))
    assert len(text_lines) == 67, len(text_lines)

    with open(f"{out_dir}/tools.json", "w", encoding="utf-8") as f:
        json.dump(catalogue, f, ensure_ascii=False, indent=2)
        f.write("\n")
    with open(f"{out_dir}/instructions.md", "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in text_lines))


if __name__ == "__main__":
    main()
