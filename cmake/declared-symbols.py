#!/usr/bin/env python3
"""declared-symbols.py FOLDER < AST: the linker names of what the headers of
FOLDER declare and leave to a library to define.

AST is clang's JSON dump of a file that includes those headers (several
JSON documents one after another, as -ast-dump-filter writes them). Printed,
one a line and sorted, with "function" or "variable" before each: every
function and member function declared without a body (not inline, deleted,
defaulted, pure or implicit, and no template), every extern variable and
every static data member without an initialiser, of a header in FOLDER.
"""
import json
import os
import sys

folder = os.path.realpath(sys.argv[1])
text = sys.stdin.read()
decoder = json.JSONDecoder()

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl"}
# Nothing inside these needs a definition of its own from the library.
SKIPPED = {"FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl",
           "VarTemplateDecl", "TypeAliasTemplateDecl", "FriendDecl"}
SCOPES = {"NamespaceDecl", "LinkageSpecDecl", "CXXRecordDecl", "TranslationUnitDecl"}

found = set()


def has_body(node):
    return any(c.get("kind") == "CompoundStmt" for c in node.get("inner", []))


def has_init(node):
    return "init" in node


class Walk:
    # clang writes a location's file only where it changes from the node
    # before, in the order the nodes are written.
    def __init__(self):
        self.file = None

    def note(self, loc):
        for place in (loc, loc.get("spellingLoc", {}), loc.get("expansionLoc", {})):
            if "file" in place:
                self.file = place["file"]

    def locate(self, node):
        self.note(node.get("loc", {}))
        rng = node.get("range", {})
        start = self.file
        self.note(rng.get("begin", {}))
        self.note(rng.get("end", {}))
        return start

    def ours(self, file):
        return file is not None and os.path.realpath(file).startswith(folder + os.sep)

    def visit(self, node, in_record=False):
        kind = node.get("kind")
        file = self.locate(node)
        if kind in SKIPPED:
            self.skip(node)
            return
        if kind in FUNCTIONS:
            internal = not in_record and node.get("storageClass") == "static"
            if (self.ours(file) and "mangledName" in node and not has_body(node) and not internal
                    and not any(node.get(k) for k in ("inline", "isImplicit", "explicitlyDeleted",
                                                      "explicitlyDefaulted", "pure", "constexpr"))):
                found.add(("function", node["mangledName"]))
            self.skip(node)
            return
        if kind == "VarDecl":
            static_member = in_record and node.get("storageClass") == "static"
            extern = not in_record and node.get("storageClass") == "extern"
            if (self.ours(file) and "mangledName" in node and (static_member or extern) and not has_init(node)
                    and not node.get("inline") and not node.get("constexpr")):
                found.add(("variable", node["mangledName"]))
            self.skip(node)
            return
        if kind in SCOPES:
            for child in node.get("inner", []):
                self.visit(child, in_record=(kind == "CXXRecordDecl"))
            return
        self.skip(node)

    def skip(self, node):
        # The locations inside still move the current file.
        for child in node.get("inner", []):
            self.locate(child)
            self.skip(child)


walk = Walk()
at = 0
while True:
    while at < len(text) and text[at].isspace():
        at += 1
    if at >= len(text):
        break
    node, at = decoder.raw_decode(text, at)
    walk.visit(node)

for kind, name in sorted(found):
    print(kind, name)
