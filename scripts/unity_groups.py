#!/usr/bin/env python3
"""Writes the unity groups of a CI build: a CMake file that puts the sources
of each folder into groups of at most SIZE, no two sources in a group sharing
a file-local name (a name in an anonymous namespace, a static, a namespace-
scope constant, an alias or a macro), which would clash once they are one
translation unit. (File-local constants named kSomething that no header
names are the exception: the unity file renames each source's own, see
RENAMABLE.) A cold build then parses the shared headers and instantiates the
shared templates once per group instead of once per source.

Usage: scripts/unity_groups.py OUT.cmake [SIZE, 16]
"""
import pathlib
import re
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["src", "tests", "tessel/src", "bridge/src"]


def bucket(rel):
    """The sources that may share a group: those of one library or one test area."""
    parts = rel.split("/")
    if parts[0] == "src":
        return "src_commands" if len(parts) == 2 else f"src_{parts[1]}"
    if parts[0] == "tests" and parts[1] == "services" and len(parts) > 3:
        return f"tests_{parts[2]}"
    if parts[0] == "tests":
        return f"tests_{parts[1]}" if len(parts) > 2 else "tests"
    return parts[0]
IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "const", "constexpr", "constinit", "static", "inline", "extern", "thread_local", "volatile", "unsigned",
    "signed", "long", "short", "int", "char", "bool", "void", "double", "float", "auto", "struct", "class",
    "enum", "union", "typename", "template", "operator", "return", "noexcept", "override", "final", "mutable",
    "explicit", "friend", "virtual", "decltype", "sizeof", "alignas", "nullptr", "true", "false", "std",
    "namespace", "using", "typedef", "requires", "consteval", "default", "delete", "this",
}


_texts = {}
_stripped = {}


def read(path):
    if path not in _texts:
        _texts[path] = path.read_text(encoding="utf-8", errors="replace")
    return _texts[path]


def stripped(path):
    if path not in _stripped:
        _stripped[path] = strip(read(path))
    return _stripped[path]


def strip(text):
    """The text without comments, string and character literals (kept as empty quotes)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            j = text.find("(", i + 2)
            delim = text[i + 2 : j]
            k = text.find(")" + delim + '"', j)
            i = n if k < 0 else k + len(delim) + 2
            out.append('""')
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
        elif c == "'" and not (i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append("' '")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def local_names(path, every=False):
    """The names a source declares that clash when another source in its group
    declares them too; with `every`, all it declares at namespace scope (what a
    header brings into the sources that include it)."""
    raw = read(path)
    names = set(re.findall(r"^\s*#\s*define\s+(\w+)", raw, re.M))
    text = stripped(path)
    text = re.sub(r"^\s*#.*$", "", text, flags=re.M)
    # Walk the braces; keep the text that sits directly in namespaces, noting
    # whether an anonymous namespace encloses it.
    stack = []  # per open brace: 'anon', 'ns', 'other'
    path = []  # the names of the namespaces open, '' for others
    segments = []  # (text, in_anon)
    cur = []
    depth_paren = 0
    count = {"anon": 0, "ns": 0, "other": 0}

    def at_namespace_scope():
        return count["other"] == 0

    def in_anon():
        return count["anon"] > 0

    def push(kind, name):
        stack.append(kind)
        path.append(name)
        count[kind] += 1

    for c in text:
        if c == "(":
            depth_paren += 1
            if at_namespace_scope() and depth_paren == 1:
                cur.append("(")
            continue
        if c == ")":
            depth_paren = max(0, depth_paren - 1)
            if at_namespace_scope() and depth_paren == 0:
                cur.append(")")
            continue
        if depth_paren:
            continue
        if c == "{":
            head = "".join(cur)
            stmt = re.split(r"[;}]", head)[-1]
            m = re.search(r"\bnamespace\s*([\w:]*)\s*$", stmt)
            if at_namespace_scope():
                segments.append((head + "{", in_anon()))
                cur = []
            if m is not None and at_namespace_scope():
                push("anon" if not m.group(1) else "ns", m.group(1))
                full = "::".join(p for p in path if p)
                NAMESPACES.add(full)
                # A namespace nested two deep (a::b::test) hides a shorter one
                # of the same name (a::test) from sources grouped after it.
                if m.group(1) and full.count("::") >= 2:
                    names.add("@" + full)
            elif re.search(r'\bextern\s*""\s*$', stmt) and at_namespace_scope():
                push("ns", "")
            else:
                push("other", "")
            continue
        if c == "}":
            if stack:
                path.pop()
                kind = stack.pop()
                count[kind] -= 1
                if kind == "other" and at_namespace_scope():
                    cur.append("}")
            continue
        if at_namespace_scope():
            cur.append(c)
    segments.append(("".join(cur), in_anon()))
    for seg, anon in segments:
        for stmt in re.split(r"[;}]", seg):
            stmt = stmt.strip()
            if not stmt:
                continue
            stmt = re.sub(r"^template\s*<[^{};]*?>\s*", "", stmt)
            m = re.match(r"namespace\s+(\w+)\s*=\s*([\w:]+)", stmt)
            if m:
                names.add(f"{m.group(1)}={m.group(2)}")
                continue
            if stmt.startswith("namespace") or stmt.startswith("using namespace"):
                continue
            m = re.match(r"using\s+(\w+)\s*=\s*(.*)$", stmt, re.S)
            if m:
                names.add(m.group(1) + "=" + re.sub(r"\s+", "", m.group(2)))
                continue
            if stmt.startswith("using "):
                continue
            m = re.match(r"(?:typedef\b.*\b(\w+)\s*$)", stmt)
            if m:
                names.add(m.group(1))
                continue
            m = re.match(r"(?:(?:inline|static|constexpr|const)\s+)*(?:struct|class|enum(?:\s+class)?|union)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)", stmt)
            if m:
                if every or anon or re.match(r"(?:(?:inline|static|constexpr|const)\s+)+", stmt):
                    names.add(m.group(1))
                continue
            head = re.split(r"[({=\[]", stmt, maxsplit=1)[0]
            words = [w for w in IDENT.findall(head) if w not in KEYWORDS]
            if not words or "operator" in head:
                continue
            name = words[-1]
            if re.fullmatch(r"[A-Z][A-Z0-9_]*", words[0]) and len(words) <= 3 and "(" in stmt[: len(head) + 1]:
                continue  # a macro's use (TEST(...)), not a declaration
            keyword = re.match(r"(?:\w+\s+)*?(static|constexpr|const)\b", stmt)
            # `const T* f(...)` is a function of external linkage; the const is its result's.
            function = stmt[len(head) : len(head) + 1] == "("
            internal = every or anon or (keyword is not None and not (function and keyword.group(1) == "const"))
            if internal:
                names.add(name)
    return names


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ROOTS = [TOP / "src", TOP / "tests", TOP / "bridge/src"]
_headers = {}
_includes = {}


def includes(path):
    """The project headers a file includes itself."""
    if path not in _includes:
        found = (resolve(name, path.parent) for name in INCLUDE.findall(read(path)))
        _includes[path] = [h for h in found if h is not None]
    return _includes[path]


def resolve(name, here):
    if name.startswith("tessel/"):
        candidates = [TOP / "tessel/src" / name[len("tessel/") :]]
    else:
        candidates = [here / name] + [root / name for root in ROOTS]
    return next((c.resolve() for c in candidates if c.is_file()), None)


def header_names(path, seen):
    """What the project headers a file includes, directly or not, declare."""
    found = set()
    for header in includes(path):
        if header in seen:
            continue
        seen.add(header)
        if header not in _headers:
            _headers[header] = {n.split("=", 1)[0] for n in local_names(header, every=True)}
        found |= _headers[header]
        found |= header_names(header, seen)
    return found


def qualifiers(path):
    """The leading qualifiers a source uses (test:: in test::TempDir)."""
    return set(re.findall(r"(?<![:\w])(\w+)::", stripped(path)))


# Every namespace the project's sources and headers open, by full name.
NAMESPACES = set()
# Namespaces of the libraries' headers whose names a nested one of ours may share.
LIBRARY_NAMESPACES = {"std", "chrono", "filesystem", "ranges", "views", "literals", "this_thread", "detail",
                      "internal", "testing", "fmt", "nlohmann", "spdlog", "simdjson", "toml", "pugi", "httplib"}


def hides(paths, uses):
    """Whether a nested namespace (a::b::c) would hide another of the same last
    name (a::c, or a library's) from a source that qualifies names with it."""
    def hidden(p):
        last = p.rsplit("::", 1)[-1]
        return last in LIBRARY_NAMESPACES or any(q != p and q.rsplit("::", 1)[-1] == last for q in NAMESPACES)
    return any(p.rsplit("::", 1)[-1] in uses and hidden(p) for p in paths)


def clash(names, taken):
    """Whether two sets of names collide: an alias may be repeated with the same target."""
    names = {n for n in names if not n.startswith("@")}
    plain = {n.split("=", 1)[0]: n for n in names}
    for n in taken:
        if n.startswith("@"):
            continue
        key = n.split("=", 1)[0]
        if key in plain and (plain[key] != n or "=" not in n):
            return True
    return False


# A file-local constant named kSomething that no header names: each source's
# own is renamed in its group (the unity file defines it to a name of the
# source's own before including it), so that sources sharing one, as every
# command table's kCommands, still share a group.
RENAMABLE = re.compile(r"k[A-Z]\w*")


def header_words():
    words = set()
    for folder in FOLDERS + ["src"]:
        for header in (TOP / folder).rglob("*.h"):
            words |= set(IDENT.findall(read(header)))
    return words


def main():
    out = pathlib.Path(sys.argv[1])
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    lines = ["# Written by scripts/unity_groups.py: the unity groups of this tree."]
    in_headers = header_words()
    # Every namespace first, so that each source is judged against them all.
    for folder in FOLDERS + ["src"]:
        for path in sorted((TOP / folder).rglob("*.cpp")) + sorted((TOP / folder).rglob("*.h")):
            local_names(path)
    renamed = {}  # name -> how many sources declare it

    def own_names(path):
        names = set()
        for name in local_names(path):
            if RENAMABLE.fullmatch(name) and name not in in_headers:
                renamed[name] = renamed.get(name, 0) + 1
            else:
                names.add(name)
        return names

    for folder in FOLDERS:
        root = TOP / folder
        if not root.is_dir():
            continue
        # CMake groups each target's own sources, so a group that reaches
        # into two targets makes one unit in each.
        buckets = {}
        for path in sorted(root.rglob("*.cpp")):
            buckets.setdefault(bucket(path.relative_to(TOP).as_posix()), []).append(path)
        for key, paths in sorted(buckets.items()):
            groups = []  # (members, own names, names from headers, qualifiers used)
            for path in paths:
                names = own_names(path)
                brought = header_names(path, set())
                uses = qualifiers(path)
                own = {n for n in names if "=" not in n and not n.startswith("@")}
                nested = {n[1:] for n in names | brought if n.startswith("@")}
                for members, taken, from_headers, used in reversed(groups):
                    taken_own = {n for n in taken if "=" not in n and not n.startswith("@")}
                    taken_nested = {n[1:] for n in taken | from_headers if n.startswith("@")}
                    if (len(members) < size and not clash(names, taken)
                            and not (own & from_headers) and not (taken_own & brought)
                            and not hides(nested, used) and not hides(taken_nested, uses)):
                        members.append(path)
                        taken |= names
                        from_headers |= brought
                        used |= uses
                        break
                else:
                    groups.append(([path], set(names), set(brought), set(uses)))
            for index, (members, *_) in enumerate(groups):
                if len(members) < 2:
                    continue
                files = " ".join(m.relative_to(TOP).as_posix() for m in members)
                lines.append(f"scrivane_unity_group({key}_{index} {files})")
    shared = sorted(name for name, count in renamed.items() if count > 1)
    if shared:
        lines.insert(1, f"scrivane_unity_renames({' '.join(shared)})")
    text = "\n".join(lines) + "\n"
    # Rewritten only when it changed: CMake configures again when it is newer.
    if not out.exists() or out.read_text(encoding="utf-8") != text:
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
