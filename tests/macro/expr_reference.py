#!/usr/bin/env python3
"""A second evaluator of macro expressions, written apart from the interpreter, to check it against.

  expr_reference.py table FILE            every expected result in FILE is what this evaluator gives
  expr_reference.py random MACRORUN N SEED N random integer expressions run through macrorun agree

FILE lines: EXPRESSION <TAB> int|str|err <TAB> RESULT (blank lines and lines from "#" are skipped).
Integers are 64-bit and wrap; "/" and "\\" truncate toward zero; MOD keeps the dividend's sign; a
literal saturates at 2147483647 before a minus applies; comparisons give -1 or 0.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

SYNTAX, TYPE, DIV0, FAILED = 17920, 17939, 18263, 17929
M64 = 1 << 64


def wrap(v):
    v %= M64
    return v - M64 if v >= 1 << 63 else v


class Fault(Exception):
    def __init__(self, code):
        self.code = code


TOKEN = re.compile(r'\s*(?:(&H[0-9A-F]+)|(\d+)|"([^"]*)"|([A-Z_][A-Z0-9_]*)|(<>|!=|<=|>=|==|[-+*/\\&=<>()]))')
BINARY = {"*": 34, "/": 34, "\\": 33, "MOD": 32, "+": 31, "-": 31, "&": 30,
          "=": 20, "<>": 20, ">": 20, ">=": 20, "<": 20, "<=": 20, "AND": 17, "OR": 16, "XOR": 15}


def tokens(text):
    out, pos = [], 0
    text = text.upper() if '"' not in text else text
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            if text[pos:].strip() == "":
                break
            raise ValueError("cannot read " + text[pos:])
        pos = m.end()
        hexa, dec, lit, word, op = m.groups()
        if hexa:
            out.append(("int", min(int(hexa[2:], 16), 2147483647)))
        elif dec:
            out.append(("int", min(int(dec), 2147483647)))
        elif lit is not None:
            out.append(("str", lit))
        elif word:
            out.append(("word", word.upper()))
        else:
            out.append(("op", {"!=": "<>", "==": "="}.get(op, op)))
    out.append(("end", None))
    return out


class Reader:
    def __init__(self, text):
        self.t = tokens(text)
        self.i = 0

    def peek(self):
        return self.t[self.i]

    def take(self):
        tok = self.t[self.i]
        self.i += 1
        return tok

    def operator(self):
        kind, v = self.peek()
        if kind == "op" and v in BINARY:
            return v
        if kind == "word" and v in ("MOD", "AND", "OR", "XOR"):
            return v
        return None

    def operand(self):
        kind, v = self.peek()
        if kind == "end" or (kind == "op" and v == ")") or (kind == "word" and v in ("THEN", "ELSE")):
            return ("any", 0)
        self.take()
        if kind == "int":
            return ("int", v)
        if kind == "str":
            return ("str", v)
        if kind == "op" and v == "(":
            r = self.expression(1)
            if self.take() != ("op", ")"):
                raise Fault(SYNTAX)
            return r
        if kind == "op" and v == "-":
            k2, v2 = self.peek()
            if k2 == "str":
                raise Fault(TYPE)
            if not (k2 == "int" or (k2 == "op" and v2 == "(") or (k2 == "word" and v2 in ("TRUE", "FALSE"))):
                raise Fault(SYNTAX)
            r = self.operand()
            if r[0] != "int":
                raise Fault(TYPE)
            return ("int", wrap(-r[1]))
        if kind == "word" and v == "NOT":
            r = self.expression(18)
            if r[0] != "int":
                raise Fault(TYPE)
            return ("int", wrap(~r[1]))
        if kind == "word" and v == "TRUE":
            return ("int", -1)
        if kind == "word" and v == "FALSE":
            return ("int", 0)
        raise Fault(SYNTAX)

    def expression(self, lowest):
        left = self.operand()
        while True:
            op = self.operator()
            if op is None or BINARY[op] < lowest:
                return left
            if left[0] == "any":
                raise Fault(SYNTAX)
            self.take()
            if left[0] == "str":
                if self.peek()[0] == "int":
                    raise Fault(TYPE)
                right = self.expression(BINARY[op] + 1)
                if right[0] != "str":
                    raise Fault(TYPE)
                if op in ("+", "&"):
                    left = ("str", left[1] + right[1])
                elif BINARY[op] == 20:
                    a, b = left[1].encode("latin-1"), right[1].encode("latin-1")
                    left = ("int", -1 if compare(op, (a > b) - (a < b)) else 0)
                else:
                    raise Fault(TYPE)
                continue
            right = self.expression(BINARY[op] + 1)
            if right[0] != "int":
                raise Fault(TYPE)
            a, b = left[1], right[1]
            if op == "&":
                raise Fault(TYPE)
            if op == "+":
                r = wrap(a + b)
            elif op == "-":
                r = wrap(a - b)
            elif BINARY[op] == 20:
                r = -1 if compare(op, (a > b) - (a < b)) else 0
            elif op == "*":
                r = wrap(a * b)
            elif op in ("/", "\\"):
                if b == 0:
                    raise Fault(DIV0)
                q = abs(a) // abs(b)
                r = wrap(q if (a < 0) == (b < 0) else -q)
            elif op == "MOD":
                if b == 0:
                    raise Fault(DIV0)
                r = wrap(abs(a) % abs(b) * (-1 if a < 0 else 1))
            elif op == "AND":
                r = a & b
            elif op == "OR":
                r = a | b
            else:
                r = a ^ b
            left = ("int", r)


def compare(op, c):
    return {"=": c == 0, "<>": c != 0, ">": c > 0, ">=": c >= 0, "<": c < 0, "<=": c <= 0}[op]


def evaluate(text):
    """('int', n), ('str', s), ('any', 0) or ('err', code)."""
    try:
        r = Reader(text)
        v = r.expression(1)
        if r.peek()[0] != "end":
            raise Fault(SYNTAX)
        return v
    except Fault as f:
        return ("err", f.code)


def check_table(path):
    bad = 0
    count = 0
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            expr, kind, result = line.split("\t")
            got = evaluate(expr)
            want = (kind, int(result) if kind in ("int", "err") else result)
            count += 1
            if got != want:
                print(f"{path}:{number}: {expr!r}: the table says {want}, the reference gives {got}")
                bad += 1
    print(f"{count} cases, {bad} disagree")
    return 1 if bad or count == 0 else 0


def random_expression(rng, depth):
    if depth <= 0 or rng.random() < 0.25:
        n = rng.choice([0, 1, 2, 3, 7, 10, 255, 65536, 2147483647, rng.randint(0, 2147483647), rng.randint(0, 99)])
        text = str(n) if rng.random() < 0.8 else "&H%X" % n
        return ("-" + text) if rng.random() < 0.3 else text
    form = rng.random()
    if form < 0.12:
        return "(" + random_expression(rng, depth - 1) + ")"
    if form < 0.18:
        return "-(" + random_expression(rng, depth - 1) + ")"
    if form < 0.24:
        return "NOT " + random_expression(rng, depth - 1)
    op = rng.choice(["*", "/", "\\", "MOD", "+", "-", "=", "<>", "<", "<=", ">", ">=", "AND", "OR", "XOR", "*", "+"])
    return random_expression(rng, depth - 1) + " " + op + " " + random_expression(rng, depth - 1)


def check_random(macrorun, count, seed):
    rng = random.Random(seed)
    cases = []
    while len(cases) < count:
        e = random_expression(rng, rng.randint(1, 5))
        v = evaluate(e)
        if v[0] == "int":
            cases.append((e, v[1]))
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "random.mac")
        with open(path, "w") as f:
            for e, _ in cases:
                f.write("PRINT " + e + "\n")
        done = subprocess.run([macrorun, path], capture_output=True, text=True, timeout=120)
    lines = done.stdout.split("\n")
    bad = 0
    for i, (e, want) in enumerate(cases):
        got = lines[i] if i < len(lines) else "(nothing)"
        expected = (" " if want >= 0 else "") + str(want)
        if got != expected:
            print(f"PRINT {e}: the reference gives {expected!r}, macrorun printed {got!r}")
            bad += 1
    if done.returncode != 0:
        print(f"macrorun exited {done.returncode}: {done.stderr}")
        bad += 1
    print(f"{len(cases)} random expressions, {bad} disagree")
    return 1 if bad else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "table":
        return check_table(sys.argv[2])
    if len(sys.argv) == 5 and sys.argv[1] == "random":
        return check_random(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
